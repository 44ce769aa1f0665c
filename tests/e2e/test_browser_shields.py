"""Shields in the real program: the settings page shows the version of the filter lists in force,
a signed set the stand-in publishes replaces the shipped one (a bad signature or a stalled service
changes nothing), and the adopted lists block, count, hide by the site's level, clean links, raise
the DRM bar and leave the find bar its count."""
import base64
import http.server
import json
import os
import threading
import unittest
import urllib.request
from pathlib import Path

from harness import Program, SOURCE, Standin, screenshot, sign_in_first, wait_until

DATA = Path(os.environ["XDG_DATA_HOME"]) / "com.quillmark.desktop"
BROWSER = DATA / "browser"
SHIPPED = json.loads((SOURCE / "share/resources/blocklists/latest.json").read_text())["version"]
NEWER = "2026121800"
LISTS = "/desktop/files/blocklists/latest.json"
# Not a chrome view's empty first document, which has no bridge.
CHROME_READY = ("location.href.startsWith('qmapp://localhost/browser/chrome.html') && "
                "document.readyState === 'complete'")
# Short updater delays (test builds take them), so that a check comes every second or two and a
# stalled request gives up in seconds.
ENV = {"QM_SHIELDS_FIRST_CHECK_MS": "1000", "QM_SHIELDS_INTERVAL_MS": "1500",
       "QM_SHIELDS_MANIFEST_TIMEOUT_MS": "3000", "QM_SHIELDS_FILE_TIMEOUT_MS": "3000"}
# The set the stand-in publishes: a blocked host, an element hidden at "standard", one hidden only
# at "aggressive", and the DRM sites.
SET = {
    "easylist.txt": "||127.0.0.2^\n##.qm-ad\n",
    "torvel-annoyance.txt": "##.qm-nag\n",
    "site-config.json": json.dumps({"drm": ["localhost"]}),
}
SVG = b'<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"/>'


