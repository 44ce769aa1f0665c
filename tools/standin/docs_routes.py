"""The stand-in service's document routes: the document host page, the health probe, linking
local files, opening service files, the fake editor, and what tests read and change of them."""

import hashlib
import html
import json
import random
import re
import secrets
import threading
import time

import office_files

MAX_LINK_BYTES = 50 * 1024 * 1024
OFFICE_ID = re.compile(r"[0-9a-f]{32}")
VAULT_ID = re.compile(r"[A-Za-z0-9-]{1,64}")

# The service documents the "/next/office" page lists.
SERVICE_FILES = {
    "0123456789abcdef0123456789abcdef": {"name": "Report.docx", "ext": "docx"},
    "fedcba9876543210fedcba9876543210": {"name": "Budget.xlsx", "ext": "xlsx"},
}
VAULT_ITEMS = {"plan-2027": {"name": "Plan 2027.pptx", "ext": "pptx"}}


class DocsState:
    def __init__(self):
        self.lock = threading.Lock()
        self.health = 200
        self.editor_mode = "normal"  # "failed": the editor fails to load; "foreign": off-origin
        self.fail = {}  # route name -> (status, error), used once
        self.files = {}  # linked local files: id -> {"name", "sha256", "size", "version"}
        self.links = []  # {"name", "sha256", "size"} of every local-link PUT that was accepted
        self.opens = []  # ids opened, in order
        self.released = []
        self.contents = {}  # id -> the file's bytes as the service holds them
        self.versions = {}  # service and vault files: id -> version
        self.next_save = {}  # id -> size of the incompressible version its next editor save makes
        self.saved_at = {}  # id -> monotonic seconds when such a save stored its version
        self.next_convert = {}  # id -> size of the incompressible file its next conversion gives

    def snapshot(self):
        with self.lock:
            return {
                "health": self.health,
                "editor_mode": self.editor_mode,
                "files": {i: {k: v for k, v in f.items() if k != "contents"}
                          for i, f in self.files.items()},
                "links": self.links,
                "opens": self.opens,
                "released": self.released,
                "contents": {k: v.decode("utf-8", "replace") for k, v in self.contents.items()},
            }


STATE = DocsState()

DOC_PAGE = "<!doctype html><html><head><meta charset=\"utf-8\"><title>Quillmark Docs</title>" \
           "</head><body></body></html>"

