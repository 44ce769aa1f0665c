#!/usr/bin/env python3
"""Stand-in for the Quillmark online service, for tests and the demo run.

HTTPS on 127.0.0.1 (port 443 by default) with the certificate made at configure time in
<build>/standin/. Standard library only. See tools/standin/README.md for the routes.
"""

import argparse
import base64
import hashlib
import html
import json
import re
import secrets
import ssl
import subprocess
import sys
import tempfile
import threading
import time
from collections import deque
from http import HTTPStatus
from http.cookies import SimpleCookie
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from urllib.parse import parse_qs, quote, urlsplit

import ai_routes
import docs_routes
import engine_routes
import offline_routes

HERE = Path(__file__).resolve().parent
BLOCKLISTS = "/desktop/files/blocklists"
# A stalled block-list request is let go after this long at the latest.
STALL_LIMIT_S = 600
ROOT = HERE.parent.parent
SHIPPED_BLOCKLISTS = ROOT / "share" / "resources" / "blocklists"
# The lists of the Debian package webext-ublock-origin-chromium.
DEBIAN_LISTS = Path("/usr/share/chromium/extensions/ublock-origin/assets/thirdparties/easylist")
SESSION_COOKIE = "qmk_session"
SESSION_MAX_AGE = 30 * 24 * 3600  # seconds: thirty days
# The sign-in page's "next" path: a plain absolute path, no scheme, host or control characters.
NEXT_PATH = re.compile(r"^/(?!/)[A-Za-z0-9._~!$&'()*+,;=:@%/?#-]*$")
# The file whose plain transfer breaks off after its first third; a Range request gets the rest.
PARTIAL_FILE = bytes((i * 7 + i // 251) % 256 for i in range(6000))
PARTIAL_SENT = 2000
# A small valid PDF, served as the download.
REPORT_PDF = (
    b"%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
    b"2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
    b"3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>endobj\n"
    b"trailer<</Root 1 0 R>>\n%%EOF\n"
)


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    m = re.search(r"project\(\s*\w+\s+VERSION\s+([0-9.]+)", text)
    return m.group(1) if m else "0.0.0"


# A page whose frames try what only the top document may do: a tracking parameter, a plain http
# address, another app's link, a local file and an app page. The tab holding it stays in place.
FRAMES_BODY = (
    "<h1>Frames</h1>"
    '<iframe src="/search?q=frame&utm_source=standin"></iframe>'
    '<iframe src="http://localhost/plain"></iframe>'
    '<iframe src="mailto:someone@example.test"></iframe>'
    '<iframe src="file:///etc/hostname"></iframe>'
    '<iframe src="qmapp://localhost/browser/settings.html"></iframe>'
)

# A page of the kind the browser's self-test probes: one ad slot big enough to count and one too
# small to, a video carrying a video-ad marker class, and a request for a DRM key system that
# shows how it ended in #drm.
MEDIA_BODY = (
    "<h1>Media</h1>"
    '<div id="ad-sidebar" style="width:300px;height:100px;background:#ddd">Advertisement</div>'
    '<div id="ads-pixel" style="width:10px;height:10px"></div>'
    '<video class="video-ads" width="320" height="180" style="background:#222" muted playsinline>'
    "</video>"
    '<p id="drm">waiting</p>'
    "<script>(function () {"
    "var out = document.getElementById('drm');"
    "if (!navigator.requestMediaKeySystemAccess) {"
    " out.textContent = 'no key-system request'; return; }"
    "navigator.requestMediaKeySystemAccess('com.widevine.alpha', [{initDataTypes: ['cenc'],"
    " videoCapabilities: [{contentType: 'video/mp4; codecs=\"avc1.42E01E\"'}]}]).then("
    "function () { out.textContent = 'granted'; },"
    "function (e) { out.textContent = 'refused: ' + e.name; });"
    "})();</script>"
)


def make_blocklist_set(body, key):
    """A set from {"version", "files": {name: base64}}: its manifest lists the files in the
    given order with their digests and is signed with the block-list key. "manifest" (text)
    replaces the manifest that would be made, "signature" (text) the signature file."""
    files = {str(n): base64.b64decode(b, validate=True) for n, b in body.get("files", {}).items()}
    version = str(body["version"])
    if "manifest" in body:
        manifest = str(body["manifest"]).encode("utf-8")
    else:
        entries = [{"name": n, "sha256": hashlib.sha256(b).hexdigest()} for n, b in files.items()]
        manifest = json.dumps({"version": version, "files": entries}).encode("utf-8")
    signature = body.get("signature")
    if signature is None:
        signature = sign_blocklists(manifest, key)
    return {"version": version, "manifest": manifest, "signature": str(signature), "files": files}


def sign_blocklists(manifest, key):
    with tempfile.TemporaryDirectory() as tmp:
        message = Path(tmp) / "latest.json"
        message.write_bytes(manifest)
        subprocess.run(["minisign", "-S", "-s", key, "-m", str(message),
                        "-x", str(message) + ".sig"], stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True,
                       timeout=30)
        return base64.b64encode((Path(tmp) / "latest.json.sig").read_bytes()).decode("ascii")


def debian_blocklist_body():
    """The demo's set: Debian's EasyList and EasyPrivacy in place of the shipped ones, with the
    shipped set's other files, under a version just above the shipped set's, so that the program
    takes it at its first check."""
    manifest = json.loads((SHIPPED_BLOCKLISTS / "latest.json").read_text(encoding="utf-8"))
    files = {}
    for entry in manifest["files"]:
        name = entry["name"]
        source = DEBIAN_LISTS / name if name in ("easylist.txt", "easyprivacy.txt") else \
            SHIPPED_BLOCKLISTS / name
        files[name] = base64.b64encode(source.read_bytes()).decode("ascii")
    return {"version": str(manifest["version"]) + "1", "files": files}


class State:
    """What tests may change while the service runs."""

    def __init__(self, version):
        self.lock = threading.Lock()
        self.version = version
        self.answering = True
        self.mail_unread = 3
        self.log = deque(maxlen=500)
        # An announced update: {"version", "package" (bytes), "signature"}, or None.
        self.update = None
        # When set, the manifest answers this status without a body (204: no update).
        self.manifest_status = None
        # A published block-list set: {"version", "manifest" (bytes), "signature" (text),
        # "files" ({name: bytes})}, or None.
        self.blocklists = None
        # When set, every block-list route answers this status with a short body.
        self.blocklists_status = None
        # While set, block-list requests get no answer at all.
        self.blocklists_stall = False
        # Seconds the suggestion answer waits (a slow service), and the site reports received.
        self.suggest_delay = 0.0
        self.reports = deque(maxlen=50)
        # The signed-in user's profile preference, and the bodies of the PUTs it received.
        self.prefs = {"lang": "en", "lang_set_ms": 0}
        self.prefs_puts = []
        # The Range and Cookie headers of the requests for the file that breaks off.
        self.partial_requests = deque(maxlen=50)


def safe_next(value):
    return value if value and NEXT_PATH.match(value) else "/home"


def page(title, body, signed_in=True):
    nav = ""
    if signed_in:
        nav = (
            '<nav><a href="/next/home">Home</a><a href="/next/mail/inbox">Mail</a>'
            '<a href="/next/notes">Notes</a><a href="/next/signout">Sign out</a></nav>'
        )
    return (
        "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
        f"<title>{html.escape(title)} - Quillmark</title>"
        '<link rel="stylesheet" href="/static/app.css"></head><body>'
        f"<header><strong>Quillmark</strong>{nav}</header><main>{body}</main>"
        '<script src="/static/app.js"></script></body></html>'
    )


def home_body():
    return (
        "<h1>Home</h1>"
        '<p>Desktop: <code id="desktop-info">waiting</code></p>'
        '<p><button type="button" class="primary" id="open-browser" data-command="open_browser">'
        "Browser</button></p>"
        '<ul class="links">'
        '<li><a id="outside-link" href="https://outside.example/welcome">An outside site</a></li>'
        '<li><a id="mailto-link" href="mailto:team@outside.example">Write to the team</a></li>'
        '<li><a id="download-link" href="/next/files/report.pdf">Download the report</a></li>'
        '<li><a id="mail-link" href="/next/mail/inbox">Your inbox</a></li>'
        '<li><a id="notes-link" href="/next/notes?new=1">A new note</a></li>'
        '<li><a id="settings-link" href="/settings.html" target="_blank">Account settings</a></li>'
        '<li><a id="zorv-link" href="/n/98-41-234567">A ZorvNumber link</a></li>'
        "</ul>"
        '<p><button type="button" data-command="windows_list">Open windows</button> '
        '<button type="button" id="make-notice">Show a notice</button></p>'
        '<p id="result"></p>'
    )


def mail_body(path, unread):
    return (
        "<h1>Mail</h1>"
        f'<p>Folder: <code id="folder">{html.escape(path)}</code></p>'
        f'<p><span id="unread">{unread}</span> unread</p>'
        '<p><button type="button" id="make-notice">Show a notice</button></p>'
        '<p id="result"></p>'
    )


def notes_body(query):
    new = "new" in query
    return (
        "<h1>Notes</h1>"
        + ('<p id="new-note">A new note.</p>' if new else '<p>Your notes.</p>')
        + '<p id="result"></p>'
    )


def quick_body():
    return (
        "<h1>Quick expense</h1>"
        '<form id="expense"><input data-quick-input name="amount" placeholder="Amount">'
        ' <button class="primary" type="submit">Save</button></form>'
        '<p><button type="button" data-command="hide_quick">Close</button> '
        '<button type="button" data-command="open_in_main" data-args=\'{"path":"/next/home"}\'>'
        "Open Quillmark</button></p>"
        '<p id="result"></p>'
    )


def signin_body(next_path):
    return (
        "<h1>Sign in</h1>"
        '<form method="post" action="/next/signin">'
        f'<input type="hidden" name="next" value="{html.escape(next_path)}">'
        '<button class="primary" id="signin" type="submit">Sign in</button></form>'
        '<p class="muted">Test service: any press of the button signs you in.</p>'
    )


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "QuillmarkStandin/1"
    state: State = None
    verbose = False
    blocklist_key = ""

    # ---- plumbing

    def log_message(self, fmt, *args):
        if self.verbose:
            sys.stderr.write("standin: " + (fmt % args) + "\n")

    def send(self, status, body=b"", ctype="text/html; charset=utf-8", headers=()):
        if isinstance(body, str):
            body = body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def send_json(self, value, status=200):
        self.send(status, json.dumps(value), "application/json")

    def redirect(self, location, headers=()):
        self.send(HTTPStatus.SEE_OTHER, "", headers=[("Location", location), *headers])

    def session(self):
        cookie = SimpleCookie()
        try:
            cookie.load(self.headers.get("Cookie", ""))
        except Exception:
            return None
        morsel = cookie.get(SESSION_COOKIE)
        return morsel.value if morsel and morsel.value else None

    def session_cookie(self):
        # A lasting session, as the real service's: the program keeps it across its restarts.
        token = secrets.token_urlsafe(18)
        return ("Set-Cookie", f"{SESSION_COOKIE}={token}; Path=/; Secure; HttpOnly; SameSite=Lax; "
                              f"Max-Age={SESSION_MAX_AGE}")

    # ---- dispatch

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        self.handle_request()

    def do_POST(self):
        self.handle_request()

    def do_PUT(self):
        self.handle_request()

    def do_DELETE(self):
        self.handle_request()

    def read_body(self, limit=65536):
        """The request body, or None when its length is missing, bad or over the limit."""
        try:
            length = int(self.headers.get("Content-Length") or 0)
        except ValueError:
            return None
        if not 0 <= length <= limit:
            return None
        return self.rfile.read(length)

    def handle_request(self):
        url = urlsplit(self.path)
        path = url.path
        query = parse_qs(url.query, keep_blank_values=True)
        with self.state.lock:
            self.state.log.append(
                {
                    "time": time.time(),
                    "method": self.command,
                    "path": path,
                    "query": url.query,
                    "session": self.session() is not None,
                }
            )
            answering = self.state.answering
        if path.startswith("/__standin/"):
            return self.control(path[len("/__standin/"):], query)
        if not answering:
            # Behaves like an unreachable service: the connection ends without an answer.
            self.close_connection = True
            return
        if offline_routes.handle(self, self.command, path, query):
            return None
        if docs_routes.handle(self, self.command, path, query):
            return None
        if ai_routes.handle(self, self.command, path, query):
            return None
        if engine_routes.handle(self, self.command, path, query):
            return None
        if path == "/v1/me/prefs":
            return self.prefs()
        if path == "/desktop/latest.json":
            return self.manifest()
        if path.startswith(BLOCKLISTS + "/"):
            return self.blocklist(path[len(BLOCKLISTS) + 1:])
        if path.startswith("/desktop/files/"):
            return self.update_package(path[len("/desktop/files/"):])
        if path.startswith("/static/"):
            return self.static(path[len("/static/"):])
        if path in ("/", "/next"):
            return self.redirect("/next/home")
        if path == "/next/signin":
            return self.signin(query)
        if path == "/next/signout":
            expire = ("Set-Cookie", f"{SESSION_COOKIE}=; Path=/; Secure; HttpOnly; Max-Age=0")
            return self.redirect("/next/signin?next=%2Fhome", [expire])
        if path.startswith("/next/files/"):
            return self.download(path[len("/next/files/"):])
        if path.startswith("/next/api/"):
            return self.api(path[len("/next/api/"):])
        if path.startswith("/next/"):
            return self.app_page(path, url.query, query)
        if re.fullmatch(r"/n/[0-9A-Za-z.-]{1,24}", path):
            # Shared ZorvNumber links; the app shows them under /next/n/.
            return self.redirect("/next" + path)
        if path.startswith("/v1/"):
            return self.browser_api(path[len("/v1/"):], query)
        if path == "/search":
            q = query.get("q", [""])[0]
            return self.send(200, page("Search", f'<h1>Search</h1><p id="query">{html.escape(q)}</p>', False))
        if path == "/frames.html":
            return self.send(200, page("Frames", FRAMES_BODY, False))
        if path == "/media.html":
            return self.send(200, page("Media", MEDIA_BODY, False))
        if path in ("/support", "/settings.html"):
            title = "Support" if path == "/support" else "Account settings"
            return self.send(200, page(title, f"<h1>{title}</h1><p>A page outside the app.</p>", False))
        self.send(404, page("Not found", "<h1>Not found</h1>", False))

    # ---- routes

    def control(self, name, query):
        if docs_routes.control(self, name, query) or offline_routes.control(self, name, query):
            return None
        if engine_routes.control(self, name, query) or ai_routes.control(self, name, query):
            return None
        st = self.state
        with st.lock:
            if name == "stop-answering":
                st.answering = False
            elif name == "resume":
                st.answering = True
            elif name == "mail-unread":
                try:
                    st.mail_unread = max(0, int(query.get("count", ["0"])[0]))
                except ValueError:
                    pass
            elif name == "log":
                return self.send_json(list(st.log))
            elif name == "update" and self.command == "POST":
                try:
                    length = int(self.headers.get("Content-Length", "0"))
                    body = json.loads(self.rfile.read(length))
                    st.update = {
                        "version": str(body["version"]),
                        "package": base64.b64decode(body["package"], validate=True),
                        "signature": str(body["signature"]),
                    }
                except (ValueError, KeyError, TypeError):
                    return self.send_json({"error": "bad update"}, 400)
            elif name == "blocklists" and self.command == "POST":
                try:
                    length = int(self.headers.get("Content-Length", "0"))
                    st.blocklists = self.publish_blocklists(json.loads(self.rfile.read(length)))
                except (ValueError, KeyError, TypeError, OSError, subprocess.SubprocessError) as e:
                    return self.send_json({"error": f"bad block-list set: {e}"}, 400)
            elif name == "blocklists-status":
                try:
                    st.blocklists_status = int(query.get("code", ["404"])[0])
                except ValueError:
                    return self.send_json({"error": "bad code"}, 400)
            elif name == "blocklists-stall":
                st.blocklists_stall = True
            elif name == "blocklists-clear":
                st.blocklists = None
                st.blocklists_status = None
                st.blocklists_stall = False
            elif name == "update-clear":
                st.update = None
                st.manifest_status = None
            elif name == "manifest-status":
                try:
                    st.manifest_status = int(query.get("code", ["204"])[0])
                except ValueError:
                    return self.send_json({"error": "bad code"}, 400)
            elif name == "suggest-delay":
                try:
                    st.suggest_delay = max(0.0, float(query.get("ms", ["0"])[0]) / 1000)
                except ValueError:
                    return self.send_json({"error": "bad delay"}, 400)
            elif name == "reports":
                return self.send_json(list(st.reports))
            elif name == "prefs" and self.command == "POST":
                try:
                    body = json.loads(self.read_body() or b"")
                    lang, stamp = body["lang"], body["lang_set_ms"]
                    if not isinstance(lang, str) or not isinstance(stamp, int) or stamp < 0:
                        raise ValueError
                except (ValueError, KeyError, TypeError):
                    return self.send_json({"error": "bad prefs"}, 400)
                st.prefs = {"lang": lang, "lang_set_ms": stamp}
                st.prefs_puts = []
                return self.send_json(st.prefs)
            elif name == "partial-requests":
                return self.send_json(list(st.partial_requests))
            elif name == "prefs-puts":
                return self.send_json(list(st.prefs_puts))
            elif name != "state":
                return self.send_json({"error": "unknown control"}, 404)
            value = {
                "answering": st.answering,
                "mail_unread": st.mail_unread,
                "version": st.version,
                "update_version": st.update["version"] if st.update else None,
                "manifest_status": st.manifest_status,
                "blocklists_version": st.blocklists["version"] if st.blocklists else None,
                "blocklists_status": st.blocklists_status,
                "blocklists_stall": st.blocklists_stall,
            }
        self.send_json(value)

    def browser_api(self, name, query):
        # What the browser's own pages fetch: suggestions, the new tab content, site reports.
        if name == "search/suggest":
            with self.state.lock:
                delay = self.state.suggest_delay
            if delay:
                time.sleep(delay)
            q = query.get("q", [""])[0]
            # Besides two good items, one that the browser must drop for each of its rules: a
            # plain http address, an empty title, and a fourth item.
            return self.send_json(
                {
                    "items": [
                        {"title": f"Search {q}", "url": f"/search?q={quote(q)}", "sub": "Quillmark search"},
                        {"title": "Mail", "url": "/next/mail/inbox", "sub": None},
                        {"title": "Plain", "url": "http://localhost/plain"},
                        {"title": "Fourth", "url": "https://localhost/fourth"},
                    ]
                    if q != "empty"
                    else [{"title": "", "url": "https://localhost/empty"}]
                }
            )
        if name == "hero":
            return self.send_json({"src": "/static/hero.svg", "title": "Stand-in hero",
                                   "artist": "Stand-in artist", "license": "CC0", "page": "/static/hero.svg"})
        if name == "today":
            return self.send_json({"picks": [{"label": "Today", "label_ne": "आज", "title": "Today on Quillmark",
                                              "url": "/home"}]})
        if name == "browser/report" and self.command == "POST":
            try:
                length = int(self.headers.get("Content-Length") or 0)
            except ValueError:
                length = -1
            if not 0 <= length <= 65536:
                self.close_connection = True
                return self.send(413, "too large", "text/plain")
            body = self.rfile.read(length).decode("utf-8", "replace")
            with self.state.lock:
                self.state.reports.append({"body": body, "cookie": self.headers.get("Cookie")})
            return self.send_json({"ok": True})
        self.send_json({"error": "not found"}, 404)
    def prefs(self):
        # The body is read first, so that a refused request leaves the connection usable.
        body = self.read_body() if self.command == "PUT" else b""
        if not self.session():
            self.close_connection = body is None
            return self.send_json({"error": "unauthorized"}, 401)
        if self.command == "PUT":
            try:
                value = json.loads(body)
                lang = value["lang"]
                if not isinstance(lang, str):
                    raise TypeError
            except (ValueError, KeyError, TypeError):
                self.close_connection = body is None
                return self.send_json({"error": "bad prefs"}, 400)
            with self.state.lock:
                self.state.prefs_puts.append(value)
                self.state.prefs = {"lang": lang, "lang_set_ms": int(time.time() * 1000)}
                current = dict(self.state.prefs)
            return self.send_json(current)
        if self.command != "GET":
            return self.send_json({"error": "method not allowed"}, 405)
        with self.state.lock:
            current = dict(self.state.prefs)
        self.send_json(current)

    def manifest(self):
        # Names the running version, so the updater finds nothing newer, unless a test announced
        # an update or set the answer's status.
        with self.state.lock:
            status = self.state.manifest_status
            update = self.state.update
            version = update["version"] if update else self.state.version
            signature = update["signature"] if update else ""
        if status is not None:
            return self.send(status, "")
        package = f"https://{self.headers.get('Host', 'localhost')}/desktop/files/quillmark-{version}.tar.gz"
        self.send_json(
            {
                "version": version,
                "notes": "Stand-in service",
                "pub_date": "2026-01-01T00:00:00Z",
                "platforms": {"linux-x86_64": {"url": package, "signature": signature}},
            }
        )

    def publish_blocklists(self, body):
        return make_blocklist_set(body, self.blocklist_key)

    def blocklist(self, rest):
        started = time.monotonic()
        while True:
            with self.state.lock:
                stall = self.state.blocklists_stall
                status = self.state.blocklists_status
                published = self.state.blocklists
            if not stall:
                break
            if time.monotonic() - started > STALL_LIMIT_S:
                self.close_connection = True
                return
            time.sleep(0.1)
        if status is not None:
            return self.send(status, "block lists unavailable", "text/plain")
        if published is None:
            return self.send(404, "no block-list set", "text/plain")
        if rest == "latest.json":
            return self.send(200, published["manifest"], "application/json")
        if rest == "latest.json.sig":
            return self.send(200, published["signature"], "text/plain")
        version, _, name = rest.partition("/")
        if version == published["version"] and name in published["files"]:
            return self.send(200, published["files"][name], "text/plain; charset=utf-8")
        self.send(404, "no such list", "text/plain")

    def update_package(self, name):
        with self.state.lock:
            update = self.state.update
        if not update or name != f"quillmark-{update['version']}.tar.gz":
            return self.send(404, "no such package")
        self.send(200, update["package"], "application/octet-stream")

    def static(self, name):
        kinds = {"app.js": "text/javascript; charset=utf-8", "app.css": "text/css; charset=utf-8",
                 "hero.svg": "image/svg+xml"}
        if name not in kinds:
            return self.send(404, "not found", "text/plain")
        self.send(200, (HERE / "static" / name).read_bytes(), kinds[name])

    def signin(self, query):
        if self.command == "POST":
            try:
                length = int(self.headers.get("Content-Length") or 0)
            except ValueError:
                length = -1
            if not 0 <= length <= 65536:
                self.close_connection = True
                return self.send(413, "too large", "text/plain")
            form = parse_qs(self.rfile.read(length).decode("utf-8", "replace"))
            next_path = safe_next(form.get("next", [""])[0])
            return self.redirect("/next" + next_path, [self.session_cookie()])
        next_path = safe_next(query.get("next", [""])[0])
        if self.session():
            return self.redirect("/next" + next_path)
        if query.get("auto", [""])[0] == "1":
            return self.redirect("/next" + next_path, [self.session_cookie()])
        self.send(200, page("Sign in", signin_body(next_path), False))

    def download(self, name):
        files = {
            "report.pdf": ("application/pdf", REPORT_PDF),
            "data": ("application/octet-stream", b"stand-in data\n"),
        }
        if name == "partial.bin":
            return self.partial_download()
        if name not in files:
            return self.send(404, "not found", "text/plain")
        ctype, body = files[name]
        self.send(200, body, ctype, [("Content-Disposition", f'attachment; filename="{name}"')])

    def partial_download(self):
        with self.state.lock:
            self.state.partial_requests.append(
                {"range": self.headers.get("Range"), "cookie": self.headers.get("Cookie")})
        size = len(PARTIAL_FILE)
        attachment = [("Content-Disposition", 'attachment; filename="partial.bin"')]
        ranged = re.fullmatch(r"bytes=(\d+)-", self.headers.get("Range") or "")
        if ranged:
            start = int(ranged.group(1))
            if start >= size:
                return self.send(416, "", "text/plain", [("Content-Range", f"bytes */{size}")])
            return self.send(206, PARTIAL_FILE[start:], "application/octet-stream",
                             [("Content-Range", f"bytes {start}-{size - 1}/{size}"), *attachment])
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(size))
        for k, v in attachment:
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(PARTIAL_FILE[:PARTIAL_SENT])
            self.wfile.flush()
        self.close_connection = True

    def api(self, rest):
        if not self.session():
            return self.send_json({"error": "unauthorized"}, 401)
        if rest == "v1/mail/mailboxes":
            with self.state.lock:
                unread = self.state.mail_unread
            return self.send_json(
                {
                    "mailboxes": [
                        {"id": "inbox", "name": "Inbox", "role": "inbox", "unread_threads": unread},
                        {"id": "sent", "name": "Sent", "role": "sent", "unread_threads": 0},
                        {"id": "trash", "name": "Trash", "role": "trash", "unread_threads": 0},
                    ]
                }
            )
        if rest == "v1/zorvnumber/me":
            return self.send_json({"number": "9841234567", "display": "98-41-234567"})
        self.send_json({"error": "not found"}, 404)

    def app_page(self, path, raw_query, query):
        if not self.session():
            rest = path[len("/next"):] + ("?" + raw_query if raw_query else "")
            return self.redirect("/next/signin?next=" + quote(rest, safe=""))
        section = path[len("/next/"):].split("/", 1)[0]
        if section == "home":
            body = home_body()
        elif section == "mail":
            with self.state.lock:
                unread = self.state.mail_unread
            body = mail_body(path, unread)
        elif section == "notes":
            body = notes_body(query)
        elif path == "/next/quick/expense":
            body = quick_body()
        elif section == "office":
            body = docs_routes.office_page()
        else:
            body = f'<h1>{html.escape(section.capitalize() or "Page")}</h1>' \
                   f'<p>Page <code id="page-path">{html.escape(path)}</code></p>'
        title = "Quick expense" if section == "quick" else (section.capitalize() or "Quillmark")
        self.send(200, page(title, body))


class Server(ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 64

    def handle_error(self, request, client_address):
        # Clients that drop the connection or fail the handshake are normal here.
        if Handler.verbose:
            super().handle_error(request, client_address)


def main(argv=None):
    default_dir = ROOT / "build" / "standin"
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--port", type=int, default=443, help="0 picks a free port")
    ap.add_argument("--cert", default=str(default_dir / "server.pem"))
    ap.add_argument("--key", default=str(default_dir / "server-key.pem"))
    ap.add_argument("--version", default=project_version(), help="version that the manifest names")
    ap.add_argument("--blocklist-key", default=str(default_dir / "blocklist.key"),
                    help="minisign secret key that published block-list sets are signed with")
    ap.add_argument("--updater-key", default=str(default_dir / "updater.key"),
                    help="minisign secret key that the offline editing pack is signed with")
    ap.add_argument("--debian-lists", action="store_true",
                    help="publish Debian's EasyList and EasyPrivacy with the shipped set's other "
                    "files as the block-list set from the start")
    ap.add_argument("--verbose", action="store_true")
    args = ap.parse_args(argv)

    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args.cert, args.key)
    Handler.state = State(args.version)
    Handler.verbose = args.verbose
    Handler.blocklist_key = args.blocklist_key
    engine_routes.STATE.key = args.updater_key
    if args.debian_lists:
        Handler.state.blocklists = make_blocklist_set(debian_blocklist_body(), args.blocklist_key)
    server = Server((args.host, args.port), Handler)
    # The handshake runs in the request's own thread, so a slow client cannot stall the others.
    server.socket = ctx.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    host, port = server.server_address[:2]
    print(f"standin: listening on https://{host}:{port}", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
