"""What writing a large version of a document back to its file costs: a signed-in quillmark edits a
local file on the stand-in's editor, and the person saves (Ctrl+S); the editor's save makes a
version of 10, 50 and 100 MiB. For each size it prints the longest the UI thread went without
answering (a _NET_WM_PING round trip to the document window, sent every 5 ms; also over 3 s
without a save just before, as the floor a busy machine sets), the seconds from the editor's save
(and from the key press) until the file on disk holds the version, and the peak resident memory
over the one before the save: of the program, of the processes below it (the web and network
processes) together and each alone, and all of them; and those peaks again for the editor's save
(until the stand-in has stored the version) and for the write-back that follows.

Needs a private session with its own network (the stand-in service takes port 443):
  tests/run-in-session.sh --wm --net -- python3 bench/gtk/bench_docs_save.py [BUILD_DIR]
BUILD_DIR defaults to build/; QM_BENCH_SIZES_MIB sets other sizes ("10,50,100"). On a busy machine
the ping waits for the scheduler as much as for the program: with QM_BENCH_PERF=1 (perf, and leave
to trace the scheduler) it also prints the UI thread's longest piece of work between two rests.
"""
import contextlib
import ctypes
import hashlib
import json
import os
import random
import select
import subprocess
import sys
import threading
import time
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]
BUILD = Path(sys.argv[1] if len(sys.argv) > 1 else SOURCE / "build").resolve()
os.environ.setdefault("QM_SOURCE_DIR", str(SOURCE))
os.environ.setdefault("QM_BUILD_DIR", str(BUILD))
os.environ.setdefault("QM_PROGRAM", str(BUILD / "src/app/quillmark"))
sys.path.insert(0, str(SOURCE / "tests/e2e"))
sys.path.insert(0, str(SOURCE / "bench/gtk"))

from bench_browser_memory import family, kib  # noqa: E402
from harness import HOME, PROGRAM, SERVICE, Program, Standin, wait_until, x_window_of  # noqa: E402
from office_fixtures import office_bytes  # noqa: E402
from wm_requests import _Event, _x  # noqa: E402

SIZES_MIB = [int(s) for s in os.environ.get("QM_BENCH_SIZES_MIB", "10,50,100").split(",")]
MIB = 1024 * 1024
LOADED = ("(function(){var c=document.getElementById('qm-cover');"
          "var f=document.querySelector('iframe[name^=\"qm-editor-\"]');"
          "return !!(c&&c.hidden&&f);})()")


class UiPing(threading.Thread):
    """Pings a window of the program as the window manager does and keeps the longest round trip:
    the program's UI thread answers, so a stall of it shows as a long one."""

    CLIENT_MESSAGE = 33
    SUBSTRUCTURE_NOTIFY = 1 << 19

    def __init__(self, window):
        super().__init__(daemon=True)
        self.x = _x
        for name, args in (("XSelectInput", [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]),
                           ("XPending", [ctypes.c_void_p]),
                           ("XNextEvent", [ctypes.c_void_p, ctypes.POINTER(_Event)]),
                           ("XConnectionNumber", [ctypes.c_void_p])):
            getattr(_x, name).argtypes = args
        self.dpy = self.x.XOpenDisplay(None)
        self.window = int(window)
        self.protocols = self.x.XInternAtom(self.dpy, b"WM_PROTOCOLS", 0)
        self.ping = self.x.XInternAtom(self.dpy, b"_NET_WM_PING", 0)
        self.root = self.x.XDefaultRootWindow(self.dpy)
        self.x.XSelectInput(self.dpy, self.root, self.SUBSTRUCTURE_NOTIFY)
        self.fd = self.x.XConnectionNumber(self.dpy)
        self.lock = threading.Lock()
        self.longest = 0.0
        self.running = True

    def reset(self):
        with self.lock:
            self.longest = 0.0

    def worst_ms(self):
        with self.lock:
            return round(self.longest * 1000, 1)

    def send(self, stamp):
        ev = _Event()
        cm = ev.xclient
        cm.type = self.CLIENT_MESSAGE
        cm.window = self.window
        cm.message_type = self.protocols
        cm.format = 32
        cm.data[0] = self.ping
        cm.data[1] = stamp
        cm.data[2] = self.window
        self.x.XSendEvent(self.dpy, self.window, 0, 0, ctypes.byref(ev))
        self.x.XFlush(self.dpy)

    def answered(self, stamp, until):
        ev = _Event()
        while time.monotonic() < until:
            while self.x.XPending(self.dpy):
                self.x.XNextEvent(self.dpy, ctypes.byref(ev))
                cm = ev.xclient
                if (cm.type == self.CLIENT_MESSAGE and cm.message_type == self.protocols
                        and cm.data[0] == self.ping and cm.data[1] == stamp):
                    return True
            select.select([self.fd], [], [], 0.05)
        return False

    def run(self):
        stamp = 1
        while self.running:
            sent = time.monotonic()
            self.send(stamp)
            ok = self.answered(stamp, sent + 120)
            took = time.monotonic() - sent
            with self.lock:
                self.longest = max(self.longest, took)
            if not ok:
                return
            stamp += 1
            time.sleep(0.005)


