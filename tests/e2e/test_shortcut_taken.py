"""Ctrl+Shift+E held by another X client when the program starts: the tray shows it off without a
notice, turning it on from the tray says "Shortcut unavailable", and once the other client lets
go the tray turns it on and the key opens the quick-entry window."""
import json
import os
import unittest
from pathlib import Path

from harness import Program, wait_until
from shell_harness import (KEY_GRABBER, Child, key_press, notices, tray_host, tray_menu,
                           wait_for_window_manager, wait_notice, watcher, x_windows)

ITEM = "Quick expense shortcut (Ctrl+Shift+E)"
SETTINGS = Path(os.environ["XDG_DATA_HOME"]) / "com.quillmark.desktop" / "settings.json"


def item_state():
    return next(e for e in tray_menu() if e.startswith(ITEM))


class ShortcutTaken(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        wait_for_window_manager()
        cls.grabber = Child(KEY_GRABBER, "e", "ctrl", "shift", ready="grabbed")
        cls.tray = tray_host()
        cls.app = Program()
        cls.app.wait_ready()

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        cls.tray.stop()
        cls.grabber.stop()

    def test_1_refused_at_start_shows_off_and_says_nothing(self):
        wait_until(lambda: item_state() == ITEM + " [ ]", what="the item unchecked")
        self.app.settled()
        self.assertEqual(notices("Shortcut unavailable"), [])
        self.assertFalse(SETTINGS.exists(), "start-up wrote the settings")
        # The key is the other client's.
        key_press("ctrl+shift+e")
        self.assertEqual(self.grabber.next_line(), "pressed")
        # The program would have had the key first; a window it opened shows before its answer.
        self.app.settled()
        self.assertIsNone(self.app.window("quick"))

    def test_2_turning_it_on_from_the_tray_says_unavailable(self):
        watcher("click", ITEM)
        n = wait_notice("Shortcut unavailable")
        self.assertEqual(n["body"], "CommandOrControl+Shift+E is in use by another app "
                         "(Ctrl+Shift+E is grabbed by another X client).")
        self.assertEqual(item_state(), ITEM + " [ ]")
        wait_until(SETTINGS.exists, what="the settings file")
        self.assertFalse(json.loads(SETTINGS.read_text())["quick_expense_shortcut"])

    def test_3_once_free_the_tray_turns_it_on_and_the_key_works(self):
        self.grabber.stop()
        before = len(notices())
        watcher("click", ITEM)
        wait_until(lambda: item_state() == ITEM + " [x]", what="the item checked")
        self.assertTrue(json.loads(SETTINGS.read_text())["quick_expense_shortcut"])
        key_press("ctrl+shift+e")
        wait_until(lambda: x_windows("ZorvBot quick entry"), what="the quick-entry window")
        self.assertEqual(notices()[before:], [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
