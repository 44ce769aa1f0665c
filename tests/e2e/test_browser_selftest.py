"""The browser's self-test in the real program: a small plan run to its end."""
import json
import os
import subprocess
import sys
import time
import unittest

# The program refuses the self-test while another copy of it runs anywhere on the machine (other
# sessions' copies included), so this test runs in a process namespace of its own.
if os.environ.get("QM_PID_INNER") != "1":
    for flags in (["--pid", "--fork", "--mount-proc"],
                  ["--user", "--map-root-user", "--pid", "--fork", "--mount-proc"]):
        if subprocess.run(["unshare", *flags, "true"], capture_output=True).returncode == 0:
            os.execvpe("unshare", ["unshare", *flags, sys.executable, __file__],
                       dict(os.environ, QM_PID_INNER="1"))

from harness import (BUILD, SERVICE, SESSION, SHOTS, Program, Standin, read_lines, screenshot,
                     serve_https, sign_in_first, wait_until)

# The soak's page with an expired certificate; the test build points it here.
EXPIRED_PORT = 8444
CA_CONFIG = """[ca]
default_ca = expired
[expired]
database = index.txt
new_certs_dir = .
serial = serial
default_md = sha256
policy = any
copy_extensions = none
x509_extensions = ext
[any]
commonName = supplied
[ext]
subjectAltName = IP:127.0.0.1
basicConstraints = CA:FALSE
extendedKeyUsage = serverAuth
"""


def expired_certificate(folder):
    """A certificate for 127.0.0.1 from the stand-in's authority whose validity ended in 2020,
    so that expiry is its only fault."""
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "ca.cnf").write_text(CA_CONFIG)
    (folder / "index.txt").write_text("")
    (folder / "serial").write_text("01\n")
    run = lambda *args: subprocess.run(args, cwd=folder, check=True, capture_output=True)
    run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
        "-keyout", "key.pem", "-out", "req.csr")
    certs = BUILD / "standin"
    run("openssl", "ca", "-batch", "-config", "ca.cnf", "-cert", str(certs / "ca.pem"),
        "-keyfile", str(certs / "ca-key.pem"), "-startdate", "20200101000000Z",
        "-enddate", "20200201000000Z", "-in", "req.csr", "-out", "cert.pem", "-notext")
    return folder / "cert.pem", folder / "key.pem"


def serve_expired(folder):
    cert, key = expired_certificate(folder)
    return serve_https(EXPIRED_PORT, cert, key,
                       b"<!doctype html><title>Expired</title><p>expired certificate</p>")


# What the probe script posts of a page.
PROBE_KEYS = ["adSlotsVisible", "avatar", "eme", "hosts", "kb", "legacyFps", "mse", "requests",
              "sharedCookie", "signInShown", "text", "title", "url", "video", "videoPaused",
              "videoTime", "ytAdSeen"]


def run_plan(plan):
    path = SESSION / f"plan{Program.count + 1}.json"
    path.write_text(plan if isinstance(plan, str) else json.dumps(plan))
    return Program(env={"QUILLMK_BROWSER_SELFTEST": str(path)})


def stderr_of(app):
    return "\n".join(read_lines(app.dir / "stderr.log"))


def case_tab(app, marker):
    for w in app.state().values():
        for v in w["views"]:
            if marker in (v["url"] or ""):
                return v["label"]
    return None


