"""Ten pages in ten tabs, the real quillmark beside GNOME Web (epiphany, on the same engine), one
start of each per round in the same private session:
  memory     PSS of the program's process tree once the ten pages are loaded and idle (as
             bench_browser_memory.py measures it), and the process count;
  first paint  from the program's start to the first frame of the tab in front (site 1; GNOME
             Web is given it last, so it is its front tab), and to that page's request (what
             comes before the page starts loading);
  new tab    from a click on a link with target=_blank in the front tab to the first frame of
             the page it opens in a new tab in front.
The pages report their frames themselves: two animation frames after the document starts, a
request to their own server, which notes the time. GNOME Web starts with a fresh profile folder
of its own each round, its question about the default browser turned off.

Needs a private session with its own network (the stand-in service takes port 443) and a
keyring, as a desktop has: without one no sign-in marker is kept, and every start at login waits
for a pass that asks the service before the browser opens:
  tests/run-in-session.sh --wm --net --keyring -- \
    python3 bench/gtk/bench_browser_peer.py [BUILD_DIR] [ROUNDS]
BUILD_DIR defaults to build/, ROUNDS to 1. Prints the figures of each start, then the medians and
the ratios (ours / GNOME Web) as JSON; screenshots land in BUILD_DIR/tests/e2e/screenshots/.
"""
import http.server
import json
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]
BUILD = Path(sys.argv[1] if len(sys.argv) > 1 else SOURCE / "build").resolve()
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 1
os.environ.setdefault("QM_SOURCE_DIR", str(SOURCE))
os.environ.setdefault("QM_BUILD_DIR", str(BUILD))
os.environ.setdefault("QM_PROGRAM", str(BUILD / "src/app/quillmark"))
sys.path.insert(0, str(SOURCE / "tests/e2e"))
sys.path.insert(0, str(SOURCE / "bench/gtk"))

from bench_browser_memory import BROWSER, SETTLE_S, TABS, family, measure, page  # noqa: E402
from harness import SESSION, Program, Standin, screenshot, sign_in_first, wait_until  # noqa: E402

PEER = shutil.which("epiphany") or "/usr/bin/epiphany"
FIGURES = ("first_request_s", "first_paint_s", "new_tab_s", "pss_mib", "processes")
LINK_HEIGHT = 400  # the link to the new tab's site fills the top of every page
# Two frames after the document starts: the first has been drawn.
BEACON = ("<script>requestAnimationFrame(function(){requestAnimationFrame(function(){"
          "fetch('/painted')})});addEventListener('load',function(){fetch('/loaded')})</script>")


class Sites:
    """TABS local sites and one more for the new tab, each on an address of its own, noting when
    each page asked for what."""

    def __init__(self):
        self.lock = threading.Lock()
        self.seen = []  # (monotonic time, site, path)
        self.servers = []
        for n in range(1, TABS + 2):
            server = http.server.ThreadingHTTPServer((f"127.0.0.{10 + n}", 0), self.handler(n))
            threading.Thread(target=server.serve_forever, daemon=True).start()
            self.servers.append(server)
        self.urls = [f"http://127.0.0.{10 + n}:{s.server_port}/"
                     for n, s in enumerate(self.servers, 1)]
        link = (f"<a href='{self.urls[-1]}' target=_blank style='display:block;"
                f"height:{LINK_HEIGHT}px;background:#dde'>Open the next site</a>")
        self.bodies = [page(n).replace(b"<body>", f"<body>{link}".encode())
                       .replace(b"</body>", BEACON.encode() + b"</body>")
                       for n in range(1, TABS + 2)]

    def handler(self, n):
        sites = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                with sites.lock:
                    sites.seen.append((time.monotonic(), n, self.path))
                body = sites.bodies[n - 1] if self.path == "/" else b""
                self.send_response(200 if body else 204)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        return Handler

    def forget(self):
        with self.lock:
            self.seen.clear()

    def first(self, site, path, after=0.0):
        with self.lock:
            return next((t for t, n, p in self.seen if n == site and p == path and t >= after),
                        None)

    def loaded(self, sites):
        return all(self.first(n, "/loaded") for n in sites)

    def stop(self):
        for s in self.servers:
            s.shutdown()


def round_result(sites, started, painted, new_tab, memory):
    """One program's figures of a round, times from its start."""
    return {"first_request_s": round(sites.first(1, "/") - started, 3),
            "first_paint_s": round(painted - started, 3), "new_tab_s": round(new_tab, 3),
            "pss_mib": memory["pss_mib"], "processes": memory["processes"],
            "by_name": memory["by_name"]}


def x_window(pid_tree, name):
    """The visible top-level X window of a process of the tree whose title holds `name`."""
    for pid in pid_tree:
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name",
                              name], capture_output=True, text=True).stdout.split()
        if out:
            return out[0]
    return None


