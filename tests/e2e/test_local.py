"""Editing a file from disk on the local route: with the pack installed and mode local, a .docx
opens on the local document host's page, the stand-in engine's editor loads through the host's
proxy, typed text and Ctrl+S reach the WOPI file and the documents write it to disk, Ctrl+P
exports a PDF through the engine, and closing the window drops the file and releases the engine,
which then stops."""
import io
import json
import os
import re
import signal
import subprocess
import time
import unittest
import urllib.error
import urllib.request
import zipfile
from pathlib import Path

from harness import Program, press_close, screenshot, wait_until, x_window_of
from test_engine import ENGINE_DIR, SETTINGS, VERSION, WithStandin, engine_pids

LOCAL_PAGE = re.compile(r"^http://127\.0\.0\.1:(\d+)/desktop/doc$")
FRAME = "document.querySelector('iframe[name^=\"qm-editor-\"]')"


def small_docx(text):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        z.writestr("[Content_Types].xml", "<Types/>")
        z.writestr("word/document.xml", "<w:document>%s</w:document>" % text)
    return out.getvalue()


def changes_in(path):
    try:
        with zipfile.ZipFile(path) as z:
            return z.read("qm-standin/changes.txt").decode("utf-8")
    except (OSError, KeyError, zipfile.BadZipFile):
        return None


def wopi_get(port, file_id, token, suffix=""):
    """The status and body of a WOPI GET for the file, asked as the engine asks."""
    request = urllib.request.Request(
        f"http://127.0.0.1:{port}/wopi/files/{file_id}{suffix}?access_token={token}",
        headers={"Host": "127.0.0.1:18000"})
    try:
        with urllib.request.urlopen(request, timeout=30) as answer:
            return answer.status, answer.read()
    except urllib.error.HTTPError as e:
        return e.code, b""


def wopi_status(port, file_id, token):
    return wopi_get(port, file_id, token)[0]


def dump(app):
    """What the program said and showed, and what the engine was asked, for a failure's reader."""
    print((app.dir / "stderr.log").read_text()[-4000:])
    print(json.dumps(app.state(), indent=1)[-4000:])
    print("engines", engine_pids())
    if (ENGINE_DIR / "engine.log").exists():
        print((ENGINE_DIR / "engine.log").read_text()[-3000:])


def keys(win, *combos):
    subprocess.run(["xdotool", "windowactivate", "--sync", win], check=False)
    for combo in combos:
        subprocess.run(["xdotool", "key", "--clearmodifiers", combo], check=True)


