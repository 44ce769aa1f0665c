"""The offline editing pack as a person meets it: a file from disk offers the pack, the pack
window installs the stand-in service's pack and the stand-in engine runs for the document; the
pack is removed again; a program killed while the engine runs leaves no engine behind."""
import json
import os
import shutil
import signal
import subprocess
import unittest
from pathlib import Path

from harness import (HOME, Program, Standin, focus_window, screenshot, sign_in_first, wait_until,
                     x_window_of)
from wm_requests import ask_full_screen, ask_maximise, ask_minimise, request, states

VERSION = "26.04.4.2.1-1"
ENGINE_DIR = Path(os.environ.get("XDG_DATA_HOME", HOME / ".local/share")) / \
    "com.quillmark.desktop/engine"
SETTINGS = Path(os.environ.get("XDG_CONFIG_HOME", HOME / ".config")) / \
    "com.quillmark.desktop/docs-engine.json"


_engines_seen = set()


def engine_pids():
    """The stand-in engines of this session that still run. Each engine writes its pid into the
    log in the session's data folder as it starts; a pid counts while that process is still the
    stand-in engine of this session's pack (a pid another program took since does not)."""
    try:
        for line in (ENGINE_DIR / "engine.log").read_text().splitlines()[:2]:
            if line.startswith("pid "):
                _engines_seen.add(int(line[4:]))
    except (OSError, ValueError):
        pass
    pack = str(ENGINE_DIR / VERSION).encode()
    running = []
    for pid in sorted(_engines_seen):
        try:
            cmd = Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")
        except OSError:
            continue
        # A zombie has an empty command line: it has ended.
        if any(part.endswith(b"/quillmark-engine") for part in cmd) and pack in cmd:
            running.append(pid)
    return running


def pack_texts(app):
    return app.eval("[document.getElementById('state').textContent,"
                    "document.getElementById('detail').textContent]", "enginepack")


def accept_the_offer(app):
    """Return on the offer of the pack: the pack window comes up and the download starts."""
    focus_window(x_window_of("Edit documents offline\\?"))
    subprocess.run(["xdotool", "key", "Return"], check=False)
    wait_until(lambda: app.window("enginepack"), what="the pack window")
    app.wait_page("qmapp://localhost/enginepack.html", "enginepack")


def ask_to_remove(app, pack):
    """Clicks Remove Pack; answers the window of the question that comes up, made active."""
    click(app, pack, "remove")
    question = wait_until(lambda: other_window_named("Offline Editing Pack", pack),
                          what="the Remove question")[0]
    focus_window(question)
    return question


def click(app, win, element):
    """A click with the pointer in the middle of an element of the pack window's page."""
    x, y = app.eval("(function(){var r=document.getElementById(%s).getBoundingClientRect();"
                    "return [Math.round(r.left+r.width/2),Math.round(r.top+r.height/2)];})()"
                    % json.dumps(element), "enginepack")
    subprocess.run(["xdotool", "windowactivate", "--sync", win], check=False)
    subprocess.run(["xdotool", "mousemove", "--window", win, str(x), str(y), "click", "1"],
                   check=True, timeout=30)


def shown_buttons(app):
    return app.eval("['install','cancel','remove'].filter(function(b){"
                    "return !document.getElementById(b).hidden;}).map(function(b){"
                    "return document.getElementById(b).textContent;})", "enginepack")


def other_window_named(title, known):
    """A visible window with this exact title that is not `known`."""
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                         capture_output=True, text=True).stdout.split()
    return [i for i in ids if i != known]


