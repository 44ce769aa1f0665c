"""Closing and changes on disk with a local document: another program replacing the clean file
shows its new version with a notice; replacing it under unsaved edits asks, and "Keep Mine" puts
the editor's version on disk, "Save as Copy" writes it to a file named in the save dialog and
leaves theirs; the editor's own close releases the service copy and closes the window; quitting
from the tray with unsaved edits asks first: "Cancel" keeps the program, "Don't Save" ends it with
code 0."""
import hashlib
import json
import os
import subprocess
import time
import unittest

from harness import (PROGRAM, SERVICE, DocumentsCase, focus_window, press_close, screenshot,
                     type_in_field, wait_until, x_window_gone, x_window_of)
from shell_harness import key_press, tray_host, watcher
from office_fixtures import changes_in, office_bytes
from test_docs import editor_loaded

PLAN = "Plan.docx \u2014 Quillmark Docs"
DIRTY = "\\*Plan.docx \u2014 Quillmark Docs"  # xdotool reads titles as regular expressions


def press(title, index, count):
    """Clicks button `index` of the `count` that share the bottom row of the box with this title
    (a message box's buttons split its width evenly)."""
    box = x_window_of(title)
    # Focused, the box is mapped at its size and the window manager has placed it.
    focus_window(box)
    geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", box],
                              capture_output=True, text=True, check=True).stdout
    size = dict(line.split("=", 1) for line in geometry.split())
    x = int(size["WIDTH"]) * (2 * index + 1) // (2 * count)
    y = int(size["HEIGHT"]) - 14
    subprocess.run(["xdotool", "mousemove", "--window", box, str(x), str(y), "click", "1"],
                   check=True)


def save_key(title):
    """Ctrl+S in the window with this title."""
    win = x_window_of(title)
    focus_window(win)
    # The key follows the click in the X server's order of events.
    subprocess.run(["xdotool", "mousemove", "--window", win, "400", "300", "click", "1"],
                   check=False)
    subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+s"], check=True)


def type_into(app, label, text):
    """Puts this text in the editor of the document shown in the view with this label."""
    app.eval("(function(){var f=document.querySelector('iframe[name^=\"qm-editor-\"]');"
             "var t=f.contentDocument.getElementById('text');"
             f"t.focus();t.value={json.dumps(text)};t.dispatchEvent(new Event('input'));"
             "return 0;})()", label)


def replace_outside(path, data):
    """Another program writes the file: new bytes, a later modification time."""
    path.write_bytes(data)
    later = time.time() + 5
    os.utime(path, (later, later))


