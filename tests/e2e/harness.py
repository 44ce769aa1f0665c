"""Drives the real quillmark program in a private desktop session (tests/run-in-session.sh).

The program is watched through its test report (QM_TEST_REPORT: JSON lines of what its windows
show) and scripts handed to it through QM_TEST_CONTROL run in its pages. The stand-in service
answers on 127.0.0.1:443; the system opener is a recorder program.
"""
import faulthandler
import fcntl
import http.server
import json
import os
import shutil
import signal
import sqlite3
import ssl
import subprocess
import threading
import time
import unittest
import urllib.request
from pathlib import Path

SOURCE = Path(os.environ["QM_SOURCE_DIR"])
BUILD = Path(os.environ["QM_BUILD_DIR"])
PROGRAM = Path(os.environ["QM_PROGRAM"])
SESSION = Path(os.environ["QM_SESSION_ROOT"])
SHOTS = BUILD / "tests" / "e2e" / "screenshots"
HOME = Path(os.environ["HOME"])
SERVICE = "https://localhost"
# Several web processes start slowly on a loaded machine.
SLOW = float(os.environ.get("QM_E2E_TIMEOUT", "60"))
# A test that hangs shows where, before CTest's time limit ends it without a word.
faulthandler.dump_traceback_later(float(os.environ.get("QM_E2E_WATCHDOG", "540")), exit=True)


def wait_until(cond, timeout=SLOW, step=0.1, what="condition"):
    end = time.monotonic() + timeout
    while True:
        value = cond()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(step)


def edit_on_the_service_route():
    """Documents from disk open on the service's editor; the offline pack's offer is the engine
    test's."""
    settings = Path(os.environ["XDG_CONFIG_HOME"]) / "com.quillmark.desktop"
    settings.mkdir(parents=True, exist_ok=True)
    (settings / "docs-engine.json").write_text('{"mode":"server"}')