# The fake editor: the loading handshake of the WOPI host page protocol, and a test hook.
EDITOR_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Editor</title>
<style>body{font:14px system-ui,sans-serif;margin:24px}</style></head>
<body><div id="toolbar"></div><h1 id="editor-name">%(name)s</h1>
<p>Fake editor, token <code id="token">%(token)s</code></p>
<pre id="content">%(content)s</pre>
<p id="note">%(note)s</p>
<textarea id="text" rows="8" cols="60"%(readonly)s>%(typed)s</textarea>
<p><button id="print" type="button">Print</button> <button id="download" type="button">Download</button></p>
<script>
(function () {
  var mode = %(mode)s;
  var file = %(file)s;
  var seen = [];
  var holding = {};  // MessageId -> how many more of them go unanswered
  var modified = false;
  var text = document.getElementById('text');
  function post(id, values) {
    parent.postMessage(JSON.stringify({MessageId: id, SendTime: Date.now(), Values: values || {}}),
                       location.origin);
  }
  function setModified(on) {
    if (on === modified) return;
    modified = on;
    post('Doc_ModifiedStatus', {Modified: on});
  }
  text.addEventListener('input', function () { setModified(true); });
  function downloadAs(type, fmt) {
    post('Download_As', {Type: type, URL: '/docs/export/' + file + '?fmt=' + fmt});
  }
  document.getElementById('print').onclick = function () { downloadAs('print', 'pdf'); };
  document.getElementById('download').onclick = function () { downloadAs('export', 'pdf'); };
  window.addEventListener('message', function (e) {
    if (e.source !== parent) return;
    var m = typeof e.data === 'string' ? JSON.parse(e.data) : e.data;
    seen.push(m);
    if (holding[m.MessageId] > 0) {
      holding[m.MessageId] -= 1;
      return;
    }
    if (m.MessageId === 'Host_PostmessageReady') {
      post('App_LoadingStatus', {Status: mode === 'failed' ? 'Failed' : 'Document_Loaded'});
    } else if (m.MessageId === 'Action_Save') {
      fetch('/docs/editor/save?file=' + file, {method: 'POST', body: text.value})
        .then(function (r) {
          if (r.ok) setModified(false);
          post('Action_Save_Resp', {success: r.ok});
        });
    } else if (m.MessageId === 'Action_Export') {
      downloadAs('export', m.Values.Format);
    } else if (m.MessageId === 'Action_Copy') {
      post('Action_Copy_Resp', {content: text.value.slice(text.selectionStart, text.selectionEnd)});
    } else if (m.MessageId === 'Action_Paste') {
      // Pasted HTML goes in as its text, as a plain text area can show it.
      var data = String(m.Values.Data || '');
      if (/^text\/html/.test(m.Values.Mimetype || '')) {
        data = new DOMParser().parseFromString(data, 'text/html').body.innerText;
      }
      text.setRangeText(data, text.selectionStart, text.selectionEnd, 'end');
      setModified(true);
    } else if (m.MessageId === 'Send_UNO_Command') {
      var c = m.Values.Command;
      if (c === '.uno:SelectAll') text.select();
      if (c === '.uno:GoToStart' || c === '.uno:GoToStartOfDoc') text.setSelectionRange(0, 0);
    } else if (m.MessageId === 'Insert_Button') {
      var b = document.createElement('button');
      b.type = 'button';
      b.id = 'btn-' + m.Values.id;
      b.title = m.Values.hint || '';
      var icon = document.createElement('img');
      icon.src = m.Values.imgurl || '';
      icon.alt = '';
      icon.width = icon.height = 16;
      b.appendChild(icon);
      b.appendChild(document.createTextNode(' ' + (m.Values.label || '')));
      b.onclick = function () { click(m.Values.id); };
      document.getElementById('toolbar').appendChild(b);
    }
  });
  function click(id) { post('Clicked_Button', {Id: id}); }
  window.__editor = {
    seen: seen,
    send: post,
    click: click,
    of: function (id) { return seen.filter(function (m) { return m.MessageId === id; }); },
    // The next n requests of this kind (all, without n) are taken and never answered.
    hold: function (id, n) { holding[id] = n === undefined ? Infinity : n; },
    modified: function (on) { post('Doc_ModifiedStatus', {Modified: !!on}); },
    close: function () { post('UI_Close'); }
  };
  post('App_LoadingStatus', {Status: 'Frame_Ready'});
})();
</script></body></html>"""


def office_page():
    buttons = []
    for fid, f in SERVICE_FILES.items():
        args = json.dumps({"kind": "office", "id": fid, "name": f["name"]})
        buttons.append(f'<li><button type="button" data-command="open_document" '
                       f'data-args="{html.escape(args)}">{html.escape(f["name"])}</button></li>')
    for vid, f in VAULT_ITEMS.items():
        args = json.dumps({"kind": "vault", "id": vid, "name": f["name"]})
        buttons.append(f'<li><button type="button" data-command="open_document" '
                       f'data-args="{html.escape(args)}">{html.escape(f["name"])}</button></li>')
    return "<h1>Office</h1><ul id=\"office-files\">" + "".join(buttons) + "</ul>"


def failure(name):
    """The one-shot failure set for this route, or None."""
    with STATE.lock:
        return STATE.fail.pop(name, None)


def open_answer(handler, fid, meta, version):
    with STATE.lock:
        mode = STATE.editor_mode
        STATE.opens.append(fid)
    base = "https://elsewhere.test" if mode == "foreign" else ""
    handler.send_json({
        "action_url": f"{base}/docs/editor?file={fid}",
        "access_token": "tok-" + fid[:8],
        "access_token_ttl": 0,
        "can_write": True,
        "file": {"id": fid, "name": meta["name"], "ext": meta["ext"], "version": version},
    })


def handle(handler, method, path, query):
    """Answers a document route; False when the path is none of them."""
    if path == "/desktop/doc":
        if failure("doc-page"):
            # The connection ends without an answer, as when the engine loses a load.
            handler.close_connection = True
            return True
        handler.send(200, DOC_PAGE)
        return True
    if path == "/v1/office/health":
        with STATE.lock:
            code = STATE.health
        handler.send_json({"ok": code < 400}, code)
        return True
    if path == "/docs/editor" and method == "POST":
        body = handler.read_body() or b""
        fields = dict(p.split("=", 1) for p in body.decode("utf-8", "replace").split("&") if "=" in p)
        fid = query.get("file", [""])[0]
        meta = SERVICE_FILES.get(fid) or STATE.files.get(fid) or {"name": "Document"}
        with STATE.lock:
            mode = STATE.editor_mode
        data, _ = content_of(fid)
        data = data or b""
        shown = office_files.text_of(data)
        note = "" if office_files.editable(data) else \
            f"Not an office file this editor can change ({len(data)} bytes): shown, not edited."
        handler.send(200, EDITOR_PAGE % {
            "name": html.escape(meta.get("name", "")),
            "token": html.escape(fields.get("access_token", "")),
            "mode": json.dumps(mode), "file": json.dumps(fid),
            "content": html.escape(shown), "note": html.escape(note),
            "typed": html.escape(office_files.changes_of(data)),
            "readonly": "" if office_files.editable(data) else " readonly"})
        return True
    if path == "/docs/editor/save" and method == "POST":
        # What was typed goes beside the file's own content; a file the editor cannot change
        # stays as it is.
        fid = query.get("file", [""])[0]
        typed = (handler.read_body() or b"").decode("utf-8", "replace")
        with STATE.lock:
            size = STATE.next_save.pop(fid, None)
        if size is not None:
            store(fid, incompressible(size))
            with STATE.lock:
                STATE.saved_at[fid] = time.monotonic()
            handler.send_json({"ok": True})
            return True
        data, _ = content_of(fid)
        # The same text again is no new version: the file stays byte for byte as it is.
        if data is not None and office_files.editable(data) and (
                not data or office_files.changes_of(data) != typed):
            store(fid, office_files.with_changes(data, typed, name_of(fid)))
        handler.send_json({"ok": True})
        return True
    m = re.fullmatch(r"/docs/export/([^/]+)", path)
    if m:
        converted(handler, m.group(1), query.get("fmt", ["pdf"])[0])
        return True
    m = re.fullmatch(r"/v1/vault/([^/]+)/download", path)
    if m:
        if not handler.session():
            handler.send_json({"error": "unauthorized"}, 401)
        else:
            download(handler, m.group(1))
        return True
    if not path.startswith("/v1/office/"):
        return False
    if not handler.session():
        handler.send_json({"error": "unauthorized"}, 401)
        return True
    rest = path[len("/v1/office/"):]
    if rest == "files/local-link" and method == "PUT":
        if (f := failure("local-link")):
            handler.send_json({"error": f[1]}, f[0])
            return True
        try:
            length = int(handler.headers.get("Content-Length") or 0)
        except ValueError:
            length = -1
        if length > MAX_LINK_BYTES:
            handler.close_connection = True
            handler.send_json({"error": "too_large"}, 413)
            return True
        body = handler.read_body(limit=MAX_LINK_BYTES)
        if body is None:
            handler.send_json({"error": "bad_request"}, 400)
            return True
        name = query.get("name", [""])[0]
        sha = query.get("sha256", [""])[0]
        if hashlib.sha256(body).hexdigest() != sha:
            handler.send_json({"error": "hash_mismatch"}, 400)
            return True
        fid = secrets.token_hex(16)
        ext = name.rsplit(".", 1)[-1].lower() if "." in name else ""
        with STATE.lock:
            STATE.files[fid] = {"name": name, "ext": ext, "sha256": sha, "size": len(body),
                                "version": 1}
            STATE.links.append({"name": name, "sha256": sha, "size": len(body)})
            STATE.contents[fid] = body
        handler.send_json({"id": fid, "version": 1})
        return True
    m = re.fullmatch(r"(files|vault)/([^/]+)/(download|convert)", rest)
    if m:
        if m.group(3) == "download" and m.group(1) == "files":
            download(handler, m.group(2))
        elif m.group(3) == "convert" and method == "POST":
            converted(handler, m.group(2), query.get("to", ["pdf"])[0])
        else:
            handler.send_json({"error": "not_found"}, 404)
        return True
    m = re.fullmatch(r"(files|vault)/([^/]+)(/open)?", rest)
    if not m:
        handler.send_json({"error": "not_found"}, 404)
        return True
    kind, fid, is_open = m.group(1), m.group(2), m.group(3)
    if is_open and method == "POST":
        handler.read_body()  # the next request on this connection starts after it
        if (f := failure("open")):
            handler.send_json({"error": f[1]}, f[0])
            return True
        if kind == "vault":
            meta = VAULT_ITEMS.get(fid) if VAULT_ID.fullmatch(fid) else None
        else:
            meta = SERVICE_FILES.get(fid) or STATE.files.get(fid) if OFFICE_ID.fullmatch(fid) else None
        if meta is None:
            handler.send_json({"error": "not_found"}, 404)
            return True
        open_answer(handler, fid, meta, meta.get("version", 1))
        return True
    if kind == "files" and not is_open:
        meta = SERVICE_FILES.get(fid) or STATE.files.get(fid)
        if meta is None:
            handler.send_json({"error": "not_found"}, 404)
        elif method == "DELETE":
            with STATE.lock:
                STATE.released.append(fid)
            handler.send(204, b"", "application/json")
        else:
            handler.send_json({"id": fid, "name": meta["name"], "version": meta.get("version", 1)})
        return True
    handler.send_json({"error": "not_found"}, 404)
    return True


def incompressible(size):
    """`size` bytes that do not compress, the same for the same size (the benches' large
    versions)."""
    return random.Random(str(size)).randbytes(size)


def version_of(fid):
    """The file's version; the caller holds the lock."""
    if fid in STATE.files:
        return STATE.files[fid].get("version", 1)
    return STATE.versions.get(fid, 1)