def open_new_tab(sites, root):
    """Clicks the link at the top of the front tab; the seconds to the first frame of the page
    it opens."""
    win = wait_until(lambda: x_window(family(root), "Site"), what="the browser window")
    geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", win],
                              capture_output=True, text=True).stdout
    width = int(dict(line.split("=") for line in geometry.split())["WIDTH"])
    clicked = time.monotonic()
    # Below either program's tool bars, inside the link.
    subprocess.run(["xdotool", "mousemove", "--window", win, str(width // 2),
                    str(LINK_HEIGHT - 100), "click", "1"], check=True, timeout=30)
    painted = wait_until(lambda: sites.first(TABS + 1, "/painted", clicked), timeout=60,
                         what="the new tab's first frame")
    return painted - clicked


def ours(sites, round_n):
    tabs = [{"url": u, "pinned": False} for u in sites.urls[:TABS]]
    (BROWSER / "session.json").write_text(json.dumps(
        {"saved": 1, "windows": [{"n": 1, "active": 0, "tabs": tabs}]}))
    sites.forget()
    started = time.monotonic()
    app = Program("--autostart")
    try:
        painted = wait_until(lambda: sites.first(1, "/painted"), timeout=120,
                             what="site 1's first frame")
        wait_until(lambda: sites.loaded(range(1, TABS + 1)), timeout=120, what="all ten pages")
        wait_until(lambda: app.eval("document.readyState", "main") == "complete", timeout=120,
                   what="the main window's page")
        time.sleep(SETTLE_S)
        screenshot(f"bench-browser-peer-ours-{round_n}")
        print(f"== quillmark, round {round_n}", flush=True)
        memory = measure(app.proc.pid)
        new_tab = open_new_tab(sites, app.proc.pid)
        screenshot(f"bench-browser-peer-ours-{round_n}-new-tab")
        return round_result(sites, started, painted, new_tab, memory)
    finally:
        app.stop()


def peer(sites, round_n):
    profile = SESSION / f"epiphany-{round_n}"
    settings = SESSION / f"epiphany-{round_n}-settings"
    (settings / "glib-2.0/settings").mkdir(parents=True)
    (settings / "glib-2.0/settings/keyfile").write_text(
        "[org/gnome/epiphany]\nask-for-default=false\n")
    env = dict(os.environ, GSETTINGS_BACKEND="keyfile", XDG_CONFIG_HOME=str(settings))
    # The last page given is the tab in front.
    urls = sites.urls[1:TABS] + sites.urls[:1]
    sites.forget()
    log = open(SESSION / f"epiphany-{round_n}.log", "w")
    started = time.monotonic()
    proc = subprocess.Popen([PEER, "--profile", str(profile), *urls], env=env, stdout=log,
                            stderr=subprocess.STDOUT)
    try:
        painted = wait_until(lambda: sites.first(1, "/painted"), timeout=120,
                             what="site 1's first frame")
        wait_until(lambda: sites.loaded(range(1, TABS + 1)), timeout=120, what="all ten pages")
        time.sleep(SETTLE_S)
        screenshot(f"bench-browser-peer-epiphany-{round_n}")
        print(f"== GNOME Web, round {round_n}", flush=True)
        memory = measure(proc.pid)
        new_tab = open_new_tab(sites, proc.pid)
        screenshot(f"bench-browser-peer-epiphany-{round_n}-new-tab")
        return round_result(sites, started, painted, new_tab, memory)
    finally:
        below = family(proc.pid)
        proc.terminate()
        try:
            proc.wait(20)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        log.close()
        # Its engine processes end once their parent is gone.
        wait_until(lambda: not any(Path(f"/proc/{pid}").exists() for pid in below), timeout=60,
                   what="GNOME Web's processes ending")


def main():
    sites = Sites()
    BROWSER.mkdir(parents=True, exist_ok=True)
    (BROWSER / "settings.json").write_text(json.dumps({"open_at_login": True}))
    standin = Standin()
    runs = {"quillmark": [], "epiphany": []}
    try:
        # A start at login opens the browser only for a user signed in.
        sign_in_first()
        for n in range(1, ROUNDS + 1):
            runs["quillmark"].append(ours(sites, n))
            runs["epiphany"].append(peer(sites, n))
            print(json.dumps({k: {f: v[-1][f] for f in FIGURES} for k, v in runs.items()}),
                  flush=True)
    finally:
        standin.stop()
        sites.stop()
    medians = {k: {f: statistics.median(r[f] for r in v) for f in FIGURES}
               for k, v in runs.items()}
    ratios = {f: round(medians["quillmark"][f] / medians["epiphany"][f], 2)
              for f in medians["quillmark"]}
    print(json.dumps({"runs": runs, "medians": medians, "ratios": ratios}, indent=1))


if __name__ == "__main__":
    main()
