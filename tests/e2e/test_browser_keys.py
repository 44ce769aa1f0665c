"""Keys typed as a person types them into a browser window of the real program: a new window's
address field, Open Location, Find and Search Tabs each take the keys that follow them, and
Escape gives the keyboard back to the page."""
import json
import os
import subprocess
import time
import unittest
from pathlib import Path

from harness import (Program, SERVICE, Standin, focus_window, screenshot, sign_in_first,
                     wait_until)

BROWSER = Path(os.environ["XDG_DATA_HOME"]) / "com.quillmark.desktop" / "browser"


def key(*keys):
    subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=True)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "40", text], check=True)


def browser_windows(app):
    return sorted((label for label in app.state() if label.startswith("browser-")),
                  key=lambda label: int(label.split("-")[1]))


def chrome_of(window):
    return "bchrome-" + window.split("-")[1]


def chrome_state(app, window):
    """The window's tabs and its active tab, as its chrome page last drew them."""
    return app.eval("QMC.S", chrome_of(window))


def wait_document(app, view, want):
    """Waits until the view (a tab or a chrome) shows a loaded document at this address."""
    check = f"location.href.startsWith({json.dumps(want)})&&document.readyState==='complete'"
    wait_until(lambda: app.eval(check, view), what=f"{view} showing {want}")


def wait_focus(app, view, element):
    """Waits until the view's page has the keyboard and `element` (a script expression) holds it:
    keys typed from then on reach that field."""
    wait_until(lambda: app.eval(f"document.hasFocus()&&document.activeElement==({element})", view),
               what=f"the keyboard on {element} in {view}")


def active_url(app, window):
    s = chrome_state(app, window)
    return next((t["url"] for t in s.get("tabs", []) if t["id"] == s.get("active")), "")


class BrowserKeys(unittest.TestCase):
    def test_the_keys_after_each_shortcut_reach_its_field(self):
        standin = Standin()
        sign_in_first()
        BROWSER.mkdir(parents=True, exist_ok=True)
        (BROWSER / "settings.json").write_text(json.dumps({"open_at_login": True}))
        (BROWSER / "session.json").write_text(json.dumps({"saved": 1, "windows": [
            {"n": 1, "active": 0, "tabs": [{"url": SERVICE + "/support", "pinned": False}]},
        ]}))
        app = Program("--autostart")
        try:
            app.wait_ready()
            wait_until(lambda: browser_windows(app) == ["browser-1"], what="the restored window")
            wait_document(app, "btab-1-2", SERVICE + "/support")
            wait_document(app, "bchrome-1", "qmapp://localhost/browser/chrome.html")
            win = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                  "Quillmark Browser"], capture_output=True,
                                 text=True).stdout.split()[0]
            focus_window(win)

            # Ctrl+N: the new window's address field takes what is typed once its chrome loads.
            key("ctrl+n")
            wait_until(lambda: len(browser_windows(app)) == 2, what="the window Ctrl+N opened")
            window = browser_windows(app)[1]
            wait_document(app, chrome_of(window), "qmapp://localhost/browser/chrome.html")
            wait_focus(app, chrome_of(window), "document.getElementById('url')")
            type_text(SERVICE + "/support?typed=1")
            key("Return")
            wait_until(lambda: "typed=1" in active_url(app, window),
                       what="the address typed into the new window")

            # Ctrl+L, an address and Enter: the tab goes there. Enter gave the page the keyboard.
            tab = chrome_state(app, window)["active"]
            wait_document(app, tab, SERVICE + "/support?typed=1")
            wait_until(lambda: app.eval("document.hasFocus()", tab), what="the page's focus")
            key("ctrl+l")
            wait_focus(app, chrome_of(window), "document.getElementById('url')")
            type_text(SERVICE + "/settings.html?located=1")
            key("Return")
            wait_until(lambda: "located=1" in active_url(app, window),
                       what="the address typed after Ctrl+L")
            tab = chrome_state(app, window)["active"]
            wait_document(app, tab, SERVICE + "/settings.html?located=1")

            # Ctrl+F and a word: the find bar counts its matches in the page.
            wait_until(lambda: app.eval("document.hasFocus()", tab), what="the page's focus")
            key("ctrl+f")
            wait_focus(app, chrome_of(window), "document.getElementById('findq')")
            type_text("outside")
            # The keys reach the field one by one, each asking for a count: read the count once
            # the field holds the whole word.
            count = wait_until(
                lambda: app.eval("document.getElementById('findq').value==='outside'&&"
                                 "document.getElementById('findn').textContent",
                                 chrome_of(window)),
                what="the match count of the whole word")
            self.assertEqual(count, "1 matches")
            # Escape closes the bar and the page has the keyboard again.
            key("Escape")
            wait_until(lambda: app.eval("document.hasFocus()", tab), what="the page's focus back")
            self.assertTrue(app.eval("document.getElementById('findbar').hidden",
                                     chrome_of(window)))

            # A second tab, then Ctrl+Shift+A and a title: the tab of that title comes forward.
            key("ctrl+t")
            wait_until(lambda: len(chrome_state(app, window).get("tabs", [])) == 2 and
                       chrome_state(app, window)["active"] != tab, what="the tab Ctrl+T opened")
            wait_focus(app, chrome_of(window), "document.getElementById('url')")
            type_text(SERVICE + "/support?second=1")
            key("Return")
            wait_until(lambda: "second=1" in active_url(app, window), what="the second tab")
            second = chrome_state(app, window)["active"]
            wait_document(app, second, SERVICE + "/support?second=1")
            wait_until(lambda: app.eval("document.hasFocus()", second), what="the page's focus")
            key("ctrl+shift+a")
            search = "document.querySelector('#panel input')"
            wait_focus(app, chrome_of(window), search)
            type_text("Account")
            wait_until(lambda: app.eval(f"({search}).value==='Account'", chrome_of(window)),
                       what="the tab search holding the whole title")
            screenshot("browser-keys-tab-search")
            key("Return")
            wait_until(lambda: "located=1" in active_url(app, window),
                       what="the tab Search Tabs found by its title")
            app.settled(chrome_of(window))
            screenshot("browser-keys")
        finally:
            app.stop()
            standin.stop()


if __name__ == "__main__":
    unittest.main(verbosity=2)
