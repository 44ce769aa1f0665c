"""The start page while the service cannot be reached, and when it comes back."""
import time
import unittest

from harness import SERVICE, Program, Standin, screenshot, wait_until


class Offline(unittest.TestCase):
    def test_offline_panel_then_recovery(self):
        standin = Standin()
        app = None
        try:
            standin.control("stop-answering")
            app = Program()
            app.wait_ready()
            wait_until(lambda: app.eval("document.getElementById('offline').hidden===false"),
                       what="the offline panel")
            self.assertEqual(app.url(), "qmapp://localhost/index.html")
            self.assertEqual(app.eval("document.querySelector('#offline h1').textContent"),
                             "You're offline")
            # The start page is no service page: the command is refused by its caller check.
            self.assertEqual(app.invoke("desktop_info"), ("error", "forbidden"))
            time.sleep(1)
            screenshot("main-offline")
            # Still offline after a retry round.
            time.sleep(6)
            self.assertEqual(app.url(), "qmapp://localhost/index.html")
            standin.control("resume")
            app.wait_url(SERVICE + "/next/signin?next=%2Fhome", timeout=30)
        finally:
            if app:
                app.stop()
            standin.stop()

    def test_start_page_connecting(self):
        # Without any service the probe waits on a refused connection; the first thing shown is
        # the connecting panel.
        app = Program()
        try:
            app.wait_ready()
            wait_until(lambda: app.eval("document.getElementById('connecting')!==null"),
                       what="the start page")
            screenshot("main-start")
            self.assertEqual(app.eval("document.querySelector('#connecting h1').textContent"),
                             "Quillmark")
        finally:
            app.stop()


if __name__ == "__main__":
    unittest.main(verbosity=2)