class Standin:
    """The stand-in service on port 443."""

    def __init__(self):
        # In a network of its own the port belongs to this test alone. Otherwise port 443 is one
        # per machine, and other test runs wait for it too: for as long as it takes, because the
        # wait says nothing about the program.
        self.lock = None
        if os.environ.get("QM_PRIVATE_NET") != "1":
            self.lock = open("/tmp/qm-port443.lock", "w")
            fcntl.flock(self.lock, fcntl.LOCK_EX)
        certs = BUILD / "standin"
        self.ctx = ssl.create_default_context(cafile=str(certs / "ca.pem"))
        self.proc = subprocess.Popen(
            ["python3", str(SOURCE / "tools/standin/standin.py"), "--cert",
             str(certs / "server.pem"), "--key", str(certs / "server-key.pem"),
             "--updater-key", str(certs / "updater.key"),
             "--blocklist-key", str(certs / "blocklist.key")],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        line = self.proc.stdout.readline()
        self.proc.stdout.close()
        if "listening" not in line:
            raise AssertionError("stand-in did not start: " + line)

    def control(self, name):
        with urllib.request.urlopen(f"https://127.0.0.1/__standin/{name}", context=self.ctx,
                                    timeout=10) as r:
            return json.loads(r.read() or b"null")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(10)
        if self.lock:
            self.lock.close()


class DocumentsCase(unittest.TestCase):
    """Tests of one running program with the stand-in service, documents edited on the service
    route: `standin`, `app` and `files` (the user's Documents folder). A class sets `signed_in`
    to sign in on the main window first, and `prepare` starts what must run before the program
    (each thing it answers is stopped after the program)."""

    signed_in = False

    @classmethod
    def prepare(cls):
        return []

    @classmethod
    def setUpClass(cls):
        cls.standin = Standin()
        edit_on_the_service_route()
        cls.files = HOME / "Documents"
        cls.files.mkdir(parents=True, exist_ok=True)
        cls.helpers = cls.prepare()
        cls.app = Program()
        cls.app.wait_ready()
        if cls.signed_in:
            sign_in(cls.app)

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        for helper in cls.helpers:
            helper.stop()
        cls.standin.stop()


def open_office_document(app, name):
    """Signs in on the main window and opens the service document `name` from the office page."""
    sign_in(app)
    app.eval("location.href='/next/office'; 0")
    app.wait_page(SERVICE + "/next/office")
    app.eval("Array.from(document.querySelectorAll('[data-command=open_document]'))"
             f".find(function(b){{return b.textContent==={json.dumps(name)};}}).click();0")


def one_page_handler(body, paths=None):
    """A request handler that answers every GET with one HTML page; the requested paths go into
    `paths` when given."""

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            if paths is not None:
                paths.append(self.path)
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    return Handler


def serve_https(port, cert, key, body, paths=None):
    """A server on 127.0.0.1 (port 0: any free one) that answers every GET with one HTML page,
    over TLS with that certificate; the requested paths go into `paths` when given. Its caller
    shuts it down."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), one_page_handler(body, paths))
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(str(cert), str(key))
    server.socket = tls.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def install_recording_opener():
    """Makes a recorder the default application of web and mail links and of folders."""
    rec_dir = SESSION / "opener"
    rec_dir.mkdir(exist_ok=True)
    log = rec_dir / "opened.log"
    recorder = rec_dir / "record"
    recorder.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$@\" >> '{log}'\n")
    recorder.chmod(0o755)
    apps = Path(os.environ["XDG_DATA_HOME"]) / "applications"
    apps.mkdir(parents=True, exist_ok=True)
    (apps / "recorder.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=Recorder\n"
        f"Exec={recorder} %u\n"
        "MimeType=x-scheme-handler/https;x-scheme-handler/http;x-scheme-handler/mailto;"
        "inode/directory;\n")
    config = Path(os.environ["XDG_CONFIG_HOME"])
    config.mkdir(parents=True, exist_ok=True)
    (config / "mimeapps.list").write_text(
        "[Default Applications]\nx-scheme-handler/https=recorder.desktop\n"
        "x-scheme-handler/http=recorder.desktop\nx-scheme-handler/mailto=recorder.desktop\n"
        "inode/directory=recorder.desktop\n")
    return log


def read_lines(path):
    try:
        return Path(path).read_text().splitlines()
    except FileNotFoundError:
        return []


def read_json_lines(path):
    """The JSON values of a file written one per line, skipping a line still being written."""
    out = []
    for line in read_lines(path):
        try:
            out.append(json.loads(line))
        except ValueError:
            pass
    return out


class Program:
    """One run of quillmark, with its report and control folder."""

    count = 0

    def __init__(self, *args, env=None):
        Program.count += 1
        self.dir = SESSION / f"run{Program.count}"
        self.control = self.dir / "control"
        self.control.mkdir(parents=True)
        self.report = self.dir / "report.jsonl"
        self.next_id = 0
        full_env = dict(os.environ, QM_TEST_REPORT=str(self.report),
                        QM_TEST_CONTROL=str(self.control))
        full_env.update(env or {})
        self.stderr = open(self.dir / "stderr.log", "w")
        self.proc = subprocess.Popen([str(PROGRAM), *args], env=full_env,
                                     stdout=self.stderr, stderr=subprocess.STDOUT)

    def events(self):
        return read_json_lines(self.report)

    def state(self):
        states = [e for e in self.events() if e["event"] == "state"]
        return {w["label"]: w for w in states[-1]["windows"]} if states else {}

    def window(self, label):
        return self.state().get(label)

    def url(self, label="main"):
        w = self.window(label)
        return w["views"][0]["url"] if w and w["views"] else None

    def wait_ready(self):
        wait_until(lambda: any(e["event"] == "ready" for e in self.events()) or
                   self.proc.poll() is not None, what="setup")
        assert self.proc.poll() is None, "the program ended during start-up"

    def wait_url(self, want, label="main", timeout=SLOW):
        return wait_until(lambda: (self.url(label) or "").startswith(want) and self.url(label),
                          timeout, what=f"{label} at {want} (now {self.url(label)})")

    def wait_page(self, want, label="main", timeout=SLOW):
        """Waits until the view shows a loaded document at this URL. The reported URL moves as soon
        as a load starts, while scripts still run in the document before it (in a new window, its
        empty first document, which has no bridge)."""
        self.wait_url(want, label, timeout)
        check = f"location.href.startsWith({json.dumps(want)})&&document.readyState==='complete'"
        wait_until(lambda: self.eval(check, label), timeout, what=f"{label} showing {want}")

    def eval(self, script, view="main", timeout=SLOW):
        """Runs a script in the page of a view and answers its JSON result."""
        self.next_id += 1
        ident = f"{self.next_id:06d}"
        tmp = self.control / f"{ident}.tmp"
        tmp.write_text(f"{view}\n{script}")
        tmp.rename(self.control / f"{ident}.js")

        def answer():
            for e in self.events():
                if e["event"] == "eval" and e["id"] == ident:
                    return e
            return None
        e = wait_until(answer, timeout, what=f"script {ident}")
        if not e["ok"]:
            raise AssertionError(f"script failed: {script}: {e['result']}")
        return e["result"]

    def eval_many(self, script, views, timeout=SLOW):
        """Runs a script in the pages of several views at once; answers {view: JSON result} of
        those that answered within the time."""
        asked = {}
        for view in views:
            self.next_id += 1
            ident = f"{self.next_id:06d}"
            tmp = self.control / f"{ident}.tmp"
            tmp.write_text(f"{view}\n{script}")
            tmp.rename(self.control / f"{ident}.js")
            asked[ident] = view
        answers = {}
        end = time.monotonic() + timeout
        while len(answers) < len(asked) and time.monotonic() < end:
            time.sleep(0.2)
            for e in self.events():
                if e["event"] == "eval" and e["id"] in asked and e["ok"]:
                    answers[asked[e["id"]]] = e["result"]
        return answers

    def call(self, expr, view="main", timeout=SLOW):
        """Awaits a promise made in the page: answers ("ok", value) or ("error", text)."""
        self.next_id += 1
        key = f"p{self.next_id}"
        self.eval("(function(){window.__qmT=window.__qmT||{};"
                  f"Promise.resolve().then(function(){{return ({expr});}}).then("
                  f"function(v){{__qmT['{key}']=['ok',v===undefined?null:v];}},"
                  f"function(e){{__qmT['{key}']=['error',String(e)];}});return 0;}})()", view)
        # A page replaced before the answer came takes the promise with it: say so at once.
        result = wait_until(lambda: self.eval(f"window.__qmT?(__qmT['{key}']||null):'replaced'",
                                              view), timeout, step=0.2, what=f"promise {expr}")
        if result == "replaced":
            raise AssertionError(f"the page of {view} was replaced before {expr} answered")
        return tuple(result)

    def invoke(self, command, args=None, view="main"):
        return self.call(f"window.__QM_INVOKE__({json.dumps(command)},{json.dumps(args or {})})",
                         view)

    def drawn(self, view="main"):
        """Waits until the page of a view has painted a frame since now: the second of two
        animation frames starts once the first was drawn. (A hidden page draws nothing.) A
        document replaced meanwhile (the view's first, empty one by the page it loads) is
        followed by the one that replaced it."""
        end = time.monotonic() + SLOW
        while True:
            try:
                self.call("new Promise(function(r){requestAnimationFrame(function(){"
                          "requestAnimationFrame(function(){r(0);});});})", view)
                return
            except AssertionError as e:
                if "was replaced" not in str(e) or time.monotonic() > end:
                    raise

    def settled(self, *views):
        """Waits until the pages of these views have drawn and the UI thread, which draws the
        program's own windows and dialogs, has gone round since: the program's answer comes
        through it."""
        for view in views:
            self.drawn(view)
        any_view = next((v["label"] for w in self.state().values() for v in w["views"]), "main")
        self.eval("0", views[0] if views else any_view)

    def pdf_shown(self, view):
        """Waits until the view shows its PDF in the engine's viewer, and has drawn since. What the
        viewer draws inside its frame, of another origin, is not seen."""
        wait_until(lambda: self.eval("!!document.querySelector("
                                     "'iframe[src^=\"webkit-pdfjs-viewer:\"]')", view),
                   what=f"the PDF viewer in {view}")
        self.settled(view)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.stderr.close()
        if self.proc.returncode < 0:  # ended by a signal: what it said last shows where
            print(f"{self.dir.name} ended by signal {-self.proc.returncode}; its last words:\n" +
                  (self.dir / "stderr.log").read_text(errors="replace")[-4000:], flush=True)
        return self.proc.returncode


def sign_in(app):
    """Signs in on the stand-in's page in the main window (shown or not): the session gate then
    lets the browser and documents open once its pass has seen the cookie."""
    signin, home = SERVICE + "/next/signin?next=%2Fhome", SERVICE + "/next/home"
    # A session an earlier run signed in takes the main window home at once.
    wait_until(lambda: (app.url() or "").startswith((signin, home)),
               what=f"main at sign-in or home (now {app.url()})")
    if not app.url().startswith(home):
        app.wait_page(signin)
        app.eval("document.getElementById('signin').click(); 0")
    # Loaded, not only begun: a navigation asked of the page before would be overtaken by it.
    app.wait_page(home)


def session_cookie_stored():
    """Whether the web views' cookie store on disk holds the stand-in's session cookie."""
    for db in Path(os.environ["XDG_DATA_HOME"]).rglob("cookies.sqlite"):
        try:
            with sqlite3.connect(f"file:{db}?mode=ro", uri=True, timeout=1) as con:
                rows = con.execute("SELECT value FROM moz_cookies WHERE name='qmk_session'")
                if any(value for (value,) in rows):
                    return True
        except sqlite3.Error:  # being written
            pass
    return False


def sign_in_first(env=None):
    """A run that only signs in: the session cookie lasts, so the next start finds the user signed
    in (the openers of a start at login or with files on the command line go through the gate
    before anyone could sign in). Needs the stand-in running."""
    app = Program(env=env)
    try:
        app.wait_ready()
        sign_in(app)
        # The web views' store writes its cookies on its own time.
        wait_until(session_cookie_stored, what="the session cookie on disk")
    finally:
        app.stop()


def processes_below(root):
    """Every process below `root` (its children, theirs and so on; a sandboxed web process sits
    below bubblewrap), as pid: name, the name cut to 15 characters by the kernel. Walked down
    from `root` through each process's children, so no other session's process is seen."""
    below = {}
    todo = [root]
    while todo:
        parent = todo.pop()
        try:
            tasks = os.listdir(f"/proc/{parent}/task")
        except OSError:
            continue  # ended meanwhile
        for task in tasks:
            try:
                children = Path(f"/proc/{parent}/task/{task}/children").read_text().split()
            except OSError:
                continue
            for child in map(int, children):
                try:
                    stat = Path(f"/proc/{child}/stat").read_text()
                except OSError:
                    continue
                below[child] = stat[stat.find("(") + 1:stat.rfind(")")]
                todo.append(child)
    return below


def screenshot(name):
    SHOTS.mkdir(parents=True, exist_ok=True)
    path = SHOTS / f"{name}.png"
    subprocess.run(["import", "-window", "root", str(path)], check=False,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return path


def x_window_of(title):
    """The X window id of the top-level window with this exact title."""
    out = wait_until(lambda: subprocess.run(
        ["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
        capture_output=True, text=True).stdout.split(), what=f"X window {title}")
    return out[0]


def key_press(keys):
    subprocess.run(["xdotool", "key", "--clearmodifiers", keys], check=True, timeout=30)


def x_focus():
    """The top-level X window that holds the keyboard focus, as the X server reports it."""
    return subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True,
                          timeout=30).stdout.strip()


def focus_window(win):
    """Activates X window `win` and waits until the X server gives it the keyboard focus."""
    subprocess.run(["xdotool", "windowactivate", "--sync", win], check=False, timeout=60)
    wait_until(lambda: x_focus() == win, what=f"the keyboard focus on {win} (now {x_focus()})")


def primary_selection():
    """The X primary selection's text, or None while nobody holds it."""
    run = subprocess.run(["xclip", "-o", "-selection", "primary", "-t", "UTF8_STRING"],
                         capture_output=True, text=True, timeout=30)
    return run.stdout if run.returncode == 0 else None


MARK = "qm-harness-mark"


def type_in_field(win, text, empty=False):
    """Types `text` over the whole text of the field that has the focus in X window `win` (a
    dialog's name or location field), and waits until the field holds exactly that.

    A text field offers its selected text as the X primary selection, so Ctrl+A shows what it
    holds. Before typing the harness holds the selection itself: the field taking it over is the
    sign that the window's keys reach the field. An `empty` field has nothing to select: then only
    the keyboard focus on the window is waited for."""
    focus_window(win)
    before = ""
    if not empty:
        subprocess.run(["xclip", "-i", "-selection", "primary"], input=MARK, text=True,
                       check=True, timeout=30, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        wait_until(lambda: primary_selection() == MARK,
                   what="the harness's mark as primary selection")
        key_press("ctrl+a")
        before = wait_until(lambda: primary_selection() not in (None, MARK) and
                            primary_selection(), what=f"the focused field of {win} selecting its text")
    subprocess.run(["xdotool", "type", "--delay", "20", text], check=True, timeout=60)
    key_press("ctrl+a")
    # Keys reach the field in order, so its selection after the last Ctrl+A is all it will hold.
    wait_until(lambda: primary_selection() == text,
               what=f"the field holding {text!r} (it held {before!r}, now {primary_selection()!r})")
    # As typed: nothing selected. A file dialog's location field takes selected text for its
    # own completion, and Return then accepts that instead of choosing the file.
    key_press("End")


def x_window_gone(title):
    """Waits until no shown top-level window has this exact title."""
    wait_until(lambda: not subprocess.run(
        ["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
        capture_output=True, text=True).stdout.split(), what=f"X window {title} gone")


def press_close(title):
    """Asks the window manager to close the window, as its close key does."""
    win = x_window_of(title)
    subprocess.run(["xdotool", "windowactivate", "--sync", win], check=False)
    subprocess.run(["xdotool", "key", "alt+F4"], check=True)
