"""A browser window of the real program: its menu bar (in English, and in Nepali once the browser
language is "ne"), and chrome operations and menu keys that open and close real tabs."""
import ast
import json
import os
import re
import subprocess
import unittest
from pathlib import Path

from harness import Program, SERVICE, Standin, focus_window, screenshot, sign_in_first, wait_until

BROWSER = Path(os.environ["XDG_DATA_HOME"]) / "com.quillmark.desktop" / "browser"
# The menu bar in "ne": the menu titles, then the File menu's items (separators left out).
NEPALI_TITLES = ["फाइल", "सम्पादन", "हेर्नुहोस्", "इतिहास", "बुकमार्क", "विन्डो", "सहायता"]
NEPALI_FILE_ITEMS = ["नयाँ ट्याब", "नयाँ विन्डो", "नयाँ निजी विन्डो", "ठेगाना खोल्नुहोस्…",
                     "ट्याब बन्द गर्नुहोस्", "विन्डो बन्द", "बन्द ट्याब फेरि खोल्नुहोस्",
                     "प्रिन्ट…"]
ENGLISH_TITLES = ["File", "Edit", "View", "History", "Bookmarks", "Window", "Help"]
ATSPI = "org.a11y.atspi"
SHOWING = 25  # the state bit of an accessible object that is on screen


# Quoted texts of gdbus's answers, or the type marks around values that Python's literals lack.
GVARIANT_TOKEN = re.compile(r"""'(?:[^'\\]|\\.)*'|"(?:[^"\\]|\\.)*"|"""
                            r"(?:objectpath|uint32|int32|@\S+) |[<>]")


def gvariant(text):
    """A value as gdbus prints it (text form of GVariant, with type marks) as a Python value."""
    return ast.literal_eval(GVARIANT_TOKEN.sub(
        lambda m: m.group(0) if m.group(0)[0] in "'\"" else "", text))


def browser_windows(app):
    return [label for label in app.state() if label.startswith("browser-")]


class Accessibility:
    """The session's accessibility bus, through which a test reads the program's menus as a screen
    reader does. The program joins it when started with NO_AT_BRIDGE=0."""

    def __init__(self):
        self.launcher = subprocess.Popen(
            ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately", "--a11y=1"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.address = wait_until(self.bus_address, what="the accessibility bus")

    def bus_address(self):
        r = subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus",
                            "--object-path", "/org/a11y/bus", "--method",
                            "org.a11y.Bus.GetAddress"], capture_output=True, text=True, timeout=30)
        return r.returncode == 0 and gvariant(r.stdout)[0]

    def call(self, node, method, *args):
        name, path = node
        r = subprocess.run(["gdbus", "call", "--address", self.address, "--dest", name,
                            "--object-path", path, "--method", method, *args],
                           capture_output=True, text=True, timeout=30)
        if r.returncode:
            raise AssertionError(f"{method} of {node}: {r.stderr}")
        return gvariant(r.stdout)[0]

    def children(self, node):
        return [c for c in self.call(node, ATSPI + ".Accessible.GetChildren") if c[0] == node[0]]

    def role(self, node):
        return self.call(node, ATSPI + ".Accessible.GetRoleName")

    def name(self, node):
        return self.call(node, "org.freedesktop.DBus.Properties.Get", ATSPI + ".Accessible",
                         "Name")

    def showing(self, node):
        return bool(self.call(node, ATSPI + ".Accessible.GetState")[0] & (1 << SHOWING))

    def centre(self, node):
        x, y, w, h = self.call(node, ATSPI + ".Component.GetExtents", "uint32 0")
        return x + w // 2, y + h // 2

    def menu_bars(self):
        """Every menu bar of the program: its menus, each as (node, title)."""
        apps = self.call(("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"),
                         ATSPI + ".Accessible.GetChildren")
        bars = []
        for app in apps:
            if self.name(app) != "quillmark":
                continue
            todo = [app]
            while todo:
                node = todo.pop(0)
                if self.role(node) == "menu bar":
                    bars.append([(m, self.name(m)) for m in self.children(node)])
                else:
                    todo += self.children(node)
        return bars

    def items(self, menu):
        return [self.name(i) for i in self.children(menu) if self.role(i) != "separator"]

    def stop(self):
        self.launcher.terminate()
        self.launcher.wait(20)