class LocalRoute(WithStandin):
    def open_local(self, path, env):
        """The program with `path` open on the local route once its editor has loaded, and what
        `editor_loaded` answers; a program that gets no further is shown and stopped."""
        SETTINGS.parent.mkdir(parents=True, exist_ok=True)
        SETTINGS.write_text('{"mode":"local"}')
        app = Program(str(path), env=env)
        try:
            return (app, *self.editor_loaded(app))
        except Exception:
            dump(app)
            app.stop()
            raise

    def editor_loaded(self, app):
        """The label of the window the program opened on the local route, the host's port, the
        file's id and its WOPI token, once its editor has loaded."""
        app.wait_ready()
        # Mode local and no pack: the document installs it, the engine starts, and the window
        # takes the local host's page.
        label = wait_until(lambda: [l for l in app.state() if l.startswith("doc-")],
                           what="the document window")[0]
        url = wait_until(lambda: LOCAL_PAGE.match(app.url(label) or ""),
                         timeout=120, what="the local document page").group(0)
        port = int(LOCAL_PAGE.match(url).group(1))
        # The stand-in editor came through the proxy and loaded the file.
        loaded = (f"(function(){{var c=document.getElementById('qm-cover');var f={FRAME};"
                  "return !!(c&&c.hidden&&f&&f.contentWindow.__standin&&"
                  "f.contentWindow.__standin.loaded());})()")
        wait_until(lambda: app.eval(loaded, label), timeout=120, what="the editor loaded")
        frame_url = app.eval(f"{FRAME}.contentWindow.location.href", label)
        self.assertTrue(frame_url.startswith(
            f"http://127.0.0.1:{port}/docs/browser/standin/editor.html?WOPISrc="
            "http%3A%2F%2F127.0.0.1%3A18000%2Fwopi%2Ffiles%2F"), frame_url)
        self.assertTrue(frame_url.endswith("&lang=en"))
        file_id = re.search(r"files%2F([0-9a-f]{32})&", frame_url).group(1)
        token = app.eval(f"{FRAME}.contentDocument.body.dataset.token", label)
        return label, port, file_id, token

    def type_into_editor(self, app, label, title, text):
        """Clicks into the editor's text and types with real keys."""
        win = x_window_of(title)
        subprocess.run(["xdotool", "windowactivate", "--sync", win], check=False)
        subprocess.run(["xdotool", "mousemove", "--window", win, "500", "400", "click", "1"],
                       check=False)
        field = f"{FRAME}.contentDocument.getElementById('text')"
        wait_until(lambda: app.eval(f"{field}==={FRAME}.contentDocument.activeElement", label),
                   what="the editor's text focused")
        subprocess.run(["xdotool", "type", "--delay", "40", text], check=True)
        wait_until(lambda: app.eval(f"{field}.value", label).endswith(text),
                   what="the typed text in the editor")
        return win

    def edit_and_save(self, app, label, path, text):
        """Types `text` into the editor of `path`'s window and presses Ctrl+S: the WOPI file takes
        it and the documents write it to disk, keeping the rest of the file. Answers the window."""
        title = f"{path.name} \u2014 Quillmark Docs"
        win = self.type_into_editor(app, label, title, text)
        x_window_of("\\*" + title)
        keys(win, "ctrl+s")
        wait_until(lambda: changes_in(path) == text, timeout=90, what="the edit on disk")
        with zipfile.ZipFile(path) as z:
            self.assertIn("word/document.xml", z.namelist())
        self.assertIn("PutFile 200", (ENGINE_DIR / "engine.log").read_text())
        x_window_of(title)
        return win

    def test_b_an_engine_killed_in_a_save_leaves_the_file_as_it_was(self):
        big = self.files / "Big.docx"
        out = io.BytesIO()
        with zipfile.ZipFile(out, "w") as z:
            z.writestr("word/media/noise.bin", os.urandom(40 << 20), zipfile.ZIP_STORED)
        big.write_bytes(out.getvalue())
        before = big.read_bytes()
        app, label, port, file_id, token = self.open_local(big, {"QM_ENGINE_STANDIN": "slow-put"})
        try:
            win = self.type_into_editor(app, label, "Big.docx \u2014 Quillmark Docs", "lost")
            keys(win, "ctrl+s")
            log = ENGINE_DIR / "engine.log"
            wait_until(lambda: f"PutFile sent {3 << 20} bytes" in log.read_text(),
                       what="three pieces of the save sent")
            for pid in engine_pids():
                os.kill(pid, signal.SIGKILL)
            status, info = wopi_get(port, file_id, token)
            self.assertEqual(status, 200)
            info = json.loads(info)
            self.assertEqual((info["Version"], info["Size"]), ("1", len(before)))
            self.assertEqual(wopi_get(port, file_id, token, "/contents")[1], before)
            self.assertEqual(big.read_bytes(), before)
        except Exception:
            dump(app)
            raise
        finally:
            app.stop()

    def test_a_file_from_disk_is_edited_saved_exported_and_closed(self):
        notes = self.files / "Notes.docx"
        notes.write_bytes(small_docx("as it was"))
        app, label, port, file_id, token = self.open_local(
            notes, {"QM_ENGINE_IDLE_MS": "3000", "QM_ENGINE_IDLE_CHECK_MS": "500"})
        try:
            self.assertTrue((ENGINE_DIR / VERSION / "manifest.json").is_file())
            self.assertEqual(wopi_status(port, file_id, token), 200)
            log = ENGINE_DIR / "engine.log"
            self.assertIn("GET /docs/standin/ws", log.read_text())

            # Typed with real keys into the editor's text, then Ctrl+S.
            win = self.edit_and_save(app, label, notes, "Edited offline")
            app.settled(label)
            screenshot("local-edited-and-saved")

            # Ctrl+P: the engine makes the PDF, the page takes it through the proxy.
            keys(win, "ctrl+p")
            x_window_of("Print \u2014 Notes.docx")
            wait_until(lambda: re.search(r"GET /docs/standin/download/[0-9a-f]{32}\.pdf",
                                         log.read_text()), what="the export through the engine")
            app.pdf_shown(wait_until(lambda: [l for l in app.state() if l.startswith("docprint-")],
                                     what="the print window")[0])
            screenshot("local-print-window")
            press_close("Print \u2014 Notes.docx")

            # Closing the window drops its file and releases the engine, which then stops.
            keys(x_window_of("Notes.docx \u2014 Quillmark Docs"), "ctrl+w")
            wait_until(lambda: label not in app.state(), what="the window closed")
            wait_until(lambda: wopi_status(port, file_id, token) == 401,
                       what="the file dropped")
            wait_until(lambda: not engine_pids(), timeout=30, what="the engine to stop")
            self.assertEqual(changes_in(notes), "Edited offline")
        except Exception:
            dump(app)
            raise
        finally:
            app.stop()

    def test_c_the_local_route_needs_no_service(self):
        # The pack the tests before installed; the sign-in's grace period in the keyring opens
        # the gate. The service takes connections and ends them unanswered.
        self.assertTrue((ENGINE_DIR / VERSION / "manifest.json").is_file())
        away = self.files / "Away.docx"
        away.write_bytes(small_docx("as it was"))
        silent_since = time.time()
        self.standin.control("stop-answering")
        app = None
        try:
            app, label, _, _, _ = self.open_local(away, {})
            self.edit_and_save(app, label, away, "Saved while the service is silent")
            app.settled(label)
            screenshot("local-service-silent")
            asked = [r["path"] for r in self.standin.control("log")
                     if r["time"] > silent_since and not r["path"].startswith("/__standin/")]
            self.assertTrue(asked, "the program asked the silent service")
        except Exception:
            if app:
                dump(app)
            raise
        finally:
            self.standin.control("resume")
            if app:
                app.stop()

    def test_d_a_quit_during_an_engine_start_ends_at_once(self):
        # The pack the tests before installed; this engine never says it is ready, and a
        # document waits up to two minutes for it.
        self.assertTrue((ENGINE_DIR / VERSION / "manifest.json").is_file())
        path = self.files / "Starting.docx"
        path.write_bytes(small_docx("as it was"))
        SETTINGS.parent.mkdir(parents=True, exist_ok=True)
        SETTINGS.write_text('{"mode":"local"}')
        app = Program(str(path), env={"QM_ENGINE_STANDIN": "no-ready"})
        try:
            app.wait_ready()
            wait_until(engine_pids, what="the engine starting")
            app.proc.send_signal(signal.SIGTERM)
            self.assertEqual(app.proc.wait(20), 0)
            wait_until(lambda: not engine_pids(), what="no engine left after the exit")
        except Exception:
            dump(app)
            raise
        finally:
            app.stop()


if __name__ == "__main__":
    unittest.main(verbosity=2)
