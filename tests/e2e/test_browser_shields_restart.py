"""Shields across a restart: a restored tab whose page holds an ad frame and an ad image loads
only once the lists compiled by the run before are on it, so neither ad is ever fetched, both are
counted, and the page's own frame and image load as they should. The lists are a full-size set
the service published, which takes the engines seconds to build at each start."""
import base64
import json
import os
import re
import unittest
import urllib.request
from pathlib import Path

from harness import SLOW, Program, Standin, screenshot, sign_in_first, wait_until
from test_browser_shields import ENV, SHIPPED, SVG, serve

BROWSER = Path(os.environ["XDG_DATA_HOME"]) / "com.quillmark.desktop" / "browser"
SHIPPED_LISTS = Path(os.environ["QM_SOURCE_DIR"]) / "share/resources/blocklists"
# The shipped rules (which block "/adframe/" frames and "/ad-banner/" images from anywhere) among
# as many rules as a real list has.
SET = {
    "easylist.txt": (SHIPPED_LISTS / "easylist.txt").read_text() +
    "".join(f"||ads{i}.example^$third-party\n" for i in range(40000)),
    "easyprivacy.txt": (SHIPPED_LISTS / "easyprivacy.txt").read_text(),
}


class BrowserShieldsRestart(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The shipped lists block "/adframe/" frames and "/ad-banner/" images from anywhere.
        cls.ads = serve("127.0.0.2", lambda path: (
            "image/svg+xml" if path.endswith(".svg") else "text/html",
            SVG if path.endswith(".svg") else b"<!doctype html><p>ad"))
        ads = f"http://127.0.0.2:{cls.ads.server_port}"

        def page(path):
            if path.startswith("/frame.html"):
                return "text/html", b"<!doctype html><p id=t>plain frame"
            if path.startswith("/logo.svg"):
                return "image/svg+xml", SVG
            return "text/html", (
                "<!doctype html><title>Restored</title><h1>Kiwi market</h1>"
                f"<iframe id=ad src='{ads}/adframe/slot.html'></iframe>"
                f"<img id=banner src='{ads}/ad-banner/b.svg'>"
                "<iframe id=plain src='/frame.html'></iframe><img id=logo src='/logo.svg'>"
            ).encode()

        cls.pages = serve("127.0.0.1", page)
        cls.url = f"http://127.0.0.1:{cls.pages.server_port}/page.html"
        cls.standin = Standin()
        sign_in_first()

    @classmethod
    def tearDownClass(cls):
        cls.standin.stop()
        cls.pages.shutdown()
        cls.ads.shutdown()

    def restore_the_page(self):
        BROWSER.mkdir(parents=True, exist_ok=True)
        (BROWSER / "settings.json").write_text(json.dumps({"open_at_login": True}))
        (BROWSER / "session.json").write_text(json.dumps({"saved": 1, "windows": [
            {"n": 1, "active": 0, "tabs": [{"url": self.url, "pinned": False}]},
        ]}))

    def restored_tab(self, app):
        def tab():
            w = app.window("browser-1")
            tabs = [v["label"] for v in w["views"] if v["label"].startswith("btab-")] if w else []
            return tabs[0] if tabs else None
        label = wait_until(tab, what="the restored tab")
        loaded = (f"location.href === {json.dumps(self.url)} && "
                  "document.readyState === 'complete'")
        wait_until(lambda: app.eval(loaded, label), what="the restored page")
        return label

    @staticmethod
    def tab_showing(app, path):
        w = app.window("browser-1")
        for v in w["views"] if w else []:
            if v["label"].startswith("btab-") and v["url"].startswith("qmapp://localhost" + path):
                return v["label"]
        return None

    def publish(self, version):
        files = {n: base64.b64encode(t.encode()).decode() for n, t in SET.items()}
        body = json.dumps({"version": version, "files": files}).encode()
        request = urllib.request.Request("https://127.0.0.1/__standin/blocklists", data=body,
                                         method="POST")
        with urllib.request.urlopen(request, context=self.standin.ctx, timeout=10) as answer:
            self.assertEqual(answer.status, 200)

    def stored(self, version):
        """Whether every part of the set's network and hiding lists is in the filter store."""
        try:
            names = os.listdir(BROWSER / "content-filters")
        except FileNotFoundError:
            return False
        for group in ("network", "cosmetic"):
            parts = [re.search(r"-\d+of(\d+)$", n) for n in names
                     if f"qm-{group}-{version}-" in n]
            if not parts or not all(parts) or len(parts) != int(parts[0].group(1)):
                return False
        return True

    def page_intact(self, app, tab):
        """The page's own frame and image are there."""
        self.assertEqual(app.eval(
            "document.getElementById('plain').contentDocument.getElementById('t')"
            ".textContent", tab), "plain frame")
        self.assertEqual(app.eval("document.getElementById('logo').naturalWidth", tab), 8)

    def test_restored_tab_loads_behind_the_lists_of_the_run_before(self):
        version = str(int(SHIPPED) + 1)
        self.publish(version)
        self.restore_the_page()
        app = Program("--autostart", env=ENV)
        try:
            app.wait_ready()
            tab = self.restored_tab(app)

            # This first run compiles the lists; once a reload fetches no ad they are on the tab.
            def blocks():
                self.ads.paths.clear()
                app.eval("window.__qmOld = 1; location.reload(); 0", tab)
                wait_until(lambda: app.eval(
                    "!window.__qmOld && document.readyState === 'complete'", tab),
                    what="the reload")
                return self.ads.paths == []
            # While the published set compiles, pages load as they did before it.
            wait_until(lambda: (BROWSER.parent / "blocklists" / "latest.json").exists(),
                       what="the published set taken")
            # The history page shows its list meanwhile: the compile holds no thread of the
            # program's, so that the page's files and its list come as they are asked for.
            self.assertEqual(app.invoke("browser_chrome", {"op": "open_page", "args": {
                "page": "history"}}, "bchrome-1"), ("ok", None))
            history = wait_until(lambda: self.tab_showing(app, "/browser/history.html"),
                                 what="the history tab")
            wait_until(lambda: app.eval(
                "[...document.querySelectorAll('#list .visit')].some(r => "
                f"r.textContent.includes({json.dumps(self.url)}))", history),
                what="the restored page in the history list")
            app.settled(history)
            screenshot("history-while-lists-compile")
            def reloaded_meanwhile():
                blocks()
                self.page_intact(app, tab)
                return self.stored(version)
            wait_until(reloaded_meanwhile, timeout=10 * SLOW, step=0.5,
                       what="the published set's lists compiled")
            wait_until(blocks, step=0.5, what="the lists on the tab")
        finally:
            app.stop()

        self.restore_the_page()
        self.ads.paths.clear()
        app = Program("--autostart", env=ENV)
        try:
            app.wait_ready()
            tab = self.restored_tab(app)
            self.assertEqual(self.ads.paths, [])
            # Nothing the lists do not name is kept from the page.
            self.page_intact(app, tab)
            self.assertEqual(app.eval("document.getElementById('banner').naturalWidth", tab), 0)
            # The shield counts both.
            wait_until(lambda: app.eval("document.getElementById('count').textContent",
                                        "bchrome-1") == "2", what="the shield counter at 2")
        finally:
            app.stop()


if __name__ == "__main__":
    unittest.main(verbosity=2)
