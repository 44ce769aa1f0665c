"""Launch arguments without a service: start at login, second starts, the self-test guard; the
main window's icon and its web process ending. The browser links open behind the session gate,
so their tests sign in on the stand-in service first."""
import http.server
import json
import os
import signal
import subprocess
import threading
import unittest

from harness import (PROGRAM, SOURCE, Program, Standin, one_page_handler, processes_below,
                     screenshot, sign_in_first, wait_until, x_window_of)
from shell_harness import png_argb, window_icon


def web_processes(pid):
    """The web processes the program started."""
    return [p for p, name in processes_below(pid).items() if name == "WebKitWebProces"]


def tabs_showing(app, path):
    """The browser tabs (label, address) that show the app page at `path`."""
    return [(v["label"], v["url"]) for label, w in app.state().items()
            if label.startswith("browser-") for v in w["views"]
            if v["label"].startswith("btab-") and v["url"].startswith("qmapp://localhost" + path)]


def tab_urls(app, path):
    return [url for _, url in tabs_showing(app, path)]


def drawn_tab(app, path):
    """A tab showing the loaded app page at `path` that has drawn since, or None while there is
    none (the tab's view can change while the program sets its windows up)."""
    for tab, _ in tabs_showing(app, path):
        try:
            if app.eval(f"location.pathname==={json.dumps(path)}&&"
                        "document.readyState==='complete'", tab):
                app.settled(tab)
                return tab
        except AssertionError:
            pass
    return None


class Launch(unittest.TestCase):
    def test_autostart_stays_hidden_until_a_second_start(self):
        app = Program("--autostart")
        try:
            app.wait_ready()
            wait_until(lambda: "main" in app.state(), what="main window")
            # Start-up is over once the program says ready; it would have shown main by then.
            app.settled()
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
            app.settled()
            self.assertIsNone(app.proc.poll(), "the running copy ended")
            self.assertEqual(subprocess.run([str(PROGRAM)], timeout=60).returncode, 0)
        finally:
            self.assertEqual(app.stop(), 0)

    def test_a_second_start_with_a_browser_link_leaves_main_where_it_is(self):
        standin = Standin()
        sign_in_first()
        app = Program("--autostart")
        try:
            app.wait_ready()
            wait_until(lambda: "main" in app.state(), what="main window")
            start = subprocess.run([str(PROGRAM), "quillmk://history"], timeout=60)
            self.assertEqual(start.returncode, 0)
            wait_until(lambda: tab_urls(app, "/browser/history.html"), what="the history tab")
            wait_until(lambda: drawn_tab(app, "/browser/history.html"), what="the history tab drawn")
            screenshot("second-start-history-tab")
            # The hand-over raised only the browser: its program path is no argument.
            self.assertFalse(app.window("main")["visible"])
            # With nothing after the program path, a start shows main.
            self.assertEqual(subprocess.run([str(PROGRAM)], timeout=60).returncode, 0)
            wait_until(lambda: app.window("main")["visible"], what="main shown")
        finally:
            code = app.stop()
            standin.stop()  # also when the program failed, so the next test gets port 443
            self.assertEqual(code, 0)

    def test_each_hand_over_names_the_browser_window_after_the_tab_it_opened(self):
        standin = Standin()
        sign_in_first()
        pages = http.server.ThreadingHTTPServer(("127.0.0.1", 0), one_page_handler(
            b"<!doctype html><title>Kiwi market</title><p>kiwis"))
        threading.Thread(target=pages.serve_forever, daemon=True).start()
        web = f"http://127.0.0.1:{pages.server_port}/kiwi.html"
        app = Program("--autostart")
        try:
            app.wait_ready()
            wait_until(lambda: "main" in app.state(), what="main window")
            # Each start hands its link over; the window's title follows the tab it opened.
            for link, title in [("quillmk://history", "History"),
                                ("quillmk://bookmarks", "Bookmarks"),
                                (web, "Kiwi market"),
                                ("quillmk://downloads", "Downloads")]:
                with self.subTest(link=link):
                    self.assertEqual(subprocess.run([str(PROGRAM), link], timeout=60).returncode, 0)
                    x_window_of(f"{title} — Quillmark Browser")
            screenshot("hand-over-window-title")
        finally:
            code = app.stop()
            pages.shutdown()
            pages.server_close()
            standin.stop()  # also when the program failed, so the next test gets port 443
            self.assertEqual(code, 0)

    def test_a_browser_link_on_the_first_start_opens_after_setup(self):
        standin = Standin()
        sign_in_first()
        app = Program("quillmk://history")
        try:
            app.wait_ready()
            wait_until(lambda: tab_urls(app, "/browser/history.html"), what="the history tab")
            wait_until(lambda: app.window("main") and app.window("main")["visible"],
                       what="main shown")
        finally:
            code = app.stop()
            standin.stop()  # also when the program failed, so the next test gets port 443
            self.assertEqual(code, 0)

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

    def test_the_main_window_carries_the_program_icon(self):
        app = Program()
        try:
            app.wait_ready()
            win = x_window_of("Quillmark")
            icon = wait_until(lambda: window_icon(win), what="the window's icon")
            # Not the window manager's generic one: the program's own, pixel for pixel.
            self.assertEqual(icon[:2], (128, 128))
            self.assertEqual(icon[2], png_argb(SOURCE / "icons/128x128.png"))
        finally:
            app.stop()

    def test_a_killed_web_process_brings_the_page_back(self):
        app = Program()
        try:
            app.wait_ready()
            start_page = "document.readyState==='complete'&&!!document.getElementById('connecting')"
            wait_until(lambda: app.eval(start_page), what="the start page")
            app.eval("window.__before=1;0")
            pids = web_processes(app.proc.pid)
            self.assertTrue(pids)
            for pid in pids:
                os.kill(pid, signal.SIGKILL)

            def fresh_start_page():
                try:
                    return app.eval(f"window.__before===undefined&&{start_page}", timeout=10)
                except AssertionError:
                    return False  # no page to run in while the process is gone
            wait_until(fresh_start_page, what="the start page loaded again")
            self.assertEqual(app.url(), "qmapp://localhost/index.html")
            screenshot("web-process-ended-page-back")
            self.assertIsNone(app.proc.poll())
        finally:
            self.assertEqual(app.stop(), 0)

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
