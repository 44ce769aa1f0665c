"""The offline folder of an end-to-end session: the key file the tests plant, the program's own
offline copy of a service document, and the sealing tool that reads its files and plants an edit
of that copy."""
import json
import os
import subprocess
import time
from pathlib import Path

from harness import BUILD, Program, sign_in, wait_until

FILE_ID = "00112233445566778899aabbccddeeff"
TOOL = BUILD / "tools/offline-tool/qm_offline_tool"
OFFLINE = Path(os.environ["XDG_DATA_HOME"]) / "com.quillmark.desktop" / "offline"
KEY_FILE = Path(os.environ["QM_SESSION_ROOT"]) / "offline-key.txt"
# A pass every 200 ms, and half a second after one that reached the service.
FAST = {"QM_OFFLINE_PASS_MS": "200", "QM_OFFLINE_RETRY_MS": "500"}


def tool(mode, data):
    run = subprocess.run([str(TOOL), mode, str(KEY_FILE)], input=data, capture_output=True,
                         timeout=60)
    if run.returncode != 0:
        raise AssertionError(f"qm_offline_tool {mode}: {run.stderr!r}")
    return run.stdout


def queue():
    return json.loads(tool("open", (OFFLINE / "outbox.bin").read_bytes()))


def copy_made_by_the_program(service_bytes, version):
    """Opens the service document FILE_ID ("Plan.docx") in a program signed in, and waits until
    the program has made its offline copy: the cache index names `version` and the cache file
    opens to the service's bytes. The program then quits. Answers the cache file."""
    cache = OFFLINE / "cloud" / f"{FILE_ID}.qmcache"

    def made():
        try:
            entry = queue()["cloud"].get(FILE_ID)
            return entry and entry["version"] == version and \
                tool("open", cache.read_bytes()) == service_bytes
        except (OSError, AssertionError, ValueError):
            return False

    app = Program()
    try:
        app.wait_ready()
        sign_in(app)
        app.invoke("open_document", {"kind": "office", "id": FILE_ID, "name": "Plan.docx"})
        wait_until(made, what="the program's offline copy of Plan.docx")
    finally:
        app.stop()
    return cache


def plant_edit(doc):
    """An edit of the program's copy of FILE_ID made offline: the copy's bytes become `doc` and its
    upload is queued on the copy's version, as the write-back of such an edit leaves them. Made
    by hand: the program makes one only by editing the copy on the local engine while the service
    is away, which the sync and the conflict tests need not go through. Answers the cache file."""
    outbox = queue()
    entry = outbox["cloud"][FILE_ID]
    outbox["items"].append({"kind": "upload", "file_id": FILE_ID, "name": entry["name"],
                            "base_version": entry["version"],
                            "queued_ms": int(time.time() * 1000), "conflict": False})
    (OFFLINE / "outbox.bin").write_bytes(tool("seal", json.dumps(outbox).encode()))
    cache = OFFLINE / "cloud" / f"{FILE_ID}.qmcache"
    cache.write_bytes(tool("seal", doc))
    return cache
