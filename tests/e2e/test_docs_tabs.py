"""Document windows' menus and tabs in the real program, read and clicked through the
accessibility bus as a screen reader would: "Open Documents in Tabs" is checked in every document
window and kept after a restart, new documents then join one tabbed window, Open Recent reopens a
file, "Clear Menu" leaves "No Recent Documents" after a restart and a service document then adds
only its offline copy; closing a tabbed window of three closes the clean ones and asks for the
dirty one, which Cancel keeps and "Don't Save" closes."""
import json
import os
import subprocess
import time
import unittest
from pathlib import Path

from harness import (HOME, PROGRAM, SERVICE, Program, Standin, focus_window, press_close,
                     screenshot, wait_until, x_window_of)
from shell_harness import key_press
from test_docs_close import type_into
from test_browser_menu import Accessibility

CHECKED = 4  # the state bit of a checked accessible object
CONFIG = Path(os.environ["XDG_CONFIG_HOME"]) / "com.quillmark.desktop"
DOC_MENUS = ["File", "Edit", "View", "Window", "Help"]
DATA = Path(os.environ["XDG_DATA_HOME"]) / "com.quillmark.desktop"
RECENT_FILE = DATA / "recent-documents.json"


def doc_labels(app):
    """The documents shown, in windows of their own or as tabs."""
    return sorted(v["label"] for w in app.state().values() for v in w["views"]
                  if v["label"].startswith("doc-"))


class DocMenus:
    """The document menu bars of the program, through the accessibility bus."""

    def __init__(self, a11y):
        self.a11y = a11y

    def bars(self):
        return [bar for bar in self.a11y.menu_bars() if [t for _, t in bar] == DOC_MENUS]

    def menu(self, bar, title):
        return next(node for node, t in bar if t == title)

    def item(self, menu, name):
        return next(i for i in self.a11y.children(menu) if self.a11y.name(i) == name)

    def checked(self, node):
        return bool(self.a11y.call(node, "org.a11y.atspi.Accessible.GetState")[0] & (1 << CHECKED))

    def enabled(self, node):
        return bool(self.a11y.call(node, "org.a11y.atspi.Accessible.GetState")[0] & (1 << 8))

    def click(self, node):
        x, y = self.a11y.centre(node)
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"],
                       check=True)

    def window_title(self, node):
        """The title of the top-level window that holds `node`."""
        while self.a11y.role(node) != "frame":
            node = self.a11y.call(node, "org.freedesktop.DBus.Properties.Get",
                                  "org.a11y.atspi.Accessible", "Parent")
        return self.a11y.name(node)

    def open(self, menu, first_item):
        """Opens a menu by a click on its title, as a person does. The document windows overlap:
        the menu's own window comes to the front first, or the click lands on another one."""
        focus_window(x_window_of(self.window_title(menu)))
        self.click(menu)
        wait_until(lambda: self.a11y.showing(first_item), what="the open menu")
        # Not an event to wait for: the toolkit takes a release within 500 ms (X server time)
        # of a menu's opening for the end of the click that opened it.
        time.sleep(0.5)


