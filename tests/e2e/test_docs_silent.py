"""A service document saved while the service stops answering: the window's probe finds it
silent at once, the page's offline bar says a change waits and the tray reads "Documents: 1 change
waiting to sync"; no failure is shown. When the service answers again the bar goes, the save is
sent (its text reaches the service's file), the tray reads "All synced" and a quit asks the
ordinary question again. A quit meanwhile never waits for the silent service: the tray's Quit asks
what would be lost ("Keep Open" keeps the window and its save, which goes once the service
answers), so does a quit whose own "Save" meets the silent service, and "Close Anyway" or a
SIGTERM ends the program at once."""
import io
import signal
import subprocess
import unittest
import urllib.request

from harness import (Program, Standin, open_office_document, screenshot, wait_until, x_window_gone,
                     x_window_of)
from office_fixtures import changes_in
from shell_harness import tray_host, tray_menu, watcher
from test_docs import editor_loaded, key_in
from test_docs_close import press, type_into

REPORT = "0123456789abcdef0123456789abcdef"
TITLE = "Report.docx \u2014 Quillmark Docs"
DIRTY = "\\*Report.docx \u2014 Quillmark Docs"  # xdotool reads titles as regular expressions
BAR = ("(function(){var b=document.getElementById('qm-bar');"
       "return b&&!b.hidden?[b.className,b.innerText.trim()]:null;})()")
TYPED = "Typed while the service was silent."
CLOUD = "Editing needs an internet connection; your document is safe in Quillmark."
SAVE_QUESTION = "Do you want to save the changes you made to \u201cReport.docx\u201d\\?"
LOST_QUESTION = "\u201cReport.docx\u201d has edits that are not saved yet"


class ServiceSilent(unittest.TestCase):
    def setUp(self):
        self.standin = Standin()
        self.tray = tray_host()
        self.app = Program()

    def tearDown(self):
        self.app.stop()
        self.tray.stop()
        self.standin.stop()

    def service_text(self):
        req = urllib.request.Request(f"https://127.0.0.1/v1/office/files/{REPORT}/download",
                                     headers={"Cookie": "qmk_session=e2e"})
        with urllib.request.urlopen(req, context=self.standin.ctx, timeout=10) as r:
            return changes_in(io.BytesIO(r.read()))

    def docs_line(self):
        return [line for line in tray_menu() if line.startswith("Documents: ")]

    def open_report(self):
        app = self.app
        app.wait_ready()
        open_office_document(app, "Report.docx")
        wait_until(lambda: app.window("doc-0"), what="doc-0")
        editor_loaded(app, "doc-0")
        self.assertEqual(self.docs_line(), ["Documents: All synced [disabled]"])

    def save_while_silent(self, text):
        """Types `text`, stops the service and saves: the page holds the save for the service."""
        app = self.app
        self.standin.control("stop-answering")
        type_into(app, "doc-0", text)
        key_in(DIRTY)
        wait_until(lambda: app.eval(BAR, "doc-0") ==
                   ["offline", CLOUD + " (1 change waiting to sync)"],
                   what=f"the waiting save's bar (now {app.eval(BAR, 'doc-0')})")

    def test_a_save_waits_for_the_silent_service_and_goes_when_it_answers(self):
        app = self.app
        self.open_report()
        try:
            self.save_while_silent(TYPED)
            wait_until(lambda: self.docs_line() ==
                       ["Documents: 1 change waiting to sync [disabled]"],
                       what=f"the tray's documents line (now {self.docs_line()})")
            screenshot("docs-save-waits-for-the-service")
        finally:
            self.standin.control("resume")
        # The probe tries again after 2 s, then 4 s: the bar goes and the save is sent.
        wait_until(lambda: app.eval(BAR, "doc-0") is None, timeout=30,
                   what=f"the bar gone (now {app.eval(BAR, 'doc-0')})")
        wait_until(lambda: self.service_text() == TYPED, what="the typed text at the service")
        wait_until(lambda: self.docs_line() == ["Documents: All synced [disabled]"],
                   what=f"the tray's documents line (now {self.docs_line()})")
        x_window_of(TITLE)
        # Nothing said the save failed.
        boxes = subprocess.run(["xdotool", "search", "--name", "was not saved"],
                               capture_output=True, text=True).stdout.split()
        self.assertEqual(boxes, [])

    def test_b_a_quit_asks_what_the_silent_service_would_lose(self):
        app = self.app
        self.open_report()
        try:
            # The save waits: the quit asks, and "Keep Open" keeps the window and its save.
            self.save_while_silent(TYPED)
            watcher("click", "Quit Quillmark")
            x_window_of(LOST_QUESTION)
            app.settled()
            screenshot("docs-quit-while-a-save-waits")
            press(LOST_QUESTION, 0, 2)  # Keep Open
            x_window_gone(LOST_QUESTION)
            self.standin.control("resume")
            wait_until(lambda: self.service_text() == TYPED, what="the kept save at the service")
            x_window_of(TITLE)
            self.assertIsNone(app.proc.poll())

            # The quit's own "Save" meets the silent service: the quit asks again instead of
            # waiting for it, and "Close Anyway" ends the program.
            type_into(app, "doc-0", "Lost with the quit.")
            x_window_of(DIRTY)
            self.standin.control("stop-answering")
            watcher("click", "Quit Quillmark")
            press(SAVE_QUESTION, 0, 3)  # Save
            x_window_of(LOST_QUESTION)
            press(LOST_QUESTION, 1, 2)  # Close Anyway
            self.assertEqual(app.proc.wait(20), 0)
        finally:
            self.standin.control("resume")
        self.assertEqual(self.service_text(), TYPED)

    def test_c_a_sigterm_while_a_save_waits_ends_the_program(self):
        self.open_report()
        try:
            self.save_while_silent(TYPED)
            self.app.proc.send_signal(signal.SIGTERM)
            self.assertEqual(self.app.proc.wait(20), 0)
        finally:
            self.standin.control("resume")

if __name__ == "__main__":
    unittest.main(verbosity=2)
