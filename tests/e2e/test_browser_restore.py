"""A start at login with the browser set to open: the saved session comes back."""
import json
import os
import unittest
from pathlib import Path

from harness import Program, SERVICE, Standin, screenshot, sign_in_first, wait_until

BROWSER = Path(os.environ["XDG_DATA_HOME"]) / "com.quillmark.desktop" / "browser"


def browser_windows(app):
    return {label: w for label, w in app.state().items() if label.startswith("browser-")}


class BrowserRestore(unittest.TestCase):
    def test_autostart_reopens_the_saved_windows_and_tabs(self):
        standin = Standin()
        # Signed in by an earlier run: the browser opens at login behind the session gate.
        sign_in_first()
        BROWSER.mkdir(parents=True, exist_ok=True)
        (BROWSER / "settings.json").write_text(json.dumps({"open_at_login": True}))
        # Written by an earlier run: read back ordered by "n", private windows never saved.
        (BROWSER / "session.json").write_text(json.dumps({"saved": 1, "windows": [
            {"n": 7, "active": 0, "tabs": [{"url": SERVICE + "/search?q=later", "pinned": False}]},
            # Pages outside the app: a tab records where it lands, and the app's pages would
            # send a run without a session to the sign-in page.
            {"n": 2, "active": 1, "tabs": [{"url": SERVICE + "/support", "pinned": True},
                                          {"url": SERVICE + "/settings.html", "pinned": False}]},
        ]}))
        app = Program("--autostart")
        try:
            app.wait_ready()
            # A restored tab starts its load once the stored block lists are on its context.
            wait_until(lambda: len(browser_windows(app)) == 2 and all(
                len(w["views"]) >= 2 and all(v["url"] for v in w["views"])
                for w in browser_windows(app).values()),
                       what="the restored browser windows and their tabs' loads")
            windows = browser_windows(app)
            print("restored:", json.dumps(windows, indent=1))
            first, second = sorted(windows, key=lambda label: int(label.split("-")[1]))
            labels = {w: sorted(v["label"] for v in windows[w]["views"]) for w in windows}
            self.assertEqual(labels[first], ["bchrome-1", "btab-1-2", "btab-1-3"])
            self.assertEqual(labels[second], ["bchrome-4", "btab-4-5"])
            urls = {v["label"]: v["url"] for w in windows.values() for v in w["views"]}
            self.assertTrue(urls["bchrome-1"].startswith(
                "qmapp://localhost/browser/chrome.html?private=0"))
            for tab, want in [("btab-1-2", "/support"), ("btab-1-3", "/settings.html"),
                              ("btab-4-5", "/search")]:
                self.assertTrue(urls[tab].startswith(SERVICE), urls[tab])
                self.assertIn(want, urls[tab])
            # The main window stays hidden on a start at login.
            self.assertFalse(app.window("main")["visible"])
            # The focused window's tab has loaded its stand-in page before the picture.
            wait_until(lambda: app.eval("document.readyState", "btab-4-5") == "complete",
                       what="the restored tab's page")
            # The tab's page can still be replaced (restored tabs load again once their block lists
            # are in); the chrome draws the window.
            app.settled("bchrome-4")
            screenshot("browser-restored")
            # The run saves its own session (every 3 s, when something changed) ...
            wait_until(lambda: json.loads((BROWSER / "session.json").read_text())["saved"] != 1,
                       what="the session written by this run")
            saved = json.loads((BROWSER / "session.json").read_text())
            self.assertEqual(sorted(w["n"] for w in saved["windows"]), [1, 4])
            self.assertEqual(sorted(t["url"] for w in saved["windows"] for t in w["tabs"]),
                             sorted([SERVICE + "/support", SERVICE + "/settings.html",
                                     SERVICE + "/search?q=later"]))
            app.stop()
            # ... which the next run restores.
            app = Program("--autostart")
            app.wait_ready()
            wait_until(lambda: len(browser_windows(app)) == 2 and all(
                len(w["views"]) >= 2 for w in browser_windows(app).values()),
                       what="the windows of the first run")
            again = {w: sorted(v["label"] for v in browser_windows(app)[w]["views"])
                     for w in browser_windows(app)}
            self.assertEqual(again, labels)
        finally:
            app.stop()
            standin.stop()


if __name__ == "__main__":
    unittest.main(verbosity=2)
