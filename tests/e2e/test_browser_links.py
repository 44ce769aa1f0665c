"""The browser chrome's links in the real program: a site report reaches the service with the
session cookie, and an address of another app is asked about on a native dialog first and
handed to the system only on "Open"."""
import json
import subprocess
import unittest

from harness import (SERVICE, Program, Standin, focus_window, install_recording_opener,
                     press_close, read_lines, screenshot, wait_until, x_window_gone, x_window_of)


class BrowserLinks(unittest.TestCase):
    def test_report_and_other_apps_links_from_the_chrome(self):
        opened = install_recording_opener()
        standin = Standin()
        app = Program()
        try:
            app.wait_ready()
            app.wait_page(SERVICE + "/next/signin?next=%2Fhome")
            app.eval("document.getElementById('signin').click(); 0")
            app.wait_url(SERVICE + "/next/home")
            self.assertEqual(app.invoke("open_browser", {}), ("ok", None))
            wait_until(lambda: app.window("browser-1"), what="the browser window")
            # Not the new view's empty first document, which has no bridge.
            wait_until(lambda: app.eval(
                "location.href.startsWith('qmapp://localhost/browser/chrome.html') && "
                "document.readyState === 'complete'", "bchrome-1"), what="the chrome page")

            note = "नमस्ते " * 100  # 600 characters: the service gets the first 500
            self.assertEqual(app.invoke("browser_chrome", {"op": "report", "args": {
                "site": "localhost", "note": note}}, "bchrome-1"), ("ok", None))
            reports = wait_until(lambda: standin.control("reports"), what="the site report")
            body = json.loads(reports[0]["body"])
            self.assertEqual(body["site"], "localhost")
            self.assertEqual(body["note"], note[:500])
            self.assertEqual(body["os"], "linux")
            self.assertIn("qmk_session=", reports[0]["cookie"] or "")

            # A mail address typed in the address field: the question comes first, and closing
            # it opens nothing.
            before = len(read_lines(opened))
            self.assertEqual(app.invoke("browser_chrome", {"op": "navigate", "args": {
                "input": "mailto:someone@example.test"}}, "bchrome-1"), ("ok", None))
            x_window_of("Open in another app")
            app.settled()
            screenshot("browser-ask-other-app")
            press_close("Open in another app")
            # The answer is handled before the program's next; an open it made late would still
            # show in the list the "Open" below ends with.
            x_window_gone("Open in another app")
            app.settled()
            self.assertEqual(read_lines(opened)[before:], [])
            # Asked again, "Open" (the focused button) hands the whole address to the system.
            self.assertEqual(app.invoke("browser_chrome", {"op": "navigate", "args": {
                "input": "mailto:someone@example.test"}}, "bchrome-1"), ("ok", None))
            win = x_window_of("Open in another app")
            focus_window(win)
            subprocess.run(["xdotool", "key", "Return"], check=True)
            wait_until(lambda: read_lines(opened)[before:], what="the mail link handed over")
            self.assertEqual(read_lines(opened)[before:], ["mailto:someone@example.test"])
        finally:
            app.stop()
            standin.stop()


if __name__ == "__main__":
    unittest.main(verbosity=2)
