"""The start page while the service cannot be reached, and when it comes back."""
import socket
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
            wait_until(lambda: app.eval(
                "(function(){var e=document.getElementById('offline');return !!e&&!e.hidden})()"),
                       what="the offline panel")
            self.assertEqual(app.url(), "qmapp://localhost/index.html")
            self.assertEqual(app.eval("document.querySelector('#offline h1').textContent"),
                             "You're offline")
            # The start page is no service page: the command is refused by its caller check.
            self.assertEqual(app.invoke("desktop_info"), ("error", "forbidden"))
            app.settled()
            screenshot("main-offline")
            # Still offline after a retry round: the page's next probe fails, and the page stays.
            app.eval("(function(){var f=window.fetch;window.fetch=function(){var p=f.apply(this,"
                     "arguments);p.catch(function(){window.__qmFailed=true;});return p;};"
                     "return 0;})()")
            wait_until(lambda: app.eval("window.__qmFailed===true"), what="a failed retry")
            self.assertEqual(app.url(), "qmapp://localhost/index.html")
            standin.control("resume")
            app.wait_url(SERVICE + "/next/signin?next=%2Fhome", timeout=30)
        finally:
            if app:
                app.stop()
            standin.stop()

    def test_start_page_connecting(self):
        # A service that takes the connection and never answers: the probe waits (up to its
        # time-out) and the connecting panel stays.
        silent = socket.socket()
        silent.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        silent.bind(("127.0.0.1", 443))
        silent.listen(16)
        app = Program()
        try:
            app.wait_ready()
            wait_until(lambda: app.eval(
                "(function(){var e=document.getElementById('connecting');return !!e&&!e.hidden})()"),
                       what="the start page")
            screenshot("main-start")
            self.assertEqual(app.eval("document.querySelector('#connecting h1').textContent"),
                             "Quillmark")
            self.assertEqual(app.url(), "qmapp://localhost/index.html")
        finally:
            app.stop()
            silent.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
