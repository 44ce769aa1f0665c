"""The stand-in service's offline editing pack: a signed manifest and its files under
/desktop/files/engine/<version>, and the test hooks that change how they are served."""

import base64
import hashlib
import json
import random
import re
import subprocess
import tempfile
import threading
import time
from pathlib import Path

BASE = "/desktop/files/engine/"
PACK_VERSION = "26.04.4.2.1-1"
PLATFORM = "linux-x86_64"
# A held request is let go after this long at the latest.
STALL_LIMIT_S = 600
CHUNK = 64 * 1024


def sign(manifest, key, legacy):
    """Base64 of the minisign signature file of the manifest bytes."""
    with tempfile.TemporaryDirectory() as tmp:
        message = Path(tmp) / "manifest.json"
        message.write_bytes(manifest)
        command = ["minisign", "-S", "-s", key, "-m", str(message), "-x", str(message) + ".sig"]
        if legacy:
            command.insert(2, "-l")
        subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True, timeout=30)
        return base64.b64encode((Path(tmp) / "manifest.json.sig").read_bytes()).decode("ascii")


def default_files():
    """Three small files, the same on every start."""
    return {name: (name + " of the stand-in pack\n").encode("ascii") * 64
            for name in ("vmlinux", "initrd.gz", "rootfs.img")}


def make_pack(body, key):
    """A pack from {"files": {name: base64}} or {"sizes": {name: n}, "seed": s}, with
    "version", "platform", "legacy", and "manifest" or "signature" texts that replace the made
    ones."""
    if "sizes" in body:
        seed = int(body.get("seed", 1))
        files = {str(n): random.Random(f"{seed}:{n}").randbytes(int(size))
                 for n, size in body["sizes"].items()}
    elif "files" in body:
        files = {str(n): base64.b64decode(b, validate=True) for n, b in body["files"].items()}
    else:
        files = default_files()
    if "manifest" in body:
        manifest = str(body["manifest"]).encode("utf-8")
    else:
        entries = [{"name": n, "size": len(b), "sha256": hashlib.sha256(b).hexdigest()}
                   for n, b in files.items()]
        manifest = json.dumps({"version": str(body.get("version", PACK_VERSION)),
                               "platforms": {str(body.get("platform", PLATFORM)):
                                             {"files": entries}}}).encode("utf-8")
    signature = body.get("signature")
    if signature is None:
        signature = sign(manifest, key, bool(body.get("legacy")))
    return {"version": PACK_VERSION, "manifest": manifest, "signature": str(signature),
            "files": files}


class PackState:
    def __init__(self):
        self.lock = threading.Lock()
        self.key = ""
        self.pack = None  # made on first use, so that the service starts without signing
        self.status = None  # an answer status for every pack request
        self.stall = None  # {"path": suffix, "after": bytes, -1 before the head}
        self.cut = None  # {"path": suffix, "after": bytes}: the connection ends there
        self.ignore_range = False
        self.requests = []  # {"path", "range"} of every pack request

    def published(self):
        with self.lock:
            if self.pack is None:
                self.pack = make_pack({}, self.key)
            return self.pack


STATE = PackState()


def matches(rule, path):
    return rule is not None and path.endswith(rule["path"])


def hold(handler, path):
    """Waits while a stall for the path is set; True when the connection should then end."""
    started = time.monotonic()
    while True:
        with STATE.lock:
            held = matches(STATE.stall, path)
        if not held:
            return False
        if time.monotonic() - started > STALL_LIMIT_S:
            handler.close_connection = True
            return True
        time.sleep(0.05)


