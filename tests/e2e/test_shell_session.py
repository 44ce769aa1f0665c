"""The program's tray, page notices, secure store, ZorvNumber copy, quick-entry shortcut and quit,
as a person and the service's pages reach them, against the stand-in service."""
import json
import subprocess
import unittest

from harness import SERVICE, SOURCE, Program, Standin, press_close, screenshot, wait_until
from shell_harness import (click_notice, clipboard_text, key_press, keyring_lookup, keyring_store,
                           notices, png_argb, tray_host, tray_menu, wait_for_window_manager,
                           wait_notice, watcher, window_icon, x_windows)

# The tray menu at first start as the host shows it: the text after each line's tab.
TRAY_MENU = [line.split("\t")[-1] for line in
             (SOURCE / "tests/data/tray_menu.txt").read_text(encoding="utf-8").splitlines()
             if line and not line.startswith("#")]


def focus_window(title):
    win = wait_until(lambda: x_windows(title), what=f"X window {title}")[0]
    subprocess.run(["xdotool", "windowactivate", "--sync", win], check=False, timeout=30)


class ShellSession(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        wait_for_window_manager()
        cls.standin = Standin()
        cls.tray = tray_host()
        cls.app = Program()
        cls.app.wait_ready()

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        cls.tray.stop()
        cls.standin.stop()

    def visible(self, label):
        w = self.app.window(label)
        return bool(w and w["visible"])

    def focused(self, label):
        w = self.app.window(label)
        return bool(w and w["visible"] and w["focused"])

    def home(self):
        """The signed-in home page in the main window."""
        if not (self.app.url() or "").startswith(SERVICE + "/next/home"):
            self.app.eval(f"location.href={json.dumps(SERVICE + '/next/signin?next=%2Fhome&auto=1')};0")
            self.app.wait_url(SERVICE + "/next/home")
        wait_until(lambda: self.app.eval("document.readyState==='complete'&&"
                                         "!!document.getElementById('make-notice')"),
                   what="the home page")

    def test_01_the_tray_registers_with_the_whole_menu(self):
        d = json.loads(watcher("dump").stdout)
        self.assertEqual(d["item"]["Id"], "main")
        self.assertEqual(d["item"]["ToolTip"][2], "Quillmark")
        self.assertEqual(tray_menu(), TRAY_MENU)

    def test_02_a_left_click_toggles_the_main_window(self):
        self.app.wait_url(SERVICE + "/next/signin")
        focus_window("Quillmark")
        wait_until(lambda: self.focused("main"), what="main focused")
        watcher("activate", "5", "5")
        wait_until(lambda: not self.visible("main"), what="main hidden by the tray")
        watcher("activate", "5", "5")
        wait_until(lambda: self.focused("main"), what="main shown and focused by the tray")
        self.assertTrue(x_windows("Quillmark"))

    def test_03_a_page_notice_is_shown_and_its_click_reaches_the_page(self):
        self.home()
        before = len(notices())
        self.app.eval("document.getElementById('make-notice').click();0")
        n = wait_notice("Test notice", before)
        self.assertEqual(n["body"], "From the stand-in service")
        self.assertEqual(len(notices()), before + 1)
        # Hidden, so that the click has to bring the window back.
        press_close("Quillmark")
        wait_until(lambda: not self.visible("main"), what="main hidden")
        self.assertEqual(self.app.eval("document.getElementById('result').textContent"), "")
        click_notice(n["id"])
        wait_until(lambda: self.visible("main"), what="main shown by the notice")
        wait_until(lambda: self.app.eval("document.getElementById('result').textContent") ==
                   "notice clicked", what="the page's onclick")
        screenshot("shell-notice-clicked")

    def test_04_the_secure_store_round_trips_through_the_keyring(self):
        self.home()
        key, value = "e2e.token:1", "s3cret.Value-42~!{}"
        self.assertEqual(self.app.invoke("secure_get", {"key": key}), ("ok", None))
        self.assertEqual(self.app.invoke("secure_set", {"key": key, "value": "with space"}),
                         ("error", "invalid value"))
        self.assertIsNone(keyring_lookup(key))
        self.assertEqual(self.app.invoke("secure_set", {"key": key, "value": value}),
                         ("ok", None))
        self.assertEqual(keyring_lookup(key), value)
        self.assertEqual(self.app.invoke("secure_get", {"key": key}), ("ok", value))
        self.assertEqual(self.app.invoke("secure_set", {"key": key, "value": "second"}),
                         ("ok", None))
        self.assertEqual(self.app.invoke("secure_get", {"key": key}), ("ok", "second"))
        self.assertEqual(self.app.invoke("secure_delete", {"key": key}), ("ok", None))
        self.assertIsNone(keyring_lookup(key))
        self.assertEqual(self.app.invoke("secure_get", {"key": key}), ("ok", None))
        self.assertEqual(self.app.invoke("secure_delete", {"key": key}), ("ok", None))
        # The application's own entries stay out of the pages' reach, even when they exist.
        keyring_store("docs-offline-key", "kept")
        for command, args in [("secure_get", {"key": "docs-offline-key"}),
                              ("secure_set", {"key": "docs-offline-key", "value": "x"}),
                              ("secure_delete", {"key": "docs-offline-key"})]:
            self.assertEqual(self.app.invoke(command, args), ("error", "invalid key"), command)
        self.assertEqual(keyring_lookup("docs-offline-key"), "kept")

    def test_05_zorv_number_from_the_tray_lands_on_the_clipboard(self):
        self.home()
        self.assertNotEqual(clipboard_text(), "98-41-234567")
        before = len(notices())
        watcher("click", "My ZorvNumber (copy)")
        n = wait_notice("ZorvNumber copied", before)
        self.assertEqual(n["body"], "98-41-234567 is on the clipboard.")
        wait_until(lambda: clipboard_text() == "98-41-234567", what="the clipboard")
        # A report nobody asked for copies nothing.
        self.assertEqual(self.app.invoke("report_zorv_number", {"display": "12-34-567890"}),
                         ("error", "not requested"))
        self.assertEqual(clipboard_text(), "98-41-234567")

    def test_05b_the_unread_badge_draws_over_the_window_icon(self):
        self.home()
        win = wait_until(lambda: x_windows("Quillmark"), what="the main window")[0]
        plain = png_argb(SOURCE / "icons/128x128.png")
        # No unread mail (the page's mail poll keeps the mail part), so the icon is the plain one.
        self.standin.control("mail-unread?count=0")
        self.assertEqual(self.app.invoke("set_badge_part", {"source": "mail", "count": 0}),
                         ("ok", None))

        def icon_is(want):
            icon = window_icon(win)
            return bool(icon) and icon[:2] == (128, 128) and want(icon[2])
        wait_until(lambda: icon_is(lambda px: px == plain), what="the program's own icon")
        self.assertEqual(self.app.invoke("set_badge_part", {"source": "chat", "count": 2}),
                         ("ok", None))
        wait_until(lambda: icon_is(lambda px: px != plain), what="the badge on the icon")
        pixels = window_icon(win)[2]
        # The red dot sits in the bottom right quarter; the rest is the program's icon.
        self.assertEqual(pixels[96 * 128 + 96] & 0xFFFFFF, 0xD92D20)
        self.assertTrue(pixels[:64 * 128] == plain[:64 * 128], "the top half changed")
        screenshot("shell-badge-over-icon")
        self.assertEqual(self.app.invoke("set_badge_part", {"source": "chat", "count": 0}),
                         ("ok", None))
        wait_until(lambda: icon_is(lambda px: px == plain), what="the badge gone")
        self.standin.control("mail-unread?count=3")

    def test_06_ctrl_shift_e_toggles_the_quick_entry_window(self):
        self.assertIsNone(self.app.window("quick"))
        key_press("ctrl+shift+e")
        wait_until(lambda: self.focused("quick"), what="the quick window shown and focused")
        self.assertTrue(x_windows("ZorvBot quick entry"))
        self.app.wait_url(SERVICE + "/next/quick/expense", label="quick")
        screenshot("shell-quick-entry")
        key_press("ctrl+shift+e")
        wait_until(lambda: not self.visible("quick"), what="the quick window hidden")
        self.assertFalse(x_windows("ZorvBot quick entry"))
        key_press("ctrl+shift+e")
        wait_until(lambda: self.focused("quick"), what="the quick window back")
        self.assertEqual(len([w for w in self.app.state() if w == "quick"]), 1)
        # Its close button only hides it; the key brings the same window back.
        press_close("ZorvBot quick entry")
        wait_until(lambda: not self.visible("quick"), what="the quick window closed")
        self.assertFalse(x_windows("ZorvBot quick entry"))
        self.assertIn("quick", self.app.state())
        key_press("ctrl+shift+e")
        wait_until(lambda: self.focused("quick"), what="the quick window after its close")
        self.app.wait_url(SERVICE + "/next/quick/expense", label="quick")

    def test_07_quit_from_the_tray_ends_the_program_with_code_0(self):
        watcher("click", "Quit Quillmark")
        self.assertEqual(self.app.proc.wait(30), 0)
        # The X server takes the windows of a client that has gone in its own time.
        wait_until(lambda: not x_windows("Quillmark"), what="no Quillmark window left")


if __name__ == "__main__":
    unittest.main(verbosity=2, failfast=False)