class ClosingAndDisk(DocumentsCase):
    @classmethod
    def prepare(cls):
        return [tray_host()]

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.plan = cls.files / "Plan.docx"
        cls.plan.write_bytes(office_bytes("the plan as it was"))

    def toast(self):
        return self.app.eval("(function(){var t=document.getElementById('qm-toast');"
                             "return t&&!t.hidden?t.textContent:null;})()", self.label())

    def type_text(self, text):
        type_into(self.app, self.label(), text)

    def label(self):
        return sorted(l for l in self.app.state() if l.startswith("doc-"))[-1]

    def linked(self, data):
        want = hashlib.sha256(data).hexdigest()
        return want in [l["sha256"] for l in self.standin.control("docs")["links"]]

    def test_1_a_clean_file_replaced_on_disk_shows_the_new_version(self):
        self.app.wait_page(SERVICE + "/next/signin?next=%2Fhome")
        self.app.eval("document.getElementById('signin').click(); 0")
        self.app.wait_url(SERVICE + "/next/home")
        second = subprocess.run([str(PROGRAM), str(self.plan)], timeout=60, capture_output=True)
        self.assertEqual(second.returncode, 0, second.stderr)
        editor_loaded(self.app, "doc-0")
        x_window_of(PLAN)
        theirs = office_bytes("the plan as another app wrote it")
        replace_outside(self.plan, theirs)
        wait_until(lambda: self.toast() == "The file changed on disk; showing the new version",
                   what="the changed-on-disk notice")
        # The page read the file again: the service copy it edits holds the new bytes.
        wait_until(lambda: self.linked(theirs), what="the new version linked")
        editor_loaded(self.app, "doc-0")
        self.app.settled("doc-0")
        screenshot("docs-disk-reloaded")

    def test_2_unsaved_edits_under_a_changed_file_ask_and_keep_mine_wins(self):
        self.type_text("Mine, typed here.")
        x_window_of(DIRTY)
        third = office_bytes("a third version from elsewhere")
        replace_outside(self.plan, third)
        x_window_of("\u201cPlan.docx\u201d was changed on disk")
        self.app.settled()
        screenshot("docs-disk-prompt")
        press("\u201cPlan.docx\u201d was changed on disk", 0, 3)  # Keep Mine
        # The file on disk stays theirs until the page's next save, which is the editor's: not
        # when the answer has been taken, nor when the page has heard of it.
        x_window_gone("\u201cPlan.docx\u201d was changed on disk")
        self.app.settled(self.label())
        self.assertEqual(self.plan.read_bytes(), third)
        save_key(DIRTY)
        wait_until(lambda: changes_in(self.plan) == "Mine, typed here.",
                   what="the editor's version on disk")
        x_window_of(PLAN)

    def test_3_save_as_copy_keeps_both_versions(self):
        self.type_text("My version, kept as a copy.")
        x_window_of(DIRTY)
        theirs = office_bytes("a fourth version from elsewhere")
        replace_outside(self.plan, theirs)
        press("\u201cPlan.docx\u201d was changed on disk", 2, 3)  # Save as Copy...
        dialog = x_window_of("Save as Copy")
        # The chosen name replaces the suggested one. It shares no first letter with a file in the
        # folder, which the field would complete as it is typed.
        type_in_field(dialog, "Kept mine.docx")
        screenshot("docs-disk-save-as-copy")
        key_press("Return")
        copy = self.plan.parent / "Kept mine.docx"
        try:
            wait_until(lambda: changes_in(copy) == "My version, kept as a copy.",
                       what="the editor's version in the copy")
        except AssertionError:
            print("folder:", {p.name: p.read_bytes()[:80] for p in self.plan.parent.iterdir()},
                  "toast:", self.toast(), "state:", self.app.state().keys())
            screenshot("docs-disk-save-as-copy-failed")
            raise
        # The window goes on with the copy, saved; the file the other program wrote stays theirs.
        # The notice shows for a few seconds only, the title stays: the notice first.
        wait_until(lambda: self.toast() == "Saved", what="the saved notice")
        x_window_of("Kept mine.docx \u2014 Quillmark Docs")
        self.assertEqual(self.plan.read_bytes(), theirs)

    def test_4_the_editors_close_releases_the_service_copy_and_closes_the_window(self):
        released = len(self.standin.control("docs")["released"])
        self.app.eval("(function(){var f=document.querySelector('iframe[name^=\"qm-editor-\"]');"
                      "f.contentWindow.__editor.close();return 0;})()", "doc-0")
        wait_until(lambda: "doc-0" not in self.app.state(), what="doc-0 closed")
        self.assertEqual(len(self.standin.control("docs")["released"]), released + 1)
        # Opened again for the quit.
        second = subprocess.run([str(PROGRAM), str(self.plan)], timeout=60, capture_output=True)
        self.assertEqual(second.returncode, 0, second.stderr)
        editor_loaded(self.app, "doc-1")

    def test_5_closing_with_a_version_not_on_disk_offers_save_as(self):
        self.plan.chmod(0o444)
        try:
            self.type_text("A version the disk refuses.")
            save_key(DIRTY)
            x_window_of("\u201cPlan.docx\u201d was not saved")
            press("\u201cPlan.docx\u201d was not saved", 0, 1)
            press_close(DIRTY)
            question = "\u201cPlan.docx\u201d could not be saved to disk"
            x_window_of(question)
            self.app.settled()
            screenshot("docs-close-not-on-disk")
            press(question, 2, 3)  # Cancel
            x_window_gone(question)
            self.app.settled(self.label())
            self.assertIn(self.label(), self.app.state())
        finally:
            self.plan.chmod(0o644)
        # The watcher writes the owed version once the file may be written again.
        wait_until(lambda: changes_in(self.plan) == "A version the disk refuses.",
                   what="the owed version on disk")
        x_window_of(PLAN)

    def test_6_quit_with_unsaved_edits_asks_first(self):
        self.type_text("Edits nobody saved.")
        x_window_of(DIRTY)
        question = "Do you want to save the changes you made to \u201cPlan.docx\u201d\\?"
        watcher("click", "Quit Quillmark")
        x_window_of(question)
        self.app.settled()
        screenshot("docs-quit-prompt")
        press(question, 2, 3)  # Cancel
        # A quit would follow the answer on the UI thread, before the next script's.
        x_window_gone(question)
        self.app.settled("doc-1")
        self.assertIsNone(self.app.proc.poll())
        self.assertIn("doc-1", self.app.state())
        watcher("click", "Quit Quillmark")
        press(question, 1, 3)  # Don't Save
        self.assertEqual(self.app.proc.wait(30), 0)
        self.assertEqual(changes_in(self.plan), "A version the disk refuses.")


if __name__ == "__main__":
    unittest.main(verbosity=2, failfast=True)
