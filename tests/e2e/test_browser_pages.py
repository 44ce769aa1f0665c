"""The browser's own pages in the real program against the stand-in service: settings with the
shipped block lists, history of a visited page, a bookmark made in the chrome, a download listed
as complete, the new-tab page's picture and pick, an HTML bookmark file imported through the
settings page and the toolkit's file dialog, the pages in Hindi, a broken-off download resumed
from the downloads page with a Range request and the shared store's cookie, a Chrome profile
imported with its open tabs, a Firefox profile of the Snap package imported with its bookmarks
and history, and an import ended by SIGTERM half way that leaves no copy of the other browser's
database behind."""
import json
import os
import shutil
import sqlite3
import struct
import subprocess
import time
import unittest
import urllib.request
from pathlib import Path

from harness import (HOME, SERVICE, SESSION, SOURCE, Program, Standin, focus_window, key_press,
                     read_json_lines, screenshot, sign_in_first, type_in_field, wait_until)

BROWSER = Path(os.environ["XDG_DATA_HOME"]) / "com.quillmark.desktop" / "browser"
DOWNLOADS = HOME / "Downloads"
TAB = "btab-1-2"
CHROME = "bchrome-1"
PAGES = "qmapp://localhost/browser/"
SHIPPED_LISTS = json.loads(
    (SOURCE / "share/resources/blocklists/latest.json").read_text())["version"]
BOOKMARK_FILE = """<!DOCTYPE NETSCAPE-Bookmark-file-1>
<META HTTP-EQUIV="Content-Type" CONTENT="text/html; charset=UTF-8">
<TITLE>Bookmarks</TITLE>
<DL><p>
  <DT><H3>Reading</H3>
  <DL><p>
    <DT><A HREF="https://example.org/first">First imported link</A>
    <DT><A HREF="https://example.net/second">Second imported link</A>
  </DL><p>
</DL><p>
"""


def start(settings, env=None):
    """A run at login that reopens one window on a stand-in page."""
    BROWSER.mkdir(parents=True, exist_ok=True)
    (BROWSER / "settings.json").write_text(json.dumps({"open_at_login": True, **settings}))
    (BROWSER / "session.json").write_text(json.dumps({"saved": 1, "windows": [
        {"n": 1, "active": 0, "tabs": [{"url": SERVICE + "/support", "pinned": False}]}]}))
    app = Program("--autostart", env=env)
    try:
        app.wait_ready()
        wait_tab(app, SERVICE + "/support")
        # The chrome's ops are called from its page: a call made in the empty document before it
        # would be lost with that document.
        wait_tab(app, PAGES + "chrome.html", CHROME)
    except AssertionError:
        app.stop()
        print((app.dir / "stderr.log").read_text())
        print(json.dumps(app.state(), indent=1))
        raise
    return app


def view_url(app, view):
    for window in app.state().values():
        for v in window["views"]:
            if v["label"] == view:
                return v["url"]
    return None


def wait_tab(app, want, view=TAB):
    """Waits until the tab (or another view) shows a loaded document at this URL."""
    wait_until(lambda: (view_url(app, view) or "").startswith(want),
               what=f"{view} at {want} (now {view_url(app, view)})")
    check = f"location.href.startsWith({json.dumps(want)})&&document.readyState==='complete'"
    wait_until(lambda: app.eval(check, view), what=f"{view} showing {want}")


def chrome(app, op, args=None):
    return app.invoke("browser_chrome", {"op": op, "args": args or {}}, CHROME)


def page_op(app, op, args=None):
    """An op of the page the tab shows, as that page calls it."""
    answer = app.invoke("browser_page", {"op": op, "args": args or {}}, TAB)
    assert answer[0] == "ok", answer
    return answer[1]


def open_page(app, name):
    """Types quillmk://NAME into the omnibox and waits for the page and its first answers."""
    assert chrome(app, "navigate", {"input": "quillmk://" + name}) == ("ok", None)
    wait_tab(app, PAGES + name + ".html")


