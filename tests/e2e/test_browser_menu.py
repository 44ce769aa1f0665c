"""A browser window of the real program: its menu bar, and chrome operations and menu keys that
open and close real tabs."""
import json
import os
import subprocess
import time
import unittest
from pathlib import Path

from harness import SERVICE, Program, Standin, screenshot, wait_until

BROWSER = Path(os.environ["XDG_DATA_HOME"]) / "com.quillmark.desktop" / "browser"


def tab_views(app, window="browser-1"):
    w = app.window(window)
    return sorted(v["label"] for v in w["views"] if v["label"].startswith("btab-")) if w else []


class BrowserMenu(unittest.TestCase):
    def test_chrome_ops_and_menu_keys_act_on_the_tabs(self):
        BROWSER.mkdir(parents=True, exist_ok=True)
        (BROWSER / "settings.json").write_text(json.dumps({"open_at_login": True}))
        (BROWSER / "session.json").write_text(json.dumps({"saved": 1, "windows": [
            {"n": 1, "active": 0, "tabs": [{"url": SERVICE + "/next/home", "pinned": False},
                                          {"url": SERVICE + "/next/mail", "pinned": False}]},
        ]}))
        standin = Standin()
        app = Program("--autostart")
        try:
            app.wait_ready()
            wait_until(lambda: len(tab_views(app)) == 2, what="the restored window's two tabs")
            wait_until(lambda: app.eval("document.readyState", "btab-1-2") == "complete",
                       what="the first tab's page")
            time.sleep(3)
            screenshot("browser-menu-bar-two-tabs")
            # The chrome page's own command reaches the tabs.
            self.assertEqual(app.invoke("browser_chrome", {"op": "new_tab", "args": {}},
                                        "bchrome-1"), ("ok", None))
            wait_until(lambda: len(tab_views(app)) == 3, what="the tab the chrome opened")
            self.assertEqual(app.invoke("browser_chrome", {"op": "zoom", "args": {"delta": 0.5}},
                                        "bchrome-1"), ("ok", None))
            # Ctrl+W of the menu bar closes the active tab.
            win = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                  "Quillmark Browser"], capture_output=True,
                                 text=True).stdout.split()[0]
            subprocess.run(["xdotool", "windowactivate", "--sync", win], check=False)
            time.sleep(1)
            subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+w"], check=True)
            wait_until(lambda: len(tab_views(app)) == 2, what="the tab Ctrl+W closed")
            # A page in a tab has no say over the chrome.
            self.assertEqual(app.invoke("browser_chrome", {"op": "new_tab", "args": {}},
                                        "btab-1-2"),
                             ("error", "Command browser_chrome not allowed by ACL"))
            self.assertEqual(len(tab_views(app)), 2)
        finally:
            app.stop()
            standin.stop()


if __name__ == "__main__":
    unittest.main(verbosity=2)