def serve(host, answer):
    """A plain HTTP server on host (any free port); answer(path) -> (type, body). The paths it was
    asked for are kept in .paths."""
    paths = []

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            paths.append(self.path)
            kind, body = answer(self.path)
            self.send_response(200)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer((host, 0), Handler)
    server.paths = paths
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class BrowserShields(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.images = serve("127.0.0.2", lambda path: ("image/svg+xml", SVG))
        image = f"http://127.0.0.2:{cls.images.server_port}/banner.svg"

        def page(path):
            if path.startswith("/probe.html"):
                body = "<div class=qm-ad>ad</div>"
            elif path.startswith("/drm.html"):
                # What a page's player posts when the system has no key system for it.
                body = ("<h1>Player</h1><script>var h=window.webkit.messageHandlers.qmshields;"
                        "h.postMessage(JSON.stringify({drm:'access',ks:'com.widevine.alpha',d:''}));"
                        "h.postMessage(JSON.stringify({drm:'denied',ks:'com.widevine.alpha',"
                        "d:'no key system'}));</script>")
            else:
                body = (f"<h1>Kiwi market</h1><div class=qm-ad>ad</div><div class=qm-nag>nag</div>"
                        f"<p>kiwi and kiwi</p><img id=img src='{image}'>")
            return "text/html", f"<!doctype html><title>Shields</title>{body}".encode()

        cls.pages = serve("127.0.0.1", page)
        cls.origin = f"http://127.0.0.1:{cls.pages.server_port}"
        cls.standin = Standin()
        sign_in_first()
        BROWSER.mkdir(parents=True, exist_ok=True)
        (BROWSER / "settings.json").write_text(json.dumps({"open_at_login": True}))
        (BROWSER / "session.json").write_text(json.dumps({"saved": 1, "windows": [
            {"n": 1, "active": 0, "tabs": [{"url": cls.origin + "/probe.html", "pinned": False}]},
        ]}))

    @classmethod
    def tearDownClass(cls):
        cls.standin.stop()
        cls.pages.shutdown()
        cls.images.shutdown()

    def publish(self, version, **extra):
        files = {n: base64.b64encode(t.encode()).decode() for n, t in SET.items()}
        body = json.dumps(dict({"version": version, "files": files}, **extra)).encode()
        request = urllib.request.Request("https://127.0.0.1/__standin/blocklists", data=body,
                                         method="POST")
        with urllib.request.urlopen(request, context=self.standin.ctx, timeout=10) as answer:
            self.assertEqual(answer.status, 200)

    def checks(self):
        return sum(1 for r in self.standin.control("log") if r["path"] == LISTS)

    def wait_checks(self, more, what):
        """Waits until the updater has asked for the manifest `more` more times."""
        start = self.checks()
        wait_until(lambda: self.checks() >= start + more, step=0.5, what=what)

    def chrome(self, op, args=None):
        return self.app.invoke("browser_chrome", {"op": op, "args": args or {}}, "bchrome-1")

    def tabs(self):
        w = self.app.window("browser-1")
        return [v["label"] for v in w["views"] if v["label"].startswith("btab-")] if w else []

    def shown_version(self, tab):
        """The settings page's "Filter lists" text, from a fresh load of the page."""
        self.app.eval("window.__qmOld = 1; location.reload(); 0", tab)
        ready = ("!window.__qmOld && document.readyState === 'complete' && "
                 "document.getElementById('lists').textContent")
        return wait_until(lambda: self.app.eval(ready, tab), what="the settings page's lists")

    def load(self, tab, url):
        """Navigates the tab as the address bar does and waits for the page it lands on."""
        self.app.eval("window.__qmOld = 1; 0", tab)
        self.assertEqual(self.chrome("navigate", {"input": url, "id": tab}), ("ok", None))
        wait_until(lambda: self.app.eval(
            "!window.__qmOld && document.readyState === 'complete'", tab), what=f"{tab} at {url}")

    def style(self, tab, selector):
        return self.app.eval(f"getComputedStyle(document.querySelector('{selector}')).display", tab)

    def image_width(self, tab):
        return wait_until(lambda: self.app.eval(
            "(function(){var i=document.getElementById('img');"
            "return i&&i.complete?String(i.naturalWidth):'';})()", tab), what="the image's end")

    def count(self):
        return self.app.eval("document.getElementById('count').textContent", "bchrome-1")

    def set_level(self, tab, level):
        self.app.eval("window.__qmOld = 1; 0", tab)
        self.assertEqual(self.chrome("site_set", {"site": "127.0.0.1", "shields": level}),
                         ("ok", None))
        wait_until(lambda: self.app.eval(
            "!window.__qmOld && document.readyState === 'complete'", tab), what=f"reload at {level}")

    def test_lists_update_and_shields_at_work(self):
        self.app = app = Program("--autostart", env=ENV)
        try:
            app.wait_ready()
            wait_until(lambda: len(self.tabs()) == 1, what="the restored tab")
            page_tab = self.tabs()[0]
            wait_until(lambda: app.eval("document.readyState", page_tab) == "complete",
                       what="the restored tab")
            wait_until(lambda: app.eval(CHROME_READY, "bchrome-1"), what="the chrome page")
            self.assertEqual(self.chrome("open_page", {"page": "settings"}), ("ok", None))
            settings = wait_until(lambda: [t for t in self.tabs() if t != page_tab],
                                  what="the settings tab")[0]
            wait_until(lambda: self.app.eval("location.href", settings).startswith(
                "qmapp://localhost/browser/settings.html"), what="the settings page")

            # The shipped set is in force while the service has none.
            self.wait_checks(1, "a first update check")
            self.assertEqual(self.shown_version(settings), SHIPPED)

            # A set whose signature does not verify changes nothing, on screen or on disk.
            self.publish("2026121700", signature=base64.b64encode(b"not a signature").decode())
            self.wait_checks(2, "checks of the badly signed set")
            self.assertEqual(self.shown_version(settings), SHIPPED)
            self.assertFalse((DATA / "blocklists").exists())

            # Nor does a service that never answers; the checks go on after each time-out.
            self.standin.control("blocklists-stall")
            self.publish(NEWER)
            self.wait_checks(2, "checks that time out")
            self.assertEqual(self.shown_version(settings), SHIPPED)
            self.assertFalse((DATA / "blocklists").exists())

            # Once it answers, its signed set is taken.
            self.standin.control("blocklists-clear")
            self.publish(NEWER)
            wait_until(lambda: self.shown_version(settings) == NEWER, step=1,
                       what="the published set in force")
            self.assertTrue((DATA / "blocklists" / "easylist.txt").exists())

            # The tabs take its compiled rules: a page loaded from now on hides its ad.
            self.chrome("activate", {"id": page_tab})
            wait_until(lambda: self.load(page_tab, self.origin + "/probe.html") or
                       self.style(page_tab, ".qm-ad") == "none", step=1,
                       what="the new lists in the tab")

            # Standard: the blocked host's image never reaches its server and is counted; the
            # "##" rule hides, the annoyance rule does not.
            self.load(page_tab, self.origin + "/page.html")
            self.assertEqual(self.image_width(page_tab), "0")
            wait_until(lambda: self.count() == "1", what="the shield counter at 1")
            self.assertEqual(self.style(page_tab, ".qm-ad"), "none")
            self.assertEqual(self.style(page_tab, ".qm-nag"), "block")
            # The find bar shows the page's count.
            app.eval("window.__B.openFind(); var q = document.getElementById('findq');"
                     "q.value = 'kiwi'; q.dispatchEvent(new Event('input')); 0", "bchrome-1")
            wait_until(lambda: app.eval("document.getElementById('findn').textContent",
                                        "bchrome-1") == "3 matches", what="the find count")
            app.settled("bchrome-1", page_tab)
            screenshot("browser-shields-counter-find")

            # Aggressive: the annoyance rule hides too.
            self.set_level(page_tab, "aggressive")
            self.assertEqual(self.image_width(page_tab), "0")
            self.assertEqual(self.style(page_tab, ".qm-nag"), "none")
            self.assertEqual(self.style(page_tab, ".qm-ad"), "none")
            self.assertEqual(self.images.paths, [])

            # Off: everything loads and nothing is counted; a utm_ link stays as it is.
            self.set_level(page_tab, "off")
            self.assertEqual(self.image_width(page_tab), "8")
            self.assertEqual(self.images.paths, ["/banner.svg"])
            self.assertEqual(self.style(page_tab, ".qm-ad"), "block")
            self.assertEqual(self.count(), "")
            tracked = "/page.html?utm_source=e2e&id=7"
            self.load(page_tab, self.origin + tracked)
            self.assertEqual(app.eval("location.href", page_tab), self.origin + tracked)
            self.assertEqual(self.pages.paths.count(tracked), 1)

            # Standard again: the same link loads without its tracking parameter, which the site
            # never sees.
            self.set_level(page_tab, "standard")
            self.load(page_tab, self.origin + tracked)
            self.assertEqual(app.eval("location.href", page_tab), self.origin + "/page.html?id=7")
            self.assertEqual(self.pages.paths.count(tracked), 1)
            self.assertIn("/page.html?id=7", self.pages.paths)

            # A DRM site shows the DRM bar.
            self.load(page_tab, f"http://localhost:{self.pages.server_port}/drm.html")
            wait_until(lambda: app.eval("!document.getElementById('infobar').hidden && "
                                        "document.getElementById('infotext').textContent",
                                        "bchrome-1"), what="the DRM bar")
            app.settled("bchrome-1", page_tab)
            screenshot("browser-shields-drm-bar")

            # A private window's "off" holds in private windows for this run only: the image
            # loads there, "sites.json" stays as it was and the plain tab still blocks.
            sites = (BROWSER / "sites.json").read_bytes()
            self.assertEqual(self.chrome("new_window", {"private": True,
                                                        "url": self.origin + "/page.html"}),
                             ("ok", None))
            private = wait_until(lambda: [w for w in app.state() if w.startswith("browser-")
                                          and w != "browser-1"], what="the private window")[0]
            chrome = private.replace("browser-", "bchrome-")
            tab = wait_until(lambda: [v["label"] for v in app.window(private)["views"]
                                      if v["label"].startswith("btab-")], what="its tab")[0]
            self.assertEqual(self.image_width(tab), "0")
            wait_until(lambda: app.eval(CHROME_READY, chrome), what="the private chrome page")
            app.eval("window.__qmOld = 1; 0", tab)
            self.assertEqual(app.invoke("browser_chrome", {"op": "site_set", "args": {
                "site": "127.0.0.1", "shields": "off"}}, chrome), ("ok", None))
            wait_until(lambda: app.eval("!window.__qmOld && document.readyState === 'complete'",
                                        tab), what="the private tab's reload")
            self.assertEqual(self.image_width(tab), "8")
            self.assertEqual((BROWSER / "sites.json").read_bytes(), sites)
            self.load(page_tab, self.origin + "/page.html")
            self.assertEqual(self.image_width(page_tab), "0")
        finally:
            app.stop()


if __name__ == "__main__":
    unittest.main(verbosity=2)