def write_chrome_profile(profile, tabs):
    """A Chrome profile as that browser leaves it: its Bookmarks file, its History database and
    a session file naming the open tabs."""
    profile.mkdir(parents=True)
    (profile / "Bookmarks").write_text(json.dumps({"roots": {"bookmark_bar": {
        "type": "folder", "name": "Bookmarks bar", "children": [
            {"type": "url", "name": "Chrome bar link", "url": "https://example.org/chrome"}]}}}))
    db = sqlite3.connect(profile / "History")
    db.execute("CREATE TABLE urls (id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR, "
               "visit_count INTEGER, typed_count INTEGER, last_visit_time INTEGER, hidden INTEGER)")
    # Microseconds since 1601.
    now = (int(time.time()) + 11644473600) * 1_000_000
    db.executemany("INSERT INTO urls (url, title, visit_count, typed_count, last_visit_time, hidden)"
                   " VALUES (?, ?, ?, 0, ?, ?)",
                   [("https://example.org/visited", "Chrome history page", 3, now, 0),
                    ("https://example.org/older", "Older Chrome page", 1, now - 60_000_000, 0),
                    ("https://example.org/hidden", "Hidden", 1, now, 1)])
    db.commit()
    db.close()

    def i32(v):
        return struct.pack("<i", v)

    snss = b"SNSS" + i32(3)
    for n, url in enumerate(tabs, start=1):
        payload = i32(0) + i32(n) + i32(0) + i32(len(url)) + url.encode()
        # A command: its size with the id byte (u16), the id (6: a tab's navigation), payload.
        snss += struct.pack("<HB", len(payload) + 1, 6) + payload
    (profile / "Sessions").mkdir()
    (profile / "Sessions" / "Session_13350000000000000").write_bytes(snss)


def write_firefox_profile(profile):
    """A Firefox profile as that browser leaves it: places.sqlite with a folder on the toolbar
    holding one link, and the visited places."""
    profile.mkdir(parents=True)
    (profile.parent / "profiles.ini").write_text(
        f"[Profile0]\nName=default-release\nIsRelative=1\nPath={profile.name}\nDefault=1\n")
    db = sqlite3.connect(profile / "places.sqlite")
    db.executescript(
        "CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR, "
        "visit_count INTEGER DEFAULT 0, last_visit_date INTEGER);"
        "CREATE TABLE moz_bookmarks (id INTEGER PRIMARY KEY, type INTEGER, fk INTEGER DEFAULT NULL,"
        " parent INTEGER, title LONGVARCHAR);")
    now = int(time.time()) * 1_000_000  # microseconds since 1970
    db.executemany("INSERT INTO moz_places VALUES (?, ?, ?, ?, ?)",
                   [(1, "https://example.org/firefox-visited", "Firefox history page", 4, now),
                    (2, "https://example.org/firefox-older", "Older Firefox page", 1,
                     now - 90_000_000),
                    (3, "https://example.org/firefox-mark", "Firefox place title", 0, None)])
    db.executemany("INSERT INTO moz_bookmarks VALUES (?, ?, ?, ?, ?)",
                   [(1, 2, None, 0, ""), (3, 2, None, 1, "toolbar"),
                    (10, 2, None, 3, "Firefox reading"),
                    (11, 1, 3, 10, "Firefox toolbar link")])
    db.commit()
    db.close()


def start_import(app, source):
    """Clicks the source's button on the settings page once it is available."""
    open_page(app, "settings")
    button = f".import[data-id=\"{source}\"]"
    wait_until(lambda: app.eval(f"!!document.querySelector('#sources {button}:not(:disabled)')",
                                TAB), what=f"{source} available")
    app.eval(f"document.querySelector('{button}').click(); 0", TAB)


def import_from(app, source):
    """Imports from the source through the settings page; the result line."""
    start_import(app, source)
    return wait_until(lambda: "From " in text_of(app, "#result") and text_of(app, "#result"),
                      what="the imported line")


def read_notices():
    """The desktop notices the session's notification stand-in recorded."""
    return read_json_lines(SESSION / "notices.jsonl")


