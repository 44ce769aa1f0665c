"""What exporting a large document to another format costs: a signed-in quillmark edits a local
file on the stand-in's editor, and the person saves it as a PDF (Save As); the service's
conversion gives a file of 10, 50 and 100 MiB. For each size it prints the seconds from the
dialog's Return until the file on disk holds the converted bytes, and the peak resident memory
over the one before the export: of the program, of the processes below it (the web and network
processes) together and each alone, and all of them. The written file is checked byte for byte
against what the stand-in converted.

Needs a private session with its own network (the stand-in service takes port 443):
  tests/run-in-session.sh --wm --net -- python3 bench/gtk/bench_docs_export.py [BUILD_DIR]
BUILD_DIR defaults to build/; QM_BENCH_SIZES_MIB sets other sizes ("10,50,100").
"""
import hashlib
import os
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from bench_docs_save import (MIB, PeakMemory, each_size, incompressible_sha256,  # noqa: E402
                             landed_at, rss_rises)
from harness import key_press, type_in_field, x_window_of  # noqa: E402


def main():
    each_size("Export", export_once, "exports")


def export_once(app, standin, path, fid, size):
    pdf = path.with_suffix(".pdf")
    standin.control(f"docs-next-convert?id={fid}&size={size}")
    window = x_window_of(f"{path.name} \u2014 Quillmark Docs")
    subprocess.run(["xdotool", "windowactivate", "--sync", window], check=False)
    subprocess.run(["xdotool", "mousemove", "--window", window, "400", "300", "click", "1"],
                   check=False)
    key_press("ctrl+shift+s")
    type_in_field(x_window_of("Save As"), pdf.name)
    memory = PeakMemory(app.proc.pid)
    before = memory.sample()
    memory.start()
    start = time.monotonic()
    key_press("Return")

    landed = landed_at(pdf, size)
    time.sleep(2)  # what follows the write (the answer, the notice) is part of the export
    memory.running = False
    memory.join()
    same = hashlib.sha256(pdf.read_bytes()).hexdigest() == incompressible_sha256(size)
    assert same, f"{pdf.name} holds other bytes than the stand-in converted"
    peaks = memory.peaks(before)
    return {"mib": size // MIB, "to_disk_s": round(landed - start, 2),
            **rss_rises(before, app.proc.pid, peaks), "rise_mib_each": peaks["each"],
            "load_average": os.getloadavg()}


if __name__ == "__main__":
    main()