class WithStandin(unittest.TestCase):
    """The stand-in service for the class's tests, and the folder their files go in."""

    @classmethod
    def setUpClass(cls):
        cls.standin = Standin()
        # The files named on the command line open behind the session gate.
        sign_in_first()
        cls.files = HOME / "Documents"
        cls.files.mkdir(parents=True, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        cls.standin.stop()


class EnginePack(WithStandin):
    def test_1_the_offer_installs_the_pack_and_the_engine_runs(self):
        report = self.files / "Notes.docx"
        report.write_bytes(b"PK\x03\x04 a document")
        app = Program(str(report))
        try:
            app.wait_ready()
            # Mode ask and no pack: the document waits and the offer comes up.
            accept_the_offer(app)
            wait_until(lambda: pack_texts(app)[0] == "Installed", what="Installed")
            state, detail = pack_texts(app)
            self.assertRegex(detail, r"^Version 26\.04\.4\.2\.1-1 \u00b7 \d+ MB on disk")
            self.assertEqual(json.loads(SETTINGS.read_text()), {"mode": "local"})
            self.assertTrue((ENGINE_DIR / VERSION / "manifest.json.sig").is_file())
            # The waiting document took the local route: the stand-in engine runs for it.
            wait_until(engine_pids, what="the engine process")
            wait_until(lambda: "running" in pack_texts(app)[1], what="running in the pack window")
            x_window_of("Offline Editing Pack")
            app.settled("enginepack")
            screenshot("engine-pack-installed")
            log = (ENGINE_DIR / "engine.log").read_text().splitlines()[0]
            self.assertIn("--memory-mb 2048", log)

            # Remove: the engine stops, the pack goes, the mode is server.
            self.assertEqual(app.invoke("engine_action", {"action": "remove"}, "enginepack")[0],
                             "ok")
            wait_until(lambda: pack_texts(app)[0] == "Not installed", what="Not installed")
            self.assertEqual(pack_texts(app)[1], "About 440 MB download, about 450 MB on disk.")
            self.assertTrue(app.eval("document.getElementById('mode-server').checked",
                                     "enginepack"))
            self.assertFalse((ENGINE_DIR / VERSION).exists())
            wait_until(lambda: not engine_pids(), what="the engine to end")
            screenshot("engine-pack-removed")
        finally:
            app.stop()

    def test_2_a_killed_program_leaves_no_engine(self):
        SETTINGS.parent.mkdir(parents=True, exist_ok=True)
        SETTINGS.write_text('{"mode":"local"}')
        report = self.files / "Kill.docx"
        report.write_bytes(b"PK\x03\x04 another document")
        app = Program(str(report))
        try:
            app.wait_ready()
            # Mode local and no pack: the document installs it, then the engine starts.
            wait_until(engine_pids, what="the engine process")
            app.proc.send_signal(signal.SIGKILL)
            app.proc.wait()
            wait_until(lambda: not engine_pids(), what="no engine left")
        finally:
            app.stop()

    def test_3_the_pack_window_buttons_and_what_the_window_manager_may_not_do(self):
        for folder in (ENGINE_DIR / VERSION, ENGINE_DIR / (VERSION + ".partial")):
            shutil.rmtree(folder, ignore_errors=True)
        SETTINGS.parent.mkdir(parents=True, exist_ok=True)
        SETTINGS.write_text('{"mode":"ask"}')
        self.standin.control("engine-status?code=503")
        report = self.files / "Buttons.docx"
        report.write_bytes(b"PK\x03\x04 a third document")
        app = Program(str(report))
        try:
            app.wait_ready()
            accept_the_offer(app)
            wait_until(lambda: pack_texts(app)[0] == "Not installed", what="the failed download")
            self.assertEqual(pack_texts(app)[1], "The pack is not available right now (HTTP 503).")
            self.assertEqual(shown_buttons(app), ["Try Again"])
            pack = x_window_of("Offline Editing Pack")
            doc = x_window_of("Buttons.docx \u2014 Quillmark Docs")
            screenshot("engine-pack-failed")

            # Each request goes to the pack window, then to the document window, which takes
            # it: once the document window shows it, the window manager has had both.
            for name, ask, state, undo in [
                    ("full screen", ask_full_screen, "_NET_WM_STATE_FULLSCREEN",
                     ("_NET_WM_STATE_FULLSCREEN", 0)),
                    ("maximised", ask_maximise, "_NET_WM_STATE_MAXIMIZED_VERT",
                     ("_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ")),
                    ("minimised", ask_minimise, "Iconic", None)]:
                ask(pack)
                ask(doc)
                wait_until(lambda: state in states(doc), what=f"the document window {name}")
                wait_until(lambda: state not in states(pack), timeout=10,
                           what=f"the pack window not {name}")
                if undo:
                    request(doc, "_NET_WM_STATE", 0, *undo, 1)
                    wait_until(lambda: state not in states(doc), what=f"the document window back")
            self.assertFalse(states(pack) & {"Iconic", "_NET_WM_STATE_HIDDEN"})

            # Try Again, once the service has the pack.
            self.standin.control("engine-status")
            click(app, pack, "install")
            wait_until(lambda: pack_texts(app)[0] == "Installed", what="Installed")
            self.assertEqual(shown_buttons(app), ["Remove Pack"])
            self.assertTrue((ENGINE_DIR / VERSION / "manifest.json").is_file())

            # Remove asks first, in a dialog of the program's own over the pack window: Escape
            # keeps the pack.
            question = ask_to_remove(app, pack)
            transient = subprocess.run(["xprop", "-id", question, "WM_TRANSIENT_FOR"],
                                       capture_output=True, text=True).stdout
            self.assertEqual(int(transient.split("#")[1], 16), int(pack))
            screenshot("engine-pack-remove-question")
            subprocess.run(["xdotool", "key", "Escape"], check=True)
            wait_until(lambda: not other_window_named("Offline Editing Pack", pack),
                       what="the question closed")
            self.assertEqual(pack_texts(app)[0], "Installed")
            self.assertTrue((ENGINE_DIR / VERSION).is_dir())

            # Asked again, "Remove Pack" (the button after Cancel, which holds the keyboard).
            ask_to_remove(app, pack)
            subprocess.run(["xdotool", "key", "Tab", "Return"], check=True)
            wait_until(lambda: pack_texts(app)[0] == "Not installed", what="Not installed")
            self.assertFalse((ENGINE_DIR / VERSION).exists())
            self.assertTrue(app.eval("document.getElementById('mode-server').checked",
                                     "enginepack"))
            self.assertEqual(shown_buttons(app), ["Download Pack"])
            screenshot("engine-pack-removed-by-its-button")

            # Download Pack installs it again.
            click(app, pack, "install")
            wait_until(lambda: pack_texts(app)[0] == "Installed", what="Installed again")
            self.assertTrue((ENGINE_DIR / VERSION / "manifest.json.sig").is_file())
            screenshot("engine-pack-downloaded-by-its-button")
        finally:
            app.stop()


if __name__ == "__main__":
    unittest.main(verbosity=2)