class BusyStretch:
    """The UI thread's longest piece of work without going to sleep, in processor time: perf's
    samples (one every 0.5 ms of its processor time) between two of its sleeps. A long one is the
    program's own stall, where a long ping alone may be the machine's (a thread that waits for a
    processor is not working)."""

    def __init__(self, pid, out):
        self.out = out
        self.proc = subprocess.Popen(
            ["perf", "record", "-q", "-F", "1999", "-e", "cpu-clock", "-e", "sched:sched_switch",
             "-t", str(pid), "-o", str(out)],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def longest_ms(self):
        self.proc.send_signal(2)
        self.proc.wait()
        lines = subprocess.run(["perf", "script", "-i", str(self.out), "-F", "time,event,trace"],
                               capture_output=True, text=True).stdout.splitlines()
        longest = samples = 0
        for line in lines:
            if "cpu-clock" in line:
                samples += 1
            elif "prev_state=S" in line or "prev_state=D" in line:
                longest, samples = max(longest, samples), 0
        return max(longest, samples) * 0.5


class PeakMemory(threading.Thread):
    """The resident memory of the program and of each process below it, sampled every 50 ms and
    kept with the time, so that a part of the save (the editor's, then the write-back) has its
    own peak."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid = pid
        self.family = family(pid)
        self.running = True
        self.samples = []  # (monotonic seconds, {pid: KiB})

    def sample(self):
        return {p: kib(p, "status", "VmRSS:") for p in self.family}

    def run(self):
        while self.running:
            self.samples.append((time.monotonic(), self.sample()))
            time.sleep(0.05)

    def peaks(self, before, start=0.0, end=float("inf")):
        """MiB over `before` at the peak, between start and end: the program's, the processes'
        below it together, and each of those alone (by name and pid)."""
        def rise(now, pids):
            return round(sum(now.get(p, 0) - before.get(p, 0) for p in pids) / 1024)

        below = [p for p in self.family if p != self.pid]
        taken = [s for t, s in self.samples if start <= t <= end] or [before]
        each = {f"{self.family[p]} {p}": max(rise(s, [p]) for s in taken) for p in below}
        return {"program": max(rise(s, [self.pid]) for s in taken),
                "web_processes": max(rise(s, below) for s in taken),
                "total": max(rise(s, self.family) for s in taken),
                "each": {k: v for k, v in sorted(each.items(), key=lambda kv: -kv[1]) if v}}


@contextlib.contextmanager
def signed_in():
    """(program, stand-in, folder): the program signed in to the stand-in, its documents edited
    on the service's editor; both stop afterwards."""
    folder = HOME / "Documents" / "bench"
    folder.mkdir(parents=True, exist_ok=True)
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
        yield app, standin, folder
    finally:
        app.stop()
        standin.stop()


def opened(app, standin, paths):
    """The stand-in's ids of these documents, opened in the program first: the stand-in's list
    of files carries their contents once they are large."""
    for path in paths:
        open_document(app, path)
    files = standin.control("docs")["files"]
    return [next(i for i, f in files.items() if f["name"] == path.name) for path in paths]


def each_size(name, once, key):
    """once(program, stand-in, path, id, bytes) for a document of each size, each printed as it
    comes and all of them under `key` at the end."""
    results = []
    with signed_in() as (app, standin, folder):
        paths = [folder / f"{name} {n}.docx" for n in range(len(SIZES_MIB))]
        for path, fid, size in zip(paths, opened(app, standin, paths), SIZES_MIB):
            results.append(once(app, standin, path, fid, size * MIB))
            print(json.dumps(results[-1]), flush=True)
    print(json.dumps({"load_average": os.getloadavg(), key: results}, indent=1))


def main():
    each_size("Large", save_once, "saves")


def incompressible_sha256(size):
    """The SHA-256 of the stand-in's `size` incompressible bytes."""
    return hashlib.sha256(random.Random(str(size)).randbytes(size)).hexdigest()


def open_document(app, path):
    path.write_bytes(office_bytes(f"the document {path.name}"))
    seen = {label for label in app.state() if label.startswith("doc-")}
    second = subprocess.run([str(PROGRAM), str(path)], timeout=120, capture_output=True)
    assert second.returncode == 0, second.stderr
    label = wait_until(lambda: sorted({l for l in app.state() if l.startswith("doc-")} - seen),
                       what=f"{path.name}'s window")[0]
    wait_until(lambda: app.eval(LOADED, label, timeout=30), timeout=300, what="the editor")


def landed_at(path, size):
    """When the file at `path` came to hold `size` bytes: it takes the new size only once whole
    (it is renamed into place). Its bytes are checked once the measuring is over, as hashing them
    here would load the machine just when the program finishes writing."""
    def on_disk():
        try:
            return time.monotonic() if path.stat().st_size == size else None
        except OSError:
            return None

    return wait_until(on_disk, timeout=300, step=0.02, what=f"{size} bytes on disk")


def rss_rises(before, pid, peaks):
    """The resident memory before and its rise at the peak, in MiB: of the program `pid`, of the
    processes below it, and of all of them."""
    below = sum(before.values()) - before[pid]
    return {"program_rss_mib": {"before": round(before[pid] / 1024), "rise": peaks["program"]},
            "web_processes_rss_mib": {"before": round(below / 1024),
                                      "rise": peaks["web_processes"]},
            "with_web_processes_rss_mib": {"before": round(sum(before.values()) / 1024),
                                           "rise": peaks["total"]}}


def save_once(app, standin, path, fid, size):
    want = incompressible_sha256(size)
    title = f"{path.name} \u2014 Quillmark Docs"
    window = x_window_of(title)
    # The editor's save makes the large version (made before, the page's own round of
    # write-backs would find it first, and the save would wait for a version that never comes).
    standin.control(f"docs-next-save?id={fid}&size={size}")
    time.sleep(1)
    ping = UiPing(window)
    ping.start()
    memory = PeakMemory(app.proc.pid)
    before = memory.sample()
    time.sleep(1)
    memory.start()
    # The key goes to the editor, as the person's does.
    subprocess.run(["xdotool", "windowactivate", "--sync", window], check=False)
    subprocess.run(["xdotool", "mousemove", "--window", window, "400", "300", "click", "1"],
                   check=False)
    time.sleep(0.3)
    # The longest gap without a save, as a floor: on a busy machine the UI thread waits anyway.
    ping.reset()
    time.sleep(3)
    idle_gap = ping.worst_ms()
    ping.reset()
    busy = BusyStretch(app.proc.pid, path.parent / "ui.perf") \
        if os.environ.get("QM_BENCH_PERF") else None
    start = time.monotonic()
    subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+s"], check=True)

    landed = landed_at(path, size)
    saved_at = standin.control("docs-saves")[fid]
    time.sleep(2)  # what follows the write (the answer, the title) is part of the save
    busiest = busy.longest_ms() if busy else None
    ping.running = memory.running = False
    memory.join()
    ping.join()
    assert hashlib.sha256(path.read_bytes()).hexdigest() == want, f"{path.name} holds other bytes"
    whole = memory.peaks(before)
    out = {"mib": size // MIB, "longest_ui_gap_ms": ping.worst_ms(), "idle_ui_gap_ms": idle_gap,
           "to_disk_s": round(landed - saved_at, 2), "key_to_disk_s": round(landed - start, 2),
           **({"ui_thread_longest_busy_ms": busiest} if busy else {}),
           **rss_rises(before, app.proc.pid, whole),
           # The stand-in's editor saves until it has stored the version; the write-back follows.
           "rise_mib_by_part": {"editor_save": memory.peaks(before, end=saved_at),
                                "write_back": memory.peaks(before, start=saved_at)},
           "load_average": os.getloadavg()}
    return out


if __name__ == "__main__":
    main()
