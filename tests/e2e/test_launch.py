"""Launch arguments without a service: start at login, second starts, the self-test guard."""
import json
import os
import subprocess
import time
import unittest

from harness import PROGRAM, Program, wait_until, x_window_of


class Launch(unittest.TestCase):
    def test_autostart_stays_hidden_until_a_second_start(self):
        app = Program("--autostart")
        try:
            app.wait_ready()
            wait_until(lambda: "main" in app.state(), what="main window")
            time.sleep(2)
            self.assertFalse(app.window("main")["visible"])
            # A second start that brings nothing usable shows it, and ends with code 0.
            self.assertEqual(subprocess.run([str(PROGRAM)], timeout=60).returncode, 0)
            wait_until(lambda: app.window("main")["visible"], what="main shown")
        finally:
            self.assertEqual(app.stop(), 0)
        # The exit handling ran: the loop ended and was marked.
        self.assertEqual(app.events()[-1]["event"], "exit")

    def test_second_start_with_bytes_that_are_not_text_leaves_the_copy_running(self):
        app = Program("--autostart")
        try:
            app.wait_ready()
            wait_until(lambda: "main" in app.state(), what="main window")
            start = subprocess.run([bytes(PROGRAM), b"quillmark://mail/\xff\xfe"], timeout=60)
            self.assertEqual(start.returncode, 0)
            # The link names no route once its bytes are replaced: main is only shown.
            wait_until(lambda: app.window("main")["visible"], what="main shown")
            time.sleep(1)
            self.assertIsNone(app.proc.poll(), "the running copy ended")
            self.assertEqual(subprocess.run([str(PROGRAM)], timeout=60).returncode, 0)
        finally:
            self.assertEqual(app.stop(), 0)

    def test_selftest_guard_sees_the_running_copy(self):
        app = Program()
        try:
            app.wait_ready()
            guard = subprocess.run([str(PROGRAM)], timeout=60, capture_output=True, text=True,
                                   env=dict(os.environ, QUILLMK_BROWSER_SELFTEST="/nonexistent"))
            self.assertEqual(guard.returncode, 3)
            self.assertEqual(guard.stderr, "[selftest] Quillmark is already running; not "
                                           "starting (would hand off to it).\n")
        finally:
            app.stop()

    def test_desktop_entry_registers_the_scheme(self):
        app = Program()
        try:
            app.wait_ready()
            entry = os.path.join(os.environ["XDG_DATA_HOME"],
                                 "applications/com.quillmark.desktop.desktop")
            with open(entry) as f:
                text = f.read()
            self.assertIn("x-scheme-handler/quillmark", text)
            self.assertIn(str(PROGRAM), text)
        finally:
            app.stop()

    def test_main_window_geometry_survives_a_restart(self):
        state = os.path.join(os.environ["XDG_CONFIG_HOME"], "com.quillmark.desktop",
                             ".window-state.json")
        app = Program()
        app.wait_ready()
        wait_until(lambda: app.window("main") and app.window("main")["visible"], what="main")
        self.assertEqual(app.stop(), 0)
        with open(state) as f:
            saved = json.load(f)
        self.assertEqual((saved["main"]["width"], saved["main"]["height"]), (1280, 820))
        saved["main"].update(width=1000, height=700)
        with open(state, "w") as f:
            json.dump(saved, f)
        app = Program()
        try:
            app.wait_ready()
            win = x_window_of("Quillmark")
            geometry = wait_until(lambda: subprocess.run(
                ["xdotool", "getwindowgeometry", win], capture_output=True, text=True).stdout,
                what="geometry")
            self.assertIn("Geometry: 1000x700", geometry)
        finally:
            app.stop()


if __name__ == "__main__":
    unittest.main(verbosity=2)
