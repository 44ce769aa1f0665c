"""What the shell tests add to harness.py: the test tray host, the notification
stand-in's record and its clicks, the X clipboard and the keyring as other programs see them."""
import json
import os
import select
import subprocess
import sys
import time
from pathlib import Path

from harness import SESSION, SLOW, key_press, read_lines, wait_until  # noqa: F401 (key_press: the shell tests')

SNI_WATCHER = os.environ["QM_SNI_WATCHER"]
KEY_GRABBER = os.environ["QM_KEY_GRABBER"]
NOTICES = SESSION / "notices.jsonl"


class Child:
    """A helper program that prints one line once it is ready, and maybe more later."""

    def __init__(self, *argv, ready):
        self.proc = subprocess.Popen(list(argv), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     bufsize=0)
        self.pending = b""
        first = self.next_line(30)
        if first != ready:
            self.stop()
            raise AssertionError(f"{argv[0]} did not start: {first!r}")

    def next_line(self, timeout=SLOW):
        """The next line printed, or None when none came in time."""
        end = time.monotonic() + timeout
        while b"\n" not in self.pending:
            left = end - time.monotonic()
            if left <= 0 or not select.select([self.proc.stdout], [], [], left)[0]:
                return None
            chunk = os.read(self.proc.stdout.fileno(), 4096)
            if not chunk:
                return None
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        return line.decode().strip()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(10)
        self.proc.stdout.close()


def tray_host():
    """tools/sni-watcher owning the watcher name; start it before the program."""
    return Child(SNI_WATCHER, "serve", ready="ready")


def watcher(*args, check=True):
    run = subprocess.run([SNI_WATCHER, *args, "--wait", "30"], capture_output=True, text=True,
                         timeout=60)
    if check and run.returncode != 0:
        raise AssertionError(f"sni-watcher {' '.join(args)}: {run.stdout}{run.stderr}")
    return run


def tray_dump():
    return json.loads(watcher("dump").stdout)


def describe(node):
    """One entry of the live menu as a person reads it."""
    p = node["properties"]
    if p.get("type") == "separator":
        return "---"
    text = p.get("label", "")
    if not p.get("enabled", True):
        text += " [disabled]"
    if "toggle-type" in p:
        text += " [x]" if p.get("toggle-state", 0) == 1 else " [ ]"
    if p.get("children-display") == "submenu":
        text += " >"
    return text


def tray_menu():
    return [describe(child) for child in tray_dump()["menu"]["layout"]["children"]]


def notices(summary=None):
    out = []
    for line in read_lines(NOTICES):
        try:
            n = json.loads(line)
        except ValueError:
            continue  # a line being written
        if summary is None or n["summary"] == summary:
            out.append(n)
    return out


def wait_notice(summary, after=0):
    """The first notice with this title among those recorded after the first `after`."""
    return wait_until(lambda: next((n for n in notices()[after:] if n["summary"] == summary),
                                   None), what=f"notice {summary!r} (have {notices()[after:]})")


def click_notice(ident):
    """The person clicks the notice, as the stand-in notification server reports it."""
    subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.Notifications",
                    "--object-path", "/org/freedesktop/Notifications", "--method",
                    "com.quillmark.NotifyStandIn.Click", str(ident)],
                   check=True, capture_output=True, timeout=30)


def clipboard_text():
    run = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True,
                         text=True, timeout=30)
    return run.stdout if run.returncode == 0 else None


def keyring_lookup(key):
    """The program's entry as another client of the secret service reads it, or None."""
    run = subprocess.run(["secret-tool", "lookup", "service", "com.quillmark.desktop", "account",
                          key], capture_output=True, text=True, timeout=30)
    return run.stdout if run.returncode == 0 else None


def keyring_store(key, value):
    subprocess.run(["secret-tool", "store", "--label", key, "service", "com.quillmark.desktop",
                    "account", key], input=value, text=True, check=True, timeout=30)


def x_windows(title):
    run = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                         capture_output=True, text=True)
    return run.stdout.split()


def window_icon(win):
    """The first image of an X window's _NET_WM_ICON as xprop reads it: (width, height, ARGB
    pixels row by row), or None while it has none."""
    out = subprocess.run(["xprop", "-id", win, "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON"],
                         capture_output=True, text=True).stdout
    if " = " not in out:
        return None
    values = [int(v) for v in out.split(" = ", 1)[1].split(",")]
    if len(values) < 2 or len(values) < 2 + values[0] * values[1]:
        return None
    return values[0], values[1], values[2:2 + values[0] * values[1]]


def png_argb(path):
    """A PNG file's pixels as ARGB values, row by row."""
    raw = subprocess.run(["convert", str(path), "-depth", "8", "rgba:-"], capture_output=True,
                         check=True, timeout=60).stdout
    return [(raw[i + 3] << 24) | (raw[i] << 16) | (raw[i + 1] << 8) | raw[i + 2]
            for i in range(0, len(raw), 4)]


def session_file(name):
    return Path(SESSION) / name


def window_manager_running():
    return "_NET_ACTIVE_WINDOW" in subprocess.run(
        ["xprop", "-root", "_NET_SUPPORTED"], capture_output=True, text=True, timeout=10).stdout


def window_manager_processes():
    """The window managers this session started (tests/run-in-session.sh and the start below
    record their pids), with their state; "gone" for one that has ended."""
    found = []
    for pid in read_lines(SESSION / "openbox.pids"):
        try:
            state = Path(f"/proc/{pid}/stat").read_text().split(") ")[1].split()[0]
        except OSError:
            state = "gone"
        found.append(f"{pid} {state}")
    return found


def wait_for_window_manager():
    """The tests need a window manager to focus, close and minimise windows. On a loaded machine
    the session's one is sometimes not there when the script starts; then one more is started,
    as the session starts it, and it is left to end with the display."""
    try:
        wait_until(window_manager_running, timeout=15, what="the window manager")
        return
    except AssertionError:
        pass
    sys.stderr.write(f"no window manager after 15 s (this session's openbox: "
                     f"{window_manager_processes()}); starting one\n")
    wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                          stderr=open(SESSION / "openbox.log", "w"),
                          env=dict(os.environ, XDG_CONFIG_DIRS="/etc/xdg",
                                   XDG_DATA_DIRS="/usr/share"))
    with open(SESSION / "openbox.pids", "a") as pids:
        pids.write(f"{wm.pid}\n")
    wait_until(window_manager_running, what="the window manager")