def tab_views(app, window="browser-1"):
    w = app.window(window)
    return sorted(v["label"] for v in w["views"] if v["label"].startswith("btab-")) if w else []


class BrowserMenu(unittest.TestCase):
    def test_chrome_ops_and_menu_keys_act_on_the_tabs(self):
        standin = Standin()
        sign_in_first()
        BROWSER.mkdir(parents=True, exist_ok=True)
        (BROWSER / "settings.json").write_text(json.dumps({"open_at_login": True}))
        (BROWSER / "session.json").write_text(json.dumps({"saved": 1, "windows": [
            {"n": 1, "active": 0, "tabs": [{"url": SERVICE + "/next/home", "pinned": False},
                                          {"url": SERVICE + "/next/mail", "pinned": False}]},
        ]}))
        a11y = Accessibility()
        app = Program("--autostart", env={"NO_AT_BRIDGE": "0"})
        try:
            app.wait_ready()
            wait_until(lambda: len(tab_views(app)) == 2, what="the restored window's two tabs")
            wait_until(lambda: app.eval("document.readyState", "btab-1-2") == "complete",
                       what="the first tab's page")
            # The tab's page can still be replaced (restored tabs load again once their block lists
            # are in); the chrome draws the window.
            app.settled("bchrome-1")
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
            focus_window(win)
            subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+w"], check=True)
            wait_until(lambda: len(tab_views(app)) == 2, what="the tab Ctrl+W closed")
            # A page in a tab has no say over the chrome.
            self.assertEqual(app.invoke("browser_chrome", {"op": "new_tab", "args": {}},
                                        "btab-1-2"),
                             ("error", "Command browser_chrome not allowed by ACL"))
            self.assertEqual(len(tab_views(app)), 2)
            # In "ne" the next window's menu bar is built in Nepali; the open one keeps its own.
            before = len(a11y.menu_bars())
            self.assertEqual(app.invoke("browser_chrome", {"op": "set", "args": {"language": "ne"}},
                                        "bchrome-1"), ("ok", None))
            self.assertEqual(app.invoke("browser_chrome", {"op": "new_window", "args": {}},
                                        "bchrome-1"), ("ok", None))
            wait_until(lambda: len(browser_windows(app)) == 2, what="the second browser window")

            def grown():
                bars = a11y.menu_bars()
                return len(bars) > before and bars
            bars = wait_until(grown, what="the new window's menu bar")
            titles = [[t for _, t in bar] for bar in bars]
            self.assertIn(ENGLISH_TITLES, titles)
            self.assertIn(NEPALI_TITLES, titles)
            file_menu = next(bar for bar in bars if bar[0][1] == NEPALI_TITLES[0])[0][0]
            self.assertEqual(a11y.items(file_menu), NEPALI_FILE_ITEMS)
            # Opened by a click on its title, as a person opens it.
            new_tab_item = a11y.children(file_menu)[0]
            self.assertFalse(a11y.showing(new_tab_item))
            wait_until(lambda: a11y.showing(file_menu), what="the File menu's title shown")
            x, y = a11y.centre(file_menu)
            subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"],
                           check=True)
            wait_until(lambda: a11y.showing(new_tab_item), what="the open File menu")
            app.settled()
            screenshot("browser-menu-ne")
            subprocess.run(["xdotool", "key", "Escape"], check=True)
        finally:
            app.stop()
            a11y.stop()
            standin.stop()


if __name__ == "__main__":
    unittest.main(verbosity=2)