def store(fid, body):
    """A new version of the file with these bytes."""
    with STATE.lock:
        STATE.contents[fid] = body
        if fid in STATE.files:
            STATE.files[fid]["version"] = STATE.files[fid].get("version", 1) + 1
        else:
            STATE.versions[fid] = STATE.versions.get(fid, 1) + 1


def content_of(fid):
    with STATE.lock:
        if fid in STATE.contents:
            return STATE.contents[fid], version_of(fid)
        meta = SERVICE_FILES.get(fid) or VAULT_ITEMS.get(fid) or STATE.files.get(fid)
        if meta is None:
            return None, 0
        return default_content(meta["name"]), version_of(fid)


def name_of(fid):
    with STATE.lock:
        meta = SERVICE_FILES.get(fid) or VAULT_ITEMS.get(fid) or STATE.files.get(fid)
        return meta["name"] if meta else "Document.docx"


def default_content(name):
    """A service document nobody wrote yet: a real office file of its kind."""
    kind = office_files.kind_of(name)
    return office_files.with_changes(office_files.office_file(kind, "stand-in content of " + name),
                                     "", name)


def file_for(handler, fid, route):
    """The file's bytes and version for a route, or None after answering its failure."""
    if (f := failure(route)):
        handler.send_json({"error": f[1]}, f[0])
        return None
    body, version = content_of(fid)
    if body is None:
        handler.send_json({"error": "not_found"}, 404)
        return None
    return body, version


