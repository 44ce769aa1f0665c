"""The offline folder of an end-to-end session: the key file the tests plant, and the sealing tool
that plants and reads its files."""
import json
import os
import subprocess
import time
from pathlib import Path

from harness import BUILD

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


def plant_upload(doc, base_version="3"):
    """An edit of Plan.docx made offline on `base_version`: its sealed copy, indexed at that
    version, and its queued upload. Answers the cache file."""
    now = int(time.time() * 1000)
    outbox = {"items": [{"kind": "upload", "file_id": FILE_ID, "name": "Plan.docx",
                         "base_version": base_version, "queued_ms": now, "conflict": False}],
              "cloud": {FILE_ID: {"name": "Plan.docx", "version": base_version,
                                  "cached_ms": now}}}
    (OFFLINE / "cloud").mkdir(parents=True, exist_ok=True)
    (OFFLINE / "outbox.bin").write_bytes(tool("seal", json.dumps(outbox).encode()))
    cache = OFFLINE / "cloud" / f"{FILE_ID}.qmcache"
    cache.write_bytes(tool("seal", doc))
    return cache