def handle(handler, method, path, query):
    """Answers a pack route; False when the path is none of them."""
    if not path.startswith(BASE):
        return False
    rest = path[len(BASE):]
    with STATE.lock:
        STATE.requests.append({"path": path, "range": handler.headers.get("Range")})
        status = STATE.status
        stall = dict(STATE.stall) if matches(STATE.stall, path) else None
        cut = dict(STATE.cut) if matches(STATE.cut, path) else None
        ignore_range = STATE.ignore_range
    if stall and stall["after"] < 0 and hold(handler, path):
        return True
    if status is not None:
        handler.send(status, "pack unavailable", "text/plain")
        return True
    pack = STATE.published()
    version, _, name = rest.partition("/")
    if version != pack["version"]:
        handler.send(404, "no such pack", "text/plain")
        return True
    if name == "manifest.json":
        body = pack["manifest"]
    elif name == "manifest.json.sig":
        body = pack["signature"].encode("ascii")
    else:
        platform, _, file = name.partition("/")
        if platform != PLATFORM or file not in pack["files"]:
            handler.send(404, "no such file", "text/plain")
            return True
        body = pack["files"][file]
    size = len(body)
    start = 0
    ranged = re.fullmatch(r"bytes=(\d+)-", handler.headers.get("Range") or "")
    if ranged and not ignore_range:
        start = int(ranged.group(1))
        if start >= size:
            handler.send(416, "", "text/plain", [("Content-Range", f"bytes */{size}")])
            return True
        handler.send_response(206)
        handler.send_header("Content-Range", f"bytes {start}-{size - 1}/{size}")
    else:
        handler.send_response(200)
    handler.send_header("Content-Type", "application/octet-stream")
    handler.send_header("Content-Length", str(size - start))
    handler.send_header("Cache-Control", "no-store")
    handler.end_headers()
    if method == "HEAD":
        return True
    limit = size
    if stall and stall["after"] >= 0:
        limit = min(size, start + stall["after"])
    if cut:
        limit = min(limit, start + cut["after"])
    pos = start
    try:
        while pos < limit:
            n = min(CHUNK, limit - pos)
            handler.wfile.write(body[pos:pos + n])
            pos += n
        handler.wfile.flush()
        if stall and stall["after"] >= 0 and pos < size:
            hold(handler, path)
            handler.close_connection = True
            return True
        if pos < size:
            handler.close_connection = True
            return True
    except (BrokenPipeError, ConnectionResetError):
        handler.close_connection = True
    return True


def rule(query):
    suffix = query.get("path", [""])[0]
    try:
        after = int(query.get("after", ["-1"])[0])
    except ValueError:
        return None
    return {"path": suffix, "after": after} if suffix else None


def control(handler, name, query):
    """The test hooks under "/__standin/"; False for a name that is none of them."""
    if name == "engine-pack" and handler.command == "POST":
        try:
            body = json.loads(handler.read_body(1024 * 1024 * 64) or b"{}")
            pack = make_pack(body, STATE.key)
        except (ValueError, KeyError, TypeError, OSError, subprocess.SubprocessError) as e:
            handler.send_json({"error": f"bad pack: {e}"}, 400)
            return True
        with STATE.lock:
            STATE.pack = pack
        handler.send_json({"manifest": pack["manifest"].decode("utf-8", "replace")})
        return True
    if name == "engine-status":
        code = query.get("code", [""])[0]
        with STATE.lock:
            STATE.status = int(code) if code.isdigit() and int(code) > 0 else None
    elif name == "engine-stall":
        with STATE.lock:
            STATE.stall = rule(query)
    elif name == "engine-cut":
        with STATE.lock:
            STATE.cut = rule(query)
    elif name == "engine-ignore-range":
        with STATE.lock:
            STATE.ignore_range = query.get("on", ["1"])[0] == "1"
    elif name == "engine-requests":
        with STATE.lock:
            handler.send_json(list(STATE.requests))
        return True
    elif name == "engine-reset":
        with STATE.lock:
            STATE.pack = None
            STATE.status = None
            STATE.stall = None
            STATE.cut = None
            STATE.ignore_range = False
            STATE.requests = []
    else:
        return False
    handler.send_json({"ok": True})
    return True