class DocumentTabs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.standin = Standin()
        CONFIG.mkdir(parents=True, exist_ok=True)
        (CONFIG / "docs-engine.json").write_text('{"mode":"server"}')
        cls.a11y = Accessibility()
        cls.menus = DocMenus(cls.a11y)
        cls.files = HOME / "Documents"
        cls.files.mkdir(parents=True, exist_ok=True)
        cls.app = cls.start()

    @classmethod
    def start(cls, *args):
        app = Program(*args, env={"NO_AT_BRIDGE": "0"})
        app.wait_ready()
        url = lambda: app.url() or ""
        wait_until(lambda: "/next/signin" in url() or "/next/home" in url(), what="main's page")
        if "/next/signin" in url():
            app.wait_page(url())
            app.eval("document.getElementById('signin').click(); 0")
            app.wait_url(SERVICE + "/next/home")
        return app

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        cls.a11y.stop()
        cls.standin.stop()

    def restart(self):
        self.app.stop()
        type(self).app = self.start()

    def open_file(self, name):
        path = self.files / name
        if not path.exists():
            path.write_bytes(b"PK\x03\x04 " + name.encode())
        before = set(doc_labels(self.app))
        second = subprocess.run([str(PROGRAM), str(path)], timeout=60, capture_output=True)
        self.assertEqual(second.returncode, 0, second.stderr)
        return wait_until(lambda: sorted(set(doc_labels(self.app)) - before),
                          what=f"{name}'s document")[0]

    def window_items(self, bar):
        window = self.menus.menu(bar, "Window")
        return window, self.menus.item(window, "Open Documents in Tabs")

    def test_1_prefer_tabs_in_every_window_kept_after_a_restart(self):
        self.open_file("Alpha.docx")
        self.open_file("Beta.xlsx")
        x_window_of("Alpha.docx \u2014 Quillmark Docs")
        x_window_of("Beta.xlsx \u2014 Quillmark Docs")
        bars = wait_until(lambda: len(self.menus.bars()) == 2 and self.menus.bars(),
                          what="two document menu bars")
        for bar in bars:
            self.assertFalse(self.menus.checked(self.window_items(bar)[1]))
        window, item = self.window_items(bars[1])
        self.menus.open(window, item)
        screenshot("docs-window-menu")
        self.menus.click(item)
        wait_until(lambda: all(self.menus.checked(self.window_items(b)[1])
                               for b in self.menus.bars()), what="every window's check")
        settings = json.loads((DATA / "settings.json").read_text())
        self.assertIs(settings["doc_tabs"], True)

        self.restart()
        label = self.open_file("Gamma.pptx")
        tabbed = wait_until(lambda: [l for l in self.app.state() if l.startswith("doctabs-")],
                            what="a tabbed window")[0]
        views = [v["label"] for v in self.app.window(tabbed)["views"]]
        self.assertEqual(views, ["doctabbar-" + tabbed.split("-")[1], label])
        bar = wait_until(lambda: self.menus.bars(), what="the tabbed window's menu bar")[0]
        self.assertTrue(self.menus.checked(self.window_items(bar)[1]))

    def test_2_a_tabbed_window_with_two_documents(self):
        tabbed = [l for l in self.app.state() if l.startswith("doctabs-")][0]
        label = self.open_file("Delta.docx")
        wait_until(lambda: label in [v["label"] for v in self.app.window(tabbed)["views"]],
                   what="the second tab in the same window")
        self.assertEqual([l for l in self.app.state() if l.startswith("doctabs-")], [tabbed])
        bar = "doctabbar-" + tabbed.split("-")[1]
        wait_until(lambda: self.app.eval(
            "Array.from(document.querySelectorAll('[role=tab]')).map(function(t){"
            "return [t.title, t.getAttribute('aria-selected')];})", bar) ==
            [["Gamma.pptx", "false"], ["Delta.docx", "true"]], what="the tab bar's two tabs")
        x_window_of("Delta.docx \u2014 Quillmark Docs")
        # The bar's own click shows the other tab and the title follows it.
        self.app.eval("document.querySelector('[role=tab]').click(); 0", bar)
        x_window_of("Gamma.pptx \u2014 Quillmark Docs")
        self.app.settled(bar)
        screenshot("docs-tabbed-window")

    def open_recent_items(self):
        bar = wait_until(lambda: self.menus.bars(), what="a document menu bar")[0]
        file_menu = self.menus.menu(bar, "File")
        recent = self.menus.item(file_menu, "Open Recent")
        return file_menu, recent, [(i, self.a11y.name(i)) for i in self.a11y.children(recent)]

    def test_3_open_recent_reopens_a_file(self):
        self.restart()
        self.open_file("Epsilon.docx")  # a window to hold the menus
        file_menu, recent, items = self.open_recent_items()
        names = [n for _, n in items if n]
        self.assertEqual(names[:2], ["Epsilon.docx \u2014 Documents",
                                     "Delta.docx \u2014 Documents"])
        self.assertEqual(names[-1], "Clear Menu")
        before = set(doc_labels(self.app))
        self.menus.open(file_menu, self.menus.item(file_menu, "New"))
        self.menus.click(recent)
        delta = next(i for i, n in items if n == "Delta.docx \u2014 Documents")
        wait_until(lambda: self.a11y.showing(delta), what="the Open Recent submenu")
        time.sleep(0.5)  # the toolkit's time after a menu opens, as in open()
        screenshot("docs-open-recent")
        self.menus.click(delta)
        wait_until(lambda: set(doc_labels(self.app)) - before, what="Delta.docx opened again")
        x_window_of("Delta.docx \u2014 Quillmark Docs")

    def test_4_clear_menu_leaves_no_recent_documents_after_a_restart(self):
        file_menu, recent, items = self.open_recent_items()
        self.menus.open(file_menu, self.menus.item(file_menu, "New"))
        self.menus.click(recent)
        clear = next(i for i, n in items if n == "Clear Menu")
        wait_until(lambda: self.a11y.showing(clear), what="the Open Recent submenu")
        self.menus.click(clear)
        wait_until(lambda: not RECENT_FILE.exists(), what="the recent file removed")
        self.restart()
        # A service document adds no recent file; once loaded, its offline copy is listed.
        self.open_service_document("Report.docx")
        copy = "Report.docx \u2014 Quillmark (offline copy)"
        _, _, items = wait_until(lambda: (lambda r: copy in [n for _, n in r[2]] and r)(
            self.open_recent_items()), what="the offline copy in Open Recent")
        self.assertEqual([n for _, n in items], [copy, "", "No Recent Documents"])
        self.assertTrue(self.menus.enabled(items[0][0]))
        self.assertFalse(self.menus.enabled(items[2][0]))

    def test_5_the_file_menu_opens_the_offline_editing_pack_window(self):
        file_menu, _, _ = self.open_recent_items()
        pack = self.menus.item(file_menu, "Offline Editing Pack\u2026")
        self.menus.open(file_menu, self.menus.item(file_menu, "New"))
        self.menus.click(pack)
        wait_until(lambda: self.app.window("enginepack"), what="the pack window")
        self.app.wait_page("qmapp://localhost/enginepack.html", "enginepack")

    def test_6_closing_a_tabbed_window_of_three_asks_for_the_dirty_one(self):
        tabbed = [l for l in self.app.state() if l.startswith("doctabs-")]
        self.assertEqual(len(tabbed), 1)
        tabbed = tabbed[0]
        press_close("Offline Editing Pack")
        wait_until(lambda: not self.app.window("enginepack"), what="the pack window closed")
        alpha = self.open_file("Alpha.docx")
        beta = self.open_file("Beta.xlsx")
        bar = "doctabbar-" + tabbed.split("-")[1]
        shown = lambda: self.app.eval(
            "Array.from(document.querySelectorAll('[role=tab]')).map(function(t){"
            "return t.title;})", bar)
        wait_until(lambda: shown() == ["Report.docx", "Alpha.docx", "Beta.xlsx"],
                   what="three tabs in one window")
        self.assertEqual(len(doc_labels(self.app)), 3)
        # A tab's view has no window of its own to report its address: the page is asked.
        wait_until(lambda: self.app.eval("(function(){var c=document.getElementById('qm-cover');"
                                         "return !!(c&&c.hidden&&document.querySelector("
                                         "'iframe[name^=\"qm-editor-\"]'));})()", alpha),
                   what="Alpha.docx's editor loaded")
        type_into(self.app, alpha, "Typed in a tab, never saved.")
        press_close("Beta.xlsx \u2014 Quillmark Docs")
        # The clean two close; the dirty one is brought forward and asks.
        question = "Do you want to save the changes you made to \u201cAlpha.docx\u201d\\?"
        box = x_window_of(question)
        wait_until(lambda: shown() == ["Alpha.docx"], what="the clean tabs closed")
        x_window_of("\\*Alpha.docx \u2014 Quillmark Docs")
        self.app.settled(alpha)
        screenshot("docs-tabs-close-asks")
        # Escape is Cancel: the window stays with its dirty tab.
        focus_window(box)
        key_press("Escape")
        wait_until(lambda: not subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", f"^{question}$"],
            capture_output=True, text=True).stdout.split(), what="the question closed")
        self.app.settled()
        self.assertEqual(doc_labels(self.app), [alpha])
        self.assertIn(tabbed, self.app.state())
        self.assertNotIn(beta, doc_labels(self.app))
        press_close("\\*Alpha.docx \u2014 Quillmark Docs")
        box = x_window_of(question)
        focus_window(box)
        key_press("Tab")  # from Save to Don't Save
        key_press("Return")
        wait_until(lambda: tabbed not in self.app.state(), what="the tabbed window closed")
        self.assertEqual(doc_labels(self.app), [])
        self.assertIsNone(self.app.proc.poll())
        self.assertEqual((self.files / "Alpha.docx").read_bytes(), b"PK\x03\x04 Alpha.docx")

    def open_service_document(self, name):
        self.app.wait_page(SERVICE + "/next/home")  # a navigation before its load would be lost
        self.app.eval("location.href='/next/office'; 0")
        self.app.wait_page(SERVICE + "/next/office")
        before = set(doc_labels(self.app))
        self.app.eval("Array.from(document.querySelectorAll('[data-command=open_document]'))"
                      f".find(function(b){{return b.textContent==={json.dumps(name)};}}).click();0")
        return wait_until(lambda: sorted(set(doc_labels(self.app)) - before),
                          what=f"{name}'s document")[0]

if __name__ == "__main__":
    unittest.main(verbosity=2)
