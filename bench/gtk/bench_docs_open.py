"""How long fifty documents take to open and what they cost: a signed-in quillmark is handed
fifty local office files by a second start; each links through the stand-in's local-link route
and loads the stand-in's editor in its own document window (the service route). Prints the
seconds from the second start until every window is open, every view is at the document page and
every page shows a loaded editor, how many network processes the engine ran meanwhile (more than
one: it restarted one), and the memory of the program and every process below it (PSS, USS and
RSS, as bench_browser_memory.py measures them) after the pages settled.

Needs a private session with its own network (the stand-in service takes port 443):
  tests/run-in-session.sh --wm --net -- python3 bench/gtk/bench_docs_open.py [BUILD_DIR]
BUILD_DIR defaults to build/; QM_BENCH_DOCUMENTS sets another number of documents.
QM_BENCH_ONE_AT_A_TIME=1 opens them one by one instead, a second start each, and prints how long
each took until its editor showed and the memory after the 1st, 10th and last: an open should
cost the same at the 50th as at the first.
"""
import json
import os
import subprocess
import sys
import time
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]
BUILD = Path(sys.argv[1] if len(sys.argv) > 1 else SOURCE / "build").resolve()
os.environ.setdefault("QM_SOURCE_DIR", str(SOURCE))
os.environ.setdefault("QM_BUILD_DIR", str(BUILD))
os.environ.setdefault("QM_PROGRAM", str(BUILD / "src/app/quillmark"))
os.environ.setdefault("QM_E2E_WATCHDOG", "1800")  # fifty windows on a busy machine take a while
sys.path.insert(0, str(SOURCE / "tests/e2e"))
sys.path.insert(0, str(SOURCE / "bench/gtk"))

from bench_browser_memory import measure  # noqa: E402
from harness import (HOME, PROGRAM, SERVICE, Program, Standin, processes_below,  # noqa: E402
                     screenshot, wait_until)

DOCUMENTS = int(os.environ.get("QM_BENCH_DOCUMENTS", "50"))
ONE_AT_A_TIME = os.environ.get("QM_BENCH_ONE_AT_A_TIME") == "1"
SETTLE_S = 8
DOC_PAGE = SERVICE + "/desktop/doc"
LOADED = ("(function(){var c=document.getElementById('qm-cover');"
          "var f=document.querySelector('iframe[name^=\"qm-editor-\"]');"
          "return !!(c&&c.hidden&&f);})()")


def main():
    folder = HOME / "Documents" / "bench"
    folder.mkdir(parents=True, exist_ok=True)
    kinds = ["docx", "xlsx", "pptx", "odt", "ods"]
    files = []
    for n in range(DOCUMENTS):
        f = folder / f"Bench {n:02}.{kinds[n % len(kinds)]}"
        f.write_bytes(b"PK\x03\x04 bench document %d " % n * 200)
        files.append(str(f))
    # The documents edit on the service route; without a choice made they would wait for the
    # offline pack's offer.
    settings = Path(os.environ["XDG_CONFIG_HOME"]) / "com.quillmark.desktop"
    settings.mkdir(parents=True, exist_ok=True)
    (settings / "docs-engine.json").write_text('{"mode":"server"}')
    standin = Standin()
    app = Program()
    try:
        app.wait_ready()
        app.wait_page(SERVICE + "/next/signin?next=%2Fhome")
        app.eval("document.getElementById('signin').click(); 0")
        app.wait_url(SERVICE + "/next/home")
        time.sleep(2)
        before = measure(app.proc.pid)
        if ONE_AT_A_TIME:
            one_at_a_time(app, files, before)
            return
        start = time.monotonic()
        second = subprocess.run([str(PROGRAM), *files], timeout=120, capture_output=True)
        assert second.returncode == 0, second.stderr

        network = set()

        def labels():
            # Watched all along: the engine may restart its network process meanwhile.
            network.update(pid for pid, name in processes_below(app.proc.pid).items()
                           if name == "WebKitNetworkPr")
            return [label for label in app.state() if label.startswith("doc-")]

        wait_until(lambda: len(labels()) == DOCUMENTS, timeout=600, step=0.5,
                   what="every window")
        windows_s = time.monotonic() - start
        print(f"{DOCUMENTS} windows after {windows_s:.1f} s", flush=True)
        # The window list says where each page is; a script per window asks only once there.
        def at_doc_page(w):
            return bool(w["views"]) and w["views"][0]["url"] == DOC_PAGE

        wait_until(lambda: labels() and all(at_doc_page(w) for label, w in app.state().items()
                                            if label.startswith("doc-")), timeout=900, step=0.5,
                   what="every document page")
        pages_s = time.monotonic() - start
        print(f"every document page after {pages_s:.1f} s", flush=True)
        pending = set(labels())
        end = time.monotonic() + 600
        # Every window asked at once, about once a second: a busy one does not hold up the rest.
        while pending and time.monotonic() < end:
            labels()
            answers = app.eval_many(LOADED, sorted(pending), timeout=10)
            pending -= {label for label, loaded in answers.items() if loaded}
            if pending:
                time.sleep(1)
        loaded_s = time.monotonic() - start
        for label in sorted(pending)[:3]:
            cover = app.eval("(function(){var c=document.getElementById('qm-cover');"
                             "return c?c.innerText:null;})()", label, timeout=20)
            print(f"{label} not loaded: {cover!r}", flush=True)
        time.sleep(SETTLE_S)
        screenshot("bench-docs-open")
        after = measure(app.proc.pid)
        print(json.dumps({"documents": DOCUMENTS, "windows_s": round(windows_s, 1),
                          "pages_s": round(pages_s, 1), "all_loaded_s": round(loaded_s, 1),
                          "loaded": DOCUMENTS - len(pending),
                          # More than one: the engine restarted its network process meanwhile.
                          "network_processes": len(network),
                          "signed_in": before,
                          "all_open": after}, indent=1))
    finally:
        app.stop()
        standin.stop()


def one_at_a_time(app, files, before):
    seen = set()
    opens = []
    memory = {}
    for n, f in enumerate(files, 1):
        start = time.monotonic()
        second = subprocess.run([str(PROGRAM), f], timeout=120, capture_output=True)
        assert second.returncode == 0, second.stderr

        def new_label():
            fresh = [label for label in app.state() if label.startswith("doc-")
                     and label not in seen]
            return fresh[0] if fresh else None

        label = wait_until(new_label, timeout=300, step=0.05, what=f"window {n}")
        seen.add(label)
        wait_until(lambda: app.eval(LOADED, label, timeout=30), timeout=300, step=0.05,
                   what=f"editor {n}")
        opens.append(time.monotonic() - start)
        print(f"document {n}: {opens[-1]:.2f} s", flush=True)
        if n in (1, 10, len(files)):
            memory[n] = measure(app.proc.pid)
    screenshot("bench-docs-one-at-a-time")
    first = opens[0]
    print(json.dumps({"documents": len(files), "open_s": [round(t, 2) for t in opens],
                      "first_s": round(first, 2),
                      "tenth_s": round(opens[min(9, len(opens) - 1)], 2),
                      "last_s": round(opens[-1], 2),
                      "last_over_first": round(opens[-1] / first, 2),
                      "signed_in": before, "after": memory}, indent=1))


if __name__ == "__main__":
    main()
