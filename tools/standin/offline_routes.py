"""The stand-in service's routes for documents edited offline: the WOPI file information and
contents of the office file store, the copy upload, the sign-in status, a stall of the contents
write for tests that kill the program half way, and a log of these requests."""

import hashlib
import json
import re
import secrets
import threading
import time

import docs_routes

MAX_CONTENTS_BYTES = 100 * 1024 * 1024
FILE_ID = re.compile(r"[0-9A-Za-z_-]{1,64}")


class OfflineState:
    def __init__(self):
        self.lock = threading.Lock()
        self.stall_after = None  # bytes of a contents write read before it stalls
        self.stall_release = threading.Event()
        self.requests = []  # {"method", "path", "headers", "body_sha256"}


STATE = OfflineState()


def stamp():
    return time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime()) + ".%06dZ" % (time.time_ns() // 1000 % 1000000)


def token_of(fid):
    return "tok-" + fid[:8]


def log(handler, path, body):
    with STATE.lock:
        STATE.requests.append({
            "method": handler.command,
            "path": path,
            "headers": {k.lower(): v for k, v in handler.headers.items()},
            "body_sha256": hashlib.sha256(body or b"").hexdigest(),
        })


def file_of(fid):
    """The stored file, with contents, or None."""
    with docs_routes.STATE.lock:
        return docs_routes.STATE.files.get(fid)


def read_exact(handler, length):
    chunks, left = [], length
    while left > 0:
        chunk = handler.rfile.read(min(left, 1 << 20))
        if not chunk:
            return None
        chunks.append(chunk)
        left -= len(chunk)
    return b"".join(chunks)


def contents(handler, fid, query):
    try:
        length = int(handler.headers.get("Content-Length") or 0)
    except ValueError:
        length = -1
    if not 0 <= length <= MAX_CONTENTS_BYTES:
        handler.close_connection = True
        handler.send_json({"error": "bad length"}, 413)
        return
    with STATE.lock:
        stall = STATE.stall_after
    if stall is not None and stall < length:
        read_exact(handler, stall)
        log(handler, handler.path.split("?")[0], None)
        STATE.stall_release.wait()
        handler.close_connection = True
        return
    body = read_exact(handler, length)
    log(handler, handler.path.split("?")[0], body)
    meta = file_of(fid)
    if body is None:
        handler.close_connection = True
        return
    if meta is None or query.get("access_token", [""])[0] != token_of(fid):
        handler.send_json({"error": "unauthorized"}, 401)
        return
    if handler.headers.get("X-WOPI-Override") != "PUT":
        handler.send_json({"error": "bad override"}, 400)
        return
    stamp_sent = handler.headers.get("X-COOL-WOPI-Timestamp")
    with docs_routes.STATE.lock:
        if stamp_sent is not None and stamp_sent != meta.get("modified", ""):
            conflict = True
        else:
            conflict = False
            meta["contents"] = body
            meta["sha256"] = hashlib.sha256(body).hexdigest()
            meta["size"] = len(body)
            meta["version"] = int(meta.get("version", 1)) + 1
            meta["modified"] = stamp()
        version = meta.get("version", 1)
    if conflict:
        handler.send_json({"COOLStatusCode": 1010}, 409)
        return
    handler.send(200, json.dumps({"LastModifiedTime": meta["modified"]}), "application/json",
                 headers=[("X-WOPI-ItemVersion", str(version))])


def handle(handler, method, path, query):
    """Answers an offline route; False when the path is none of them."""
    if path == "/v1/docs-ai/status" and method == "GET":
        # The sync pass's probe: logged here, answered by the assistant's routes.
        log(handler, path, None)
        return False
    if path == "/v1/office/files" and method == "PUT":
        body = handler.read_body(limit=MAX_CONTENTS_BYTES)
        log(handler, path, body)
        if not handler.session():
            handler.send_json({"error": "unauthorized"}, 401)
            return True
        if body is None:
            handler.send_json({"error": "bad_request"}, 400)
            return True
        name = query.get("name", [""])[0]
        fid = secrets.token_hex(16)
        ext = name.rsplit(".", 1)[-1].lower() if "." in name else ""
        with docs_routes.STATE.lock:
            docs_routes.STATE.files[fid] = {"name": name, "ext": ext, "contents": body,
                                            "sha256": hashlib.sha256(body).hexdigest(),
                                            "size": len(body), "version": 1, "modified": stamp()}
        handler.send_json({"id": fid, "version": 1})
        return True
    m = re.fullmatch(r"/v1/office/files/([^/]+)/download", path)
    if m and method == "GET":
        meta = file_of(m.group(1))
        # A file of the document windows' own store is theirs to answer.
        if meta is None or "contents" not in meta:
            return None
        log(handler, path, None)
        if not handler.session():
            handler.send_json({"error": "unauthorized"}, 401)
        else:
            handler.send(200, meta["contents"], "application/octet-stream",
                         headers=[("X-WOPI-ItemVersion", str(meta.get("version", 1)))])
        return True
    m = re.fullmatch(r"/wopi/files/([^/]+)(/contents)?", path)
    if not m:
        return False
    fid = m.group(1)
    if m.group(2) and method == "POST":
        contents(handler, fid, query)
        return True
    log(handler, path, None)
    meta = file_of(fid)
    if meta is None or query.get("access_token", [""])[0] != token_of(fid):
        handler.send_json({"error": "unauthorized"}, 401)
        return True
    handler.send_json({"BaseFileName": meta.get("name", ""), "Size": meta.get("size", 0),
                       "Version": str(meta.get("version", 1)),
                       "LastModifiedTime": meta.get("modified", "")})
    return True


def control(handler, name, query):
    """The test hooks under "/__standin/"; False for a name that is none of them."""
    if name == "docs-plant":
        # A file of the office store with these bytes: id, name and version from the query.
        fid = query.get("id", [""])[0]
        if not FILE_ID.fullmatch(fid):
            handler.send_json({"error": "bad id"}, 400)
            return True
        body = handler.read_body(limit=MAX_CONTENTS_BYTES) or b""
        name = query.get("name", ["Document.docx"])[0]
        version = docs_routes.int_param(handler, query, "version", "1")
        if version is None:
            return True
        with docs_routes.STATE.lock:
            docs_routes.STATE.files[fid] = {
                "name": name, "ext": name.rsplit(".", 1)[-1].lower() if "." in name else "",
                "contents": body, "sha256": hashlib.sha256(body).hexdigest(), "size": len(body),
                "version": version, "modified": stamp()}
        handler.send_json({"id": fid, "version": version})
        return True
    if name == "docs-stall":
        # after=N: a contents write stalls after N bytes; after=-1 clears it and lets go.
        after = docs_routes.int_param(handler, query, "after", "-1")
        if after is None:
            return True
        with STATE.lock:
            if after < 0:
                STATE.stall_after = None
                STATE.stall_release.set()
            else:
                STATE.stall_after = after
                STATE.stall_release = threading.Event()
        handler.send_json({"after": after})
        return True
    if name == "docs-requests":
        with STATE.lock:
            handler.send_json(STATE.requests)
        return True
    return False
