"""The browser language and the user's service profile: nothing is asked signed out; signed in,
the newer of profile and local choice wins a few seconds after start (the local one is pushed,
the profile's is written into the main web view's language cookie and taken by the browser)."""
import json
import os
import unittest
import urllib.request
from pathlib import Path

from harness import SERVICE, Program, Standin, read_lines, session_cookie_stored, wait_until

SETTINGS = Path(os.environ["XDG_DATA_HOME"]) / "com.quillmark.desktop" / "browser" / "settings.json"
# The sync waits 8 s after start; this leaves room for a loaded machine.
AFTER_SYNC = 20
# What the start-up sync says when it ends without asking the profile.
SIGNED_OUT_LINE = "[lang] start-up sync: not signed in, the profile is not asked"


def prefs_calls(standin):
    return [r for r in standin.control("log") if r["path"] == "/v1/me/prefs"]


class BrowserLang(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.standin = Standin()

    @classmethod
    def tearDownClass(cls):
        cls.standin.stop()

    def set_profile(self, lang, stamp):
        body = json.dumps({"lang": lang, "lang_set_ms": stamp}).encode()
        request = urllib.request.Request("https://127.0.0.1/__standin/prefs", data=body,
                                         method="POST")
        with urllib.request.urlopen(request, context=self.standin.ctx, timeout=10) as answer:
            self.assertEqual(answer.status, 200)

    def start(self):
        app = Program()
        app.wait_ready()
        return app

    def test_1_signed_out_no_prefs_call_then_sign_in(self):
        app = self.start()
        try:
            app.wait_page(SERVICE + "/next/signin?next=%2Fhome")
            # The sync says so once it has looked for a session and found none: a call it
            # made would have come before.
            wait_until(lambda: SIGNED_OUT_LINE in "\n".join(read_lines(app.dir / "stderr.log")),
                       timeout=AFTER_SYNC + 40, what="the sync ending signed out")
            self.assertEqual(prefs_calls(self.standin), [])
            app.eval("document.getElementById('signin').click(); 0")
            app.wait_url(SERVICE + "/next/home")
            # The stand-in's session cookie ends with the program; one that lasts a day (the
            # stand-in takes any value) makes the next starts signed in from their first second.
            # A script cannot replace the HttpOnly cookie, so it goes first.
            app.eval("location.href = '/next/signout'; 0")
            app.wait_page(SERVICE + "/next/signin?next=%2Fhome")
            app.eval("document.cookie = 'qmk_session=e2e; path=/; secure; max-age=86400'; 0")
            app.eval("location.href = '/next/home'; 0")
            app.wait_url(SERVICE + "/next/home")
            wait_until(session_cookie_stored, what="the session cookie on disk")
        finally:
            app.stop()

    def test_2_an_older_profile_is_overwritten_by_the_local_choice(self):
        self.set_profile("hi", 1000)
        SETTINGS.parent.mkdir(parents=True, exist_ok=True)
        SETTINGS.write_text(json.dumps({"language": "ne", "lang_set_ms": 5000}))
        app = self.start()
        try:
            puts = wait_until(lambda: self.standin.control("prefs-puts"), timeout=AFTER_SYNC + 40,
                              what="the local language pushed to the profile")
            self.assertEqual(puts, [{"lang": "ne"}])
            calls = prefs_calls(self.standin)
            self.assertEqual([c["method"] for c in calls], ["GET", "PUT"])
            self.assertTrue(all(c["session"] for c in calls))
            app.wait_url(SERVICE + "/next/home")
            wait_until(lambda: "quillmk.lang=ne" in (app.eval("document.cookie") or ""),
                       what="the language cookie in the main web view")
        finally:
            app.stop()

    def test_3_a_newer_profile_reaches_the_cookie(self):
        self.set_profile("hi", 9_000_000_000_000)
        app = self.start()
        try:
            app.wait_url(SERVICE + "/next/home")
            wait_until(lambda: "quillmk.lang=hi" in (app.eval("document.cookie") or ""),
                       timeout=AFTER_SYNC + 40, what="the profile's language in the cookie")
            self.assertEqual(self.standin.control("prefs-puts"), [])
            # The browser takes the profile's language with the profile's time stamp.
            saved = wait_until(lambda: json.loads(SETTINGS.read_text()).get("language") == "hi" and
                               json.loads(SETTINGS.read_text()), what="settings.json in hi")
            self.assertEqual(saved["lang_set_ms"], 9_000_000_000_000)
        finally:
            app.stop()


if __name__ == "__main__":
    unittest.main()