class FullRun(unittest.TestCase):
    """One run of every phase; each test reads one part of what it left."""

    @classmethod
    def setUpClass(cls):
        cls.out = SESSION / "selftest-out"
        standin = Standin()
        sign_in_first()
        expired = serve_expired(SESSION / "expired")
        app = run_plan({
            "out": str(cls.out),
            "share_cookie_test": True,
            "restore_check": True,
            "soak_minutes": 1,
            "routing_check": True,
            "cases": [
                {"name": "page", "url": SERVICE + "/support?case=page", "wait": 1},
                # The probe runs in the document the tab holds after the wait, so the wait
                # leaves a slow machine time to load the page in a fresh tab.
                {"name": "media", "url": SERVICE + "/media.html", "wait": 8},
                {"name": "private", "url": SERVICE + "/support?case=private", "wait": 1,
                 "private": True},
            ],
            "extra_windows": [{"private": True, "minimize": True}],
        })
        try:
            app.wait_ready()
            # During the page case's wait the harness drops its picture under the case's name.
            page = wait_until(lambda: case_tab(app, "case=page"), timeout=300, step=0.5,
                              what="the page case's tab")
            wait_until(lambda: app.eval("document.readyState==='complete'", page),
                       what="the page case's page")
            app.settled(page)
            cls.shot = cls.out / "page.png"
            subprocess.run(["import", "-window", "root", str(cls.shot)], check=True)
            SHOTS.mkdir(parents=True, exist_ok=True)
            (SHOTS / "selftest-page-case.png").write_bytes(cls.shot.read_bytes())
            # The cookie is in the main web view's store while the program still runs.
            cls.main_cookies = wait_until(
                lambda: "qm_selftest=shared" in (app.eval("document.cookie") or "") and
                app.eval("document.cookie"), what="the shared cookie in the main view")
            # How the media page's own key-system request ended, as the page saw it.
            media = wait_until(lambda: case_tab(app, "/media.html"), timeout=300, step=0.5,
                               what="the media case's tab")
            cls.media_drm = wait_until(lambda: app.eval(
                "(function(){var e=document.getElementById('drm');"
                "return e&&e.textContent!=='waiting'&&e.textContent;})()", media),
                what="the media page's key-system answer")
            app.settled(media)
            screenshot("selftest-media-case")
            cls.code = app.proc.wait(300)
        finally:
            app.stop()
            expired.shutdown()
            expired.server_close()
            standin.stop()
        cls.err = stderr_of(app)
        cls.soak_text = (cls.out / "soak.json").read_text()
        cls.soak = json.loads(cls.soak_text)
        cls.report_text = (cls.out / "report.json").read_text()
        cls.report = json.loads(cls.report_text)
        print("soak:", cls.soak_text)
        print("report:", cls.report_text)

    def test_the_run_ends_the_program_with_code_0_after_the_done_line(self):
        self.assertEqual(self.code, 0)
        self.assertIn("[selftest] done: " + str(self.out / "report.json") + "\n", self.err + "\n")
        self.assertIn("[selftest] soak done: " + json.dumps(self.soak, separators=(",", ":")),
                      self.err)

    def test_the_files_are_pretty_with_keys_in_byte_order(self):
        for text in (self.soak_text, self.report_text):
            self.assertEqual(text.rstrip("\n"),
                             json.dumps(json.loads(text), indent=2, sort_keys=True))
        self.assertEqual(sorted(self.report),
                         ["cases", "downloads", "restored", "routing", "windows"])
        self.assertEqual(self.report["downloads"], [])

    def test_the_soak_ran_its_minute(self):
        soak = self.soak
        self.assertEqual(sorted(soak), ["counts", "minutes", "ok", "slowest_ms", "steps",
                                        "ui_close_failed", "ui_close_ok"])
        self.assertEqual(soak["minutes"], 1)
        self.assertGreater(soak["steps"], 0)
        self.assertEqual(soak["ok"], not soak["ui_close_failed"])
        # The answers came in time: no step waited for its limit.
        self.assertLess(soak["slowest_ms"], 30000)

    def test_the_soak_closed_every_tab_it_tried(self):
        self.assertTrue(self.soak["ok"], self.soak["ui_close_failed"])

    def test_each_case_reports_its_tab_and_snapshot(self):
        page, media, private = self.report["cases"]
        for record, name, url in [(page, "page", "/support?case=page"),
                                  (media, "media", "/media.html"),
                                  (private, "private", "/support?case=private")]:
            self.assertEqual(sorted(record), ["drm", "history_added", "name", "private", "probe",
                                              "shields", "snapshot", "tab", "url"], record)
            self.assertEqual(record["name"], name)
            self.assertEqual(record["url"], SERVICE + url)
            self.assertEqual(record["shields"], "standard")
            self.assertIsInstance(record["drm"], list)
            self.assertEqual(sorted(record["tab"]), ["ads", "loading", "private", "title",
                                                     "trackers", "url"])
            self.assertEqual(record["tab"]["url"], record["url"])
        self.assertEqual((page["private"], page["tab"]["private"]), (False, False))
        self.assertEqual((private["private"], private["tab"]["private"]), (True, True))
        self.assertEqual(page["snapshot"], str(self.shot))
        self.assertIsNone(media["snapshot"])
        self.assertIsNone(private["snapshot"])

    def test_the_probe_reports_what_the_media_page_loaded_and_shows(self):
        probe = self.report["cases"][1]["probe"]
        self.assertEqual(sorted(probe), sorted(PROBE_KEYS), probe)
        self.assertEqual((probe["title"], probe["url"]), ("Media - Quillmark",
                                                          SERVICE + "/media.html"))
        # The page's style sheet and script, both from the service host.
        self.assertGreaterEqual(probe["requests"], 2)
        self.assertEqual(probe["hosts"], 1)
        # The 300 x 100 slot counts; the 10 px one is too small to.
        self.assertEqual(probe["adSlotsVisible"], 1)
        self.assertEqual((probe["video"], probe["ytAdSeen"]), (True, True))
        # The probe started the paused video; having no source, it never moves.
        self.assertEqual((probe["videoPaused"], probe["videoTime"]), (False, 0))
        # The cookie step's cookie is the service host's, and so this page's.
        self.assertEqual((probe["sharedCookie"], probe["signInShown"], probe["avatar"]),
                         (True, False, False))
        self.assertFalse(probe["legacyFps"])
        for key in ("mse", "eme"):
            self.assertIsInstance(probe[key], bool, key)

    def test_the_media_case_lists_the_refused_key_system_request(self):
        media = self.report["cases"][1]
        if not media["probe"]["eme"]:
            # Nothing reaches the watcher, so nothing may be listed.
            self.assertEqual(media["drm"], [])
            self.assertEqual(self.media_drm, "no key-system request")
            self.skipTest("this WebKitGTK build has no navigator.requestMediaKeySystemAccess "
                          "(encrypted media is not built in), so the page cannot ask for a key "
                          "system")
        self.assertTrue(self.media_drm.startswith("refused: "), self.media_drm)
        self.assertEqual(media["drm"], ["denied com.widevine.alpha"])

    def test_history_grows_for_the_plain_cases_only(self):
        page, media, private = self.report["cases"]
        # The count is the whole history's: a soak tab that finishes loading during the case
        # adds to it too.
        self.assertGreaterEqual(page["history_added"], 1)
        self.assertGreaterEqual(media["history_added"], 1)
        self.assertEqual(private["history_added"], 0)

    def test_the_restore_check_lists_the_open_tabs(self):
        restored = self.report["restored"]
        self.assertTrue(restored)
        for entry in restored:
            self.assertEqual(sorted(entry), ["tab", "url"])
            self.assertTrue(entry["tab"].startswith("btab-"), entry)

    def test_routing_opens_the_internal_pages_and_refuses_scripts(self):
        routing = self.report["routing"]
        self.assertEqual([m["name"] for m in routing["menu"]],
                         ["settings", "history", "bookmarks", "downloads", "shields", "about",
                          "licences"])
        menu = {m["name"]: m["url"] for m in routing["menu"]}
        for name in ["settings", "history", "bookmarks", "downloads"]:
            self.assertEqual(menu[name], f"qmapp://localhost/browser/{name}.html")
        typed = {t["input"]: t["result"] for t in routing["typed"]}
        self.assertEqual(len(routing["typed"]), 14)
        self.assertEqual(typed["javascript:alert(1)"], "blocked")
        self.assertEqual(typed["quillmk://history"], "go qmapp://localhost/browser/history.html")

    def test_the_window_list_holds_the_minimised_private_window(self):
        windows = self.report["windows"]["windows"]
        self.assertEqual(self.report["windows"]["count"], len(windows))
        self.assertTrue(any(w["kind"] == "private" and w["minimized"] for w in windows), windows)

    def test_the_main_view_holds_the_shared_cookie(self):
        self.assertIn("qm_selftest=shared", self.main_cookies.split("; "))


class OtherPlans(unittest.TestCase):
    def test_quit_false_keeps_the_program_running(self):
        out = SESSION / "stay-out"
        app = run_plan({"out": str(out), "quit": False})
        try:
            app.wait_ready()
            wait_until(lambda: "[selftest] done: " in stderr_of(app), what="the done line")
            report = json.loads((out / "report.json").read_text())
            self.assertEqual(report, {"cases": [], "downloads": [], "restored": None,
                                      "routing": None, "windows": None})
            # Past the two seconds before the program would end: the time is what is tested.
            time.sleep(5)
            self.assertIsNone(app.proc.poll())
        finally:
            app.stop()

    def test_text_that_is_no_json_is_refused_and_start_up_goes_on(self):
        app = run_plan("{not json")
        try:
            app.wait_ready()
            wait_until(lambda: "[selftest] bad plan" in stderr_of(app), what="the refusal")
            self.assertIsNone(app.proc.poll())
        finally:
            app.stop()


if __name__ == "__main__":
    unittest.main(verbosity=2)