def download(handler, fid):
    if (got := file_for(handler, fid, "download")):
        handler.send(200, got[0], "application/octet-stream",
                     [("x-wopi-itemversion", str(got[1]))])


def converted(handler, fid, fmt):
    """The file in another format: a real file of that format."""
    got = file_for(handler, fid, "convert")
    if not got:
        return
    body, version = got
    if fmt not in office_files.CONVERSIONS:
        handler.send_json({"error": "convert_failed"}, 422)
        return
    with STATE.lock:
        size = STATE.next_convert.pop(fid, None)
    if size is not None:
        out, ctype = incompressible(size), "application/octet-stream"
    else:
        out, ctype = office_files.converted(body, name_of(fid), fmt)
    handler.send(200, out, ctype, [("x-wopi-itemversion", str(version))])


def int_param(handler, query, key, default):
    """The query's integer, or None after answering 400."""
    try:
        return int(query.get(key, [default])[0])
    except ValueError:
        handler.send_json({"error": "bad " + key}, 400)
        return None


def control(handler, name, query):
    """The test hooks under "/__standin/"; False for a name that is none of them."""
    if name == "docs":
        handler.send_json(STATE.snapshot())
        return True
    if name == "docs-health":
        code = int_param(handler, query, "code", "200")
        if code is None:
            return True
        with STATE.lock:
            STATE.health = code
        handler.send_json({"health": code})
        return True
    if name == "docs-fail":
        route = query.get("route", [""])[0]
        status = int_param(handler, query, "status", "500")
        if status is None:
            return True
        with STATE.lock:
            STATE.fail[route] = (status, query.get("error", ["failed"])[0])
        handler.send_json({"route": route})
        return True
    if name == "docs-edit":
        # Another session's edit of the file.
        fid = query.get("id", [""])[0]
        size = query.get("size", [""])[0]
        body = incompressible(int(size)) if size.isdigit() else \
            query.get("text", [""])[0].encode()
        store(fid, body)
        handler.send_json({"id": fid})
        return True
    if name in ("docs-next-save", "docs-next-convert"):
        # The editor's next save of the file stores a large version, as a person's edit of a large
        # document does (docs-saves tells when); or its next conversion gives a large file.
        fid = query.get("id", [""])[0]
        size = int_param(handler, query, "size", "0")
        if size is None:
            return True
        with STATE.lock:
            (STATE.next_save if name == "docs-next-save" else STATE.next_convert)[fid] = size
        handler.send_json({"id": fid})
        return True
    if name == "docs-saves":
        with STATE.lock:
            handler.send_json(dict(STATE.saved_at))
        return True
    if name == "docs-editor":
        mode = query.get("mode", ["normal"])[0]
        if mode not in ("normal", "failed", "foreign"):
            handler.send_json({"error": "bad mode"}, 400)
            return True
        with STATE.lock:
            STATE.editor_mode = mode
        handler.send_json({"mode": mode})
        return True
    return False
