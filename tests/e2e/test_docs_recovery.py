"""A document page whose load is lost, in a tab of a tabbed window: the tab goes back to the
waiting page and loads the document again, as a document in its own window does. Documents of
the service share a web process; when it ends, every one of them loads its editor again."""
import json
import os
import signal
import subprocess
import unittest
from pathlib import Path

from harness import (HOME, PROGRAM, SERVICE, DocumentsCase, processes_below, screenshot,
                     wait_until)
from office_fixtures import office_bytes

DATA = Path(os.environ["XDG_DATA_HOME"]) / "com.quillmark.desktop"
LOADED = ("(function(){var c=document.getElementById('qm-cover');"
          "return !!(c&&c.hidden&&document.querySelector('iframe[name^=\"qm-editor-\"]'));})()")


class LostLoads(DocumentsCase):
    signed_in = True

    @classmethod
    def prepare(cls):
        DATA.mkdir(parents=True, exist_ok=True)
        (DATA / "settings.json").write_text(json.dumps({"doc_tabs": True}))
        return []

    def views(self):
        return {v["label"]: v["url"] for w in self.app.state().values() for v in w["views"]}

    def test_a_tab_whose_page_load_is_lost_loads_again(self):
        path = HOME / "Documents" / "Lost.docx"
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(office_bytes("lost once"))
        self.standin.control("docs-fail?route=doc-page")
        second = subprocess.run([str(PROGRAM), str(path)], timeout=60, capture_output=True)
        self.assertEqual(second.returncode, 0, second.stderr)
        label = wait_until(lambda: [l for l in self.views() if l.startswith("doc-")],
                           what="the document's tab")[0]
        self.assertTrue([l for l in self.app.state() if l.startswith("doctabs-")])
        self.assertNotIn(label, self.app.state())  # a tab, not a window of its own
        wait_until(lambda: self.views().get(label) == SERVICE + "/desktop/doc" and
                   self.app.eval(LOADED, label), what="the editor loaded in the tab")
        pages = [r for r in self.standin.control("log") if r["path"] == "/desktop/doc"]
        self.assertGreaterEqual(len(pages), 2)
        self.app.settled(label)
        screenshot("docs-tab-loaded-again")


class SharedProcess(DocumentsCase):
    signed_in = True

    @classmethod
    def prepare(cls):
        DATA.mkdir(parents=True, exist_ok=True)
        (DATA / "settings.json").write_text(json.dumps({"doc_tabs": False}))  # windows of their own
        return []

    def web_processes(self):
        return {pid for pid, name in processes_below(self.app.proc.pid).items()
                if name == "WebKitWebProces"}

    def open_loaded(self, name):
        path = HOME / "Documents" / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(office_bytes(name))
        before = {l for l in self.app.state() if l.startswith("doc-")}
        second = subprocess.run([str(PROGRAM), str(path)], timeout=60, capture_output=True)
        self.assertEqual(second.returncode, 0, second.stderr)
        label = wait_until(lambda: [l for l in self.app.state()
                                    if l.startswith("doc-") and l not in before],
                           what=f"the window of {name}")[0]
        self.wait_loaded(label)
        return label

    def wait_loaded(self, label):
        wait_until(lambda: self.app.url(label) == SERVICE + "/desktop/doc" and
                   self.app.eval(LOADED, label), what=f"the editor loaded in {label}")

    def test_documents_of_the_service_share_a_process_and_all_come_back_when_it_ends(self):
        before = self.web_processes()
        first = self.open_loaded("One.docx")
        ours = self.web_processes() - before
        self.assertTrue(ours)
        second = self.open_loaded("Two.xlsx")
        self.assertEqual(self.web_processes() - before, ours, "the second took a process")
        for label in (first, second):
            self.assertEqual(self.app.eval("(window.__before = 1)", label), 1)
        for pid in ours:
            os.kill(pid, signal.SIGKILL)
        def fresh(label):
            try:
                return self.app.eval("window.__before === undefined", label)
            except AssertionError:  # no page to run it in until the view has reloaded
                return False
        for label in (first, second):
            wait_until(lambda: fresh(label), what=f"a fresh page in {label}")
            self.wait_loaded(label)
        screenshot("docs-shared-process-ended")


if __name__ == "__main__":
    unittest.main(verbosity=2)
