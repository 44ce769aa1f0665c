"""The program against the stand-in service: start route, sign-in, service pages and commands,
outside links, downloads, closing, second starts, the way into the browser and a restart."""
import json
import subprocess
import unittest

from harness import (BUILD, HOME, PROGRAM, SERVICE, SESSION, Program, Standin, install_recording_opener,
                     press_close, read_lines, screenshot, serve_https, wait_until)


class ServiceSession(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.opened = install_recording_opener()
        cls.standin = Standin()
        cls.app = Program()
        cls.app.wait_ready()

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        cls.standin.stop()

    def test_01_start_page_probes_then_shows_sign_in(self):
        self.app.wait_page(SERVICE + "/next/signin?next=%2Fhome")
        self.assertTrue(self.app.window("main")["visible"])
        self.assertEqual(self.app.eval("document.querySelector('h1').textContent"), "Sign in")
        probes = [r for r in self.standin.control("log") if r["path"] == "/desktop/latest.json"]
        self.assertTrue(probes, "the start page never probed the service")

    def test_02_signed_in_home(self):
        self.app.eval("document.getElementById('signin').click(); 0")
        self.app.wait_url(SERVICE + "/next/home")
        # The page's own desktop_info call answered.
        info = wait_until(lambda: self.app.eval(
            "var e=document.getElementById('desktop-info');e.dataset.state?e.textContent:null"),
            what="desktop_info on the home page")
        info = json.loads(info)
        self.assertEqual(info["platform"], "linux")
        self.assertEqual(list(info), ["app", "version", "platform", "keychain", "autostart",
                                      "features"])
        self.assertFalse(info["autostart"])
        self.app.settled("main")
        screenshot("main-home")

    def test_03_service_page_commands(self):
        state, value = self.app.invoke("desktop_info")
        self.assertEqual(state, "ok")
        self.assertEqual(value["app"], "Quillmark")
        self.assertEqual(self.app.invoke("Desktop_info"),
                         ("error", "Command Desktop_info not allowed by ACL"))
        self.assertEqual(self.app.invoke("engine_status"),
                         ("error", "Command engine_status not allowed by ACL"))
        self.assertEqual(self.app.invoke("open_external", {"url": "file:///etc/passwd"}),
                         ("error", "scheme not allowed"))
        # The bridge tells the page where it runs.
        desk = self.app.eval("[window.__QUILLMARK_DESKTOP__.platform,"
                             "window.__QUILLMARK_DESKTOP__.window]")
        self.assertEqual(desk, ["linux", "main"])
        ua = self.app.eval("navigator.userAgent")
        self.assertEqual(ua.count(" QuillMK-Desktop/"), 1)

    def test_04_outside_link_goes_to_the_system_opener(self):
        before = len(read_lines(self.opened))
        self.app.eval("document.getElementById('outside-link').click(); 0")
        wait_until(lambda: len(read_lines(self.opened)) > before, what="the opener")
        self.assertEqual(read_lines(self.opened)[before:], ["https://outside.example/welcome"])
        # A second open or a move of the window would come in the same handling of the click.
        self.app.settled("main")
        self.assertEqual(self.app.url(), SERVICE + "/next/home")
        self.assertEqual(len(read_lines(self.opened)), before + 1)

    def test_05_download_lands_in_downloads_with_a_free_name(self):
        downloads = HOME / "Downloads"
        for n in range(2):
            self.app.eval("document.getElementById('download-link').click(); 0")
            want = downloads / ("report.pdf" if n == 0 else "report (1).pdf")
            wait_until(lambda: want.exists() and want.stat().st_size > 0, what=str(want))
        self.assertEqual(sorted(p.name for p in downloads.iterdir()),
                         ["report (1).pdf", "report.pdf"])
        self.assertEqual(self.app.url(), SERVICE + "/next/home")
        notices = SESSION / "notices.jsonl"
        done = wait_until(lambda: [json.loads(l) for l in read_lines(notices)
                                   if "Download complete" in l], what="download notices")
        self.assertEqual(done[0]["body"], "report.pdf saved to Downloads")

    def test_06_frames_cannot_move_the_window_or_open_outside(self):
        before = len(read_lines(self.opened))
        self.app.eval(
            "var f=document.createElement('iframe');f.id='probe';f.src='/next/frame';"
            "document.body.appendChild(f);0")
        wait_until(lambda: self.app.eval(
            "var f=document.getElementById('probe');"
            "(f.contentDocument&&f.contentDocument.readyState==='complete'&&"
            "f.contentWindow.location.pathname==='/next/frame')||null"), what="the frame")
        # No entry point inside frames, and a call posted to the top window is dropped.
        self.assertEqual(self.app.eval(
            "typeof document.getElementById('probe').contentWindow.__QM_INVOKE__"), "undefined")
        self.app.eval(
            "document.getElementById('probe').contentWindow.eval(\"parent.postMessage({__qm:"
            "'call',id:7,cmd:'open_external',args:JSON.stringify({url:"
            "'https://outside.example/forged'})},'*')\");0")
        # Frame navigations: an outside site, a route link that would move the main window, a
        # mail link.
        for target in ["https://outside.example/in-frame", SERVICE + "/n/98-41-234567",
                       "mailto:frame@outside.example"]:
            self.app.eval("document.getElementById('probe').contentWindow.location.href=" +
                          json.dumps(target) + ";0")
            # The navigation starts within the next frames; the program decides on it before it
            # answers the page's next script.
            self.app.settled("main")
        self.assertEqual(self.app.url(), SERVICE + "/next/home")
        self.assertEqual(read_lines(self.opened)[before:], [])

    def test_07_close_hides_and_the_process_stays(self):
        press_close("Quillmark")
        wait_until(lambda: not self.app.window("main")["visible"], what="main hidden")
        self.app.settled()
        self.assertIsNone(self.app.proc.poll())
        self.assertIn("main", self.app.state())

    def test_08_second_start_hands_over_the_link(self):
        second = subprocess.run([str(PROGRAM), "quillmark://mail/inbox"], timeout=60,
                                capture_output=True)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.app.wait_url(SERVICE + "/next/mail/inbox")
        wait_until(lambda: self.app.window("main")["visible"], what="main shown")
        # The page took the route itself or loaded it; either way the inbox shows.
        wait_until(lambda: self.app.eval(
            "var f=document.getElementById('folder');f?f.textContent:null"),
            what="the inbox page")
        self.assertEqual(len([e for e in self.app.events() if e["event"] == "ready"]), 1)

    def test_08a_a_handed_over_link_stays_in_its_section(self):
        for link in ["quillmark://mail/../../signout", "quillmark://mail/%2e%2e/%2E%2E/signout"]:
            self.app.eval(f"location.href={json.dumps(SERVICE + '/next/mail/inbox')};0")
            self.app.wait_page(SERVICE + "/next/mail/inbox")
            second = subprocess.run([str(PROGRAM), link], timeout=60, capture_output=True)
            self.assertEqual(second.returncode, 0, second.stderr)
            # The second start ends once its link was handed over; the running copy handles it on
            # its UI thread, before its next answer.
            wait_until(lambda: self.app.window("main")["visible"], what="main shown")
            self.app.settled("main")
            # No route: main is only shown, on the page it had, and the session stays.
            self.assertEqual(self.app.url(), SERVICE + "/next/mail/inbox")
            self.assertTrue(self.app.window("main")["visible"])
        self.assertFalse([r for r in self.standin.control("log")
                          if r["path"] in ("/next/signout", "/next/mail/signout")])

    def test_09_viewer_windows_open_outside_pages_natively(self):
        outside = OutsideSite()
        try:
            self.app.eval("location.href='/next/home';0")
            self.app.wait_url(SERVICE + "/next/home")
            wait_until(lambda: self.app.eval("document.readyState==='complete'&&"
                                             "!!document.getElementById('settings-link')"),
                       what="home page")
            self.app.eval("document.getElementById('settings-link').click();0")
            self.app.wait_page(SERVICE + "/settings.html", label="viewer-0")
            self.assertEqual(self.app.url(), SERVICE + "/next/home")
            self.assertEqual(self.app.eval("window.__QUILLMARK_DESKTOP__.window", "viewer-0"),
                             "viewer")
            self.assertEqual(self.app.invoke("desktop_info", view="viewer-0"),
                             ("error", "Command desktop_info not allowed by ACL"))
            before = len(read_lines(self.opened))
            # A frame showing the outside site opens nothing.
            self.app.eval("var f=document.createElement('iframe');f.src=" +
                          json.dumps(outside.url("/frame")) + ";document.body.appendChild(f);0",
                          "viewer-0")
            wait_until(lambda: "/frame" in outside.paths, what="the frame's request")
            self.app.call("new Promise(function(r){var f=document.querySelector('iframe');"
                          "if(f.contentDocument===null||f.contentDocument.readyState==="
                          "'complete')r(0);else f.onload=function(){r(0);};})", "viewer-0")
            self.app.settled("viewer-0")
            self.assertEqual(read_lines(self.opened)[before:], [])
            # A link of the page itself goes to the system opener once the site answers.
            self.app.eval("var a=document.createElement('a');a.href=" +
                          json.dumps(outside.url("/page")) +
                          ";document.body.appendChild(a);a.click();0", "viewer-0")
            wait_until(lambda: len(read_lines(self.opened)) > before, what="the opener")
            self.assertEqual(read_lines(self.opened)[before:], [outside.url("/page")])
            self.app.settled("viewer-0")
            self.assertEqual(self.app.url("viewer-0"), SERVICE + "/settings.html")
        finally:
            outside.stop()


    def test_10_the_home_pages_browser_button_opens_the_browser(self):
        self.app.eval(f"location.href={json.dumps(SERVICE + '/next/home')};0")
        self.app.wait_page(SERVICE + "/next/home")
        self.assertEqual(self.app.eval("document.getElementById('open-browser').textContent"),
                         "Browser")
        self.app.eval("document.getElementById('open-browser').click();0")
        wait_until(lambda: self.app.window("browser-1"), what="the browser window")
        wait_until(lambda: self.app.eval(
            "location.href.startsWith('qmapp://localhost/browser/chrome.html') && "
            "document.readyState === 'complete'", "bchrome-1"), what="the chrome page")
        # The page's call answered as a service page's does.
        wait_until(lambda: self.app.eval("document.getElementById('result').textContent") ==
                   "null", what="the answer on the page")
        self.app.settled("bchrome-1")
        screenshot("browser-from-the-home-page")

    def test_11_the_session_outlasts_a_restart(self):
        self.assertEqual(self.app.stop(), 0)
        type(self).app = Program()
        self.app.wait_ready()
        # Straight to the signed-in home page: no sign-in after the restart.
        self.app.wait_page(SERVICE + "/next/home")
        self.assertTrue(self.app.eval("!!document.getElementById('open-browser')"))


class OutsideSite:
    """A web site on another port of the service host: not the service origin, so outside the
    app (it shows the stand-in's certificate, which test builds accept for that host)."""

    def __init__(self):
        self.paths = []
        self.server = serve_https(0, BUILD / "standin/server.pem", BUILD / "standin/server-key.pem",
                                  b"<!doctype html><p>outside</p>", self.paths)

    def url(self, path):
        return f"https://localhost:{self.server.server_address[1]}{path}"

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