def saved(name):
    try:
        return json.loads((BROWSER / name).read_text())
    except (FileNotFoundError, ValueError):
        return []


def text_of(app, selector="body"):
    return app.eval(f"(document.querySelector({json.dumps(selector)})||{{}}).innerText||''", TAB)


def shot(app, name):
    # A tab in the background draws nothing; the chrome stays on screen.
    app.settled(CHROME)
    path = screenshot(name)
    print("screenshot:", path)


class BrowserPages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The desktop's Downloads folder, as a session's user folders name it.
        DOWNLOADS.mkdir(parents=True, exist_ok=True)
        config = Path(os.environ["XDG_CONFIG_HOME"])
        config.mkdir(parents=True, exist_ok=True)
        (config / "user-dirs.dirs").write_text(f'XDG_DOWNLOAD_DIR="{DOWNLOADS}"\n')
        cls.standin = Standin()
        # The browser opens at login behind the session gate: signed in by an earlier run.
        sign_in_first()

    @classmethod
    def tearDownClass(cls):
        cls.standin.stop()

    def test_1_the_pages_show_what_the_browser_holds(self):
        app = start({})
        try:
            # A second visit, the bookmark star of the chrome, and a download from a tab.
            self.assertEqual(chrome(app, "navigate", {"input": SERVICE + "/search?q=pages"}),
                             ("ok", None))
            wait_tab(app, SERVICE + "/search?q=pages")
            wait_until(lambda: app.eval("!document.getElementById('star').hidden", CHROME),
                       what="the chrome's bookmark star")
            app.eval("document.getElementById('star').click(); 0", CHROME)
            wait_until(lambda: "/search?q=pages" in json.dumps(saved("bookmarks.json")),
                       what="the bookmark in bookmarks.json")
            self.assertEqual(chrome(app, "navigate", {"input": SERVICE + "/next/files/data"}),
                             ("ok", None))
            done = wait_until(lambda: [d for d in saved("downloads.json") if d["state"] == "done"],
                              what="the finished download in downloads.json")
            self.assertEqual(done[0]["url"], SERVICE + "/next/files/data")
            self.assertEqual(Path(done[0]["path"]).parent, DOWNLOADS)
            self.assertEqual(Path(done[0]["path"]).read_bytes(), b"stand-in data\n")

            # Settings: the shields build the shipped lists on the first window.
            open_page(app, "settings")
            wait_until(lambda: page_op(app, "settings")["lists"], what="the lists version")
            # The reloaded document answers the next script; the old one may answer the first.
            app.eval("window.__qmOld=true;location.reload(); 0", TAB)
            wait_until(lambda: app.eval("window.__qmOld!==true", TAB), what="the reloaded page")
            wait_tab(app, PAGES + "settings.html")
            wait_until(lambda: text_of(app, "#lists"), what="the version line")
            self.assertEqual(text_of(app, "#lists"), SHIPPED_LISTS)
            self.assertIn("Filter lists", text_of(app))
            shot(app, "browser-page-settings")

            open_page(app, "history")
            wait_until(lambda: "/search?q=pages" in text_of(app, "#list"),
                       what="the visit in the history page")
            self.assertIn(SERVICE + "/support", text_of(app, "#list"))
            shot(app, "browser-page-history")

            open_page(app, "bookmarks")
            wait_until(lambda: "/search?q=pages" in text_of(app, "#tree"),
                       what="the bookmark in the bookmarks page")
            shot(app, "browser-page-bookmarks")

            open_page(app, "downloads")
            listed = wait_until(lambda: text_of(app, "#list"), what="the downloads list")
            self.assertIn("data", listed)
            self.assertIn(Path(done[0]["path"]).name, listed)
            shot(app, "browser-page-downloads")

            open_page(app, "newtab")
            wait_until(lambda: app.eval("!document.getElementById('today').hidden", TAB),
                       what="the pick of the day")
            self.assertEqual(text_of(app, "#today"), "Today: Today on Quillmark")
            self.assertIn("Stand-in hero", text_of(app, "#credit"))
            self.assertIn(SERVICE + "/static/hero.svg",
                          app.eval("document.body.style.backgroundImage", TAB))
            shot(app, "browser-page-newtab")
            hero = [r for r in self.standin.control("log") if r["path"] == "/static/hero.svg"]
            self.assertTrue(hero, "the picture was loaded from the stand-in")

            # The page source view of a stand-in page, in a tab of its own.
            self.assertEqual(chrome(app, "navigate", {"input": SERVICE + "/search?q=source"}),
                             ("ok", None))
            wait_tab(app, SERVICE + "/search?q=source")
            self.assertEqual(chrome(app, "view_source"), ("ok", None))
            source_tab = wait_until(lambda: next(
                (v["label"] for w in app.state().values() for v in w["views"]
                 if v["url"].startswith(PAGES + "source.html")), None), what="the source tab")
            def source_text():
                return app.eval("(document.getElementById('text')||{}).value||''", source_tab)
            text = wait_until(lambda: "<html" in source_text().lower() and source_text(),
                              what=f"the page source (now {source_text()[:200]!r}, "
                              f"{view_url(app, source_tab)})")
            self.assertIn('<p id="query">source</p>', text)
            shot(app, "browser-page-source")
        finally:
            app.stop()

    def test_2_a_bookmark_file_imports_through_the_file_dialog(self):
        bookmarks_file = SESSION / "exported bookmarks.html"
        bookmarks_file.write_text(BOOKMARK_FILE)
        app = start({})
        try:
            open_page(app, "settings")
            names = wait_until(lambda: app.eval(
                "Array.from(document.querySelectorAll('#sources .row .grow > span:first-child'))"
                ".map(function(s){return s.textContent;})", TAB), what="the import sources")
            sources = page_op(app, "import_sources")
            self.assertEqual(names, [s["name"] for s in sources])
            self.assertEqual(names, ["Google Chrome", "Microsoft Edge", "Brave", "Firefox"])
            # This session's HOME holds no other browser: each source is shown as not found.
            self.assertEqual([s["available"] for s in sources], [False] * 4)
            self.assertEqual(app.eval("document.querySelectorAll('#sources .import:disabled')"
                                      ".length", TAB), 4)
            app.eval("document.getElementById('sources').scrollIntoView({block:'center'}); 0", TAB)
            shot(app, "browser-page-import-sources")
            app.eval("document.querySelector('.import[data-id=\"html\"]').click(); 0", TAB)
            dialog = wait_until(lambda: subprocess.run(
                ["xdotool", "search", "--onlyvisible", "--name", "^Import bookmarks$"],
                capture_output=True, text=True).stdout.split(), what="the file dialog")[0]
            focus_window(dialog)
            shot(app, "browser-import-file-dialog")
            # The location field opens with ctrl+L; the path and Enter choose the file.
            # The location field opens empty with Ctrl+L.
            key_press("ctrl+l")
            type_in_field(dialog, str(bookmarks_file), empty=True)
            # The dialog leaves its recent files for the typed folder on the UI thread: Return
            # goes once that thread has gone round.
            app.settled()
            subprocess.run(["xdotool", "key", "Return"], check=True, timeout=30)
            result = wait_until(lambda: "From " in text_of(app, "#result") and
                                text_of(app, "#result"), what="the imported line")
            self.assertIn("2 bookmarks", result)
            app.eval("document.getElementById('result').scrollIntoView({block:'center'}); 0", TAB)
            shot(app, "browser-page-imported")
            open_page(app, "bookmarks")
            tree = wait_until(lambda: "First imported link" in text_of(app, "#tree") and
                              text_of(app, "#tree"), what="the imported bookmarks")
            self.assertIn("Second imported link", tree)
            self.assertIn("Imported from HTML file", tree)
            # The folders of the file come along under "Other bookmarks", and are saved.
            other = next(r for r in saved("bookmarks.json") if r["id"] == "other")
            folder = next(c for c in other["children"] if c["title"] == "Imported from HTML file")
            self.assertEqual([(c["title"], [b["url"] for b in c["children"]])
                              for c in folder["children"]],
                             [("Reading", ["https://example.org/first",
                                          "https://example.net/second"])])
            shot(app, "browser-page-bookmarks-imported")
        finally:
            app.stop()

    def test_3_the_pages_in_hindi(self):
        app = start({"language": "hi"})
        try:
            open_page(app, "settings")
            wait_until(lambda: app.eval("document.documentElement.lang", TAB) == "hi",
                       what="the page in Hindi")
            wait_until(lambda: text_of(app, "h1") == "सेटिंग्स", what="the Hindi title")
            shot(app, "browser-page-settings-hi")
            open_page(app, "newtab")
            wait_until(lambda: app.eval("!document.getElementById('today').hidden", TAB),
                       what="the pick of the day")
            self.assertEqual(text_of(app, "#today"), "आज: Today on Quillmark")
            shot(app, "browser-page-newtab-hi")
        finally:
            app.stop()

    def test_4_a_broken_off_download_resumes_from_the_downloads_page(self):
        url = SERVICE + "/next/files/partial.bin"
        app = start({})
        try:
            # A cookie of the service in the store the tabs share with the main window, set from
            # its page once it shows the service (at a start at login it follows the tab's).
            app.wait_page(SERVICE + "/next/", "main")
            app.eval("document.cookie = 'e2e_probe=7; path=/; secure'; 0", "main")
            self.assertEqual(chrome(app, "navigate", {"input": url}), ("ok", None))
            failed = wait_until(lambda: [d for d in saved("downloads.json")
                                         if d["url"] == url and d["state"] == "failed"],
                                what="the broken-off download")[0]
            whole = self.standin_file(url)
            # What the tab had received before the connection ended.
            Path(failed["path"]).write_bytes(whole[:2000])
            open_page(app, "downloads")
            wait_until(lambda: "Retry" in text_of(app, "#list"), what="the retry button")
            shot(app, "browser-page-downloads-failed")
            app.eval("Array.from(document.querySelectorAll('#list button')).find(function(b){"
                     "return b.textContent==='Retry';}).click(); 0", TAB)
            wait_until(lambda: [d for d in saved("downloads.json")
                                if d["id"] == failed["id"] and d["state"] == "done"],
                       what="the resumed download")
            self.assertEqual(Path(failed["path"]).read_bytes(), whole)
            retry = self.standin.control("partial-requests")[-1]
            self.assertEqual(retry["range"], "bytes=2000-")
            self.assertIn("e2e_probe=7", retry["cookie"] or "")
            # The page follows without a reload: the row reads done.
            wait_until(lambda: "Done" in text_of(app, "#list") and
                       "Retry" not in text_of(app, "#list"), what="the row done")
            shot(app, "browser-page-downloads-resumed")
            notice = wait_until(lambda: [n for n in read_notices()
                                         if n["summary"] == "Download complete" and
                                         "partial.bin" in n["body"]], what="the notice")
            self.assertEqual(notice[0]["body"], Path(failed["path"]).name + " saved to Downloads")
        finally:
            app.stop()

    def test_5_a_chrome_profile_imports_bookmarks_history_and_tabs(self):
        profile = Path(os.environ["XDG_CONFIG_HOME"]) / "google-chrome" / "Default"
        tabs = [SERVICE + "/support?tab=1", SERVICE + "/search?q=second", SERVICE + "/search?q=third"]
        write_chrome_profile(profile, tabs)
        app = start({})
        try:
            self.assertEqual(import_from(app, "chrome"),
                             "From Chrome: 1 bookmarks, 2 history entries, 3 tabs.")
            # The tabs: a window opened with the first, the others added to it in the background.
            def tabs_by_window():
                return {label: sorted(v["url"] for v in w["views"] if v["label"].startswith("btab-"))
                        for label, w in app.state().items() if label.startswith("browser-")}
            wait_until(lambda: sorted(tabs) in tabs_by_window().values(),
                       what=f"the imported tabs (now {tabs_by_window()})")
            self.assertEqual(tabs_by_window()["browser-1"], [PAGES + "settings.html"])
            shot(app, "browser-imported-tabs")
            open_page(app, "history")
            wait_until(lambda: "Chrome history page" in text_of(app, "#list"),
                       what="the imported history")
            open_page(app, "bookmarks")
            tree = wait_until(lambda: "Imported from Chrome" in text_of(app, "#tree") and
                              text_of(app, "#tree"), what="the imported folder")
            self.assertIn("Chrome bar link", tree)
        finally:
            app.stop()
            shutil.rmtree(profile.parent)

    def test_6_a_firefox_snap_profile_imports_bookmarks_and_history(self):
        root = HOME / "snap" / "firefox" / "common" / ".mozilla" / "firefox"
        write_firefox_profile(root / "q1w2e3r4.default-release")
        app = start({})
        try:
            self.assertEqual(import_from(app, "firefox"),
                             "From Firefox: 1 bookmarks, 2 history entries, 0 tabs.")
            app.eval("document.getElementById('result').scrollIntoView({block:'center'}); 0", TAB)
            shot(app, "browser-page-imported-firefox")
            open_page(app, "history")
            listed = wait_until(lambda: "Firefox history page" in text_of(app, "#list") and
                                text_of(app, "#list"), what="the imported history")
            self.assertIn("Older Firefox page", listed)
            open_page(app, "bookmarks")
            tree = wait_until(lambda: "Imported from Firefox" in text_of(app, "#tree") and
                              text_of(app, "#tree"), what="the imported folder")
            self.assertIn("Firefox toolbar link", tree)
            app.eval("var w=document.createTreeWalker(document.getElementById('tree'),"
                     "NodeFilter.SHOW_TEXT);while(w.nextNode()){if(w.currentNode.nodeValue"
                     ".indexOf('Imported from Firefox')>=0){w.currentNode.parentElement"
                     ".scrollIntoView({block:'start'});break;}} 0", TAB)
            shot(app, "browser-page-bookmarks-imported-firefox")
            other = next(r for r in saved("bookmarks.json") if r["id"] == "other")
            folder = next(c for c in other["children"] if c["title"] == "Imported from Firefox")
            reading = next(c for c in folder["children"] if c["title"] == "Firefox reading")
            self.assertEqual([(c["title"], c["url"]) for c in reading["children"]],
                             [("Firefox toolbar link", "https://example.org/firefox-mark")])
        finally:
            app.stop()
            shutil.rmtree(HOME / "snap")

    def test_7_an_import_ended_by_sigterm_leaves_no_copy_behind(self):
        profile = Path(os.environ["XDG_CONFIG_HOME"]) / "google-chrome" / "Default"
        write_chrome_profile(profile, [SERVICE + "/support?tab=1"])
        temp = SESSION / "import-temp"
        temp.mkdir()
        # While this file exists, an import waits with its copy made (test builds).
        hold = SESSION / "import-hold"
        hold.touch()
        app = start({}, env={"TMPDIR": str(temp), "QM_TEST_IMPORT_HOLD": str(hold)})
        try:
            start_import(app, "chrome")
            copy = wait_until(lambda: [d for d in temp.glob("qm-import-*")
                                       if (d / "db.sqlite").exists()],
                              what="the copy of the History database")
            self.assertEqual((copy[0] / "db.sqlite").read_bytes()[:15], b"SQLite format 3")
        finally:
            code = app.stop()
            hold.unlink()
            shutil.rmtree(profile.parent)
        self.assertEqual(code, 0)
        self.assertEqual(list(temp.iterdir()), [])

    def standin_file(self, url):
        """The whole file, asked of the stand-in from its first byte on."""
        request = urllib.request.Request(url.replace("localhost", "127.0.0.1"),
                                         headers={"Range": "bytes=0-"})
        with urllib.request.urlopen(request, context=self.standin.ctx, timeout=10) as answer:
            return answer.read()


if __name__ == "__main__":
    unittest.main(verbosity=2)
