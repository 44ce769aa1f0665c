"""A document page whose load is lost, in a tab of a tabbed window: the tab goes back to the
waiting page and loads the document again, as a document in its own window does."""
import json
import os
import subprocess
import time
import unittest
from pathlib import Path

from harness import HOME, PROGRAM, SERVICE, DocumentsCase, screenshot, wait_until
from office_fixtures import office_bytes

DATA = Path(os.environ["XDG_DATA_HOME"]) / "com.quillmark.desktop"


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
        loaded = ("(function(){var c=document.getElementById('qm-cover');"
                  "return !!(c&&c.hidden&&document.querySelector('iframe[name^=\"qm-editor-\"]'));})()")
        wait_until(lambda: self.views().get(label) == SERVICE + "/desktop/doc" and
                   self.app.eval(loaded, label), what="the editor loaded in the tab")
        pages = [r for r in self.standin.control("log") if r["path"] == "/desktop/doc"]
        self.assertGreaterEqual(len(pages), 2)
        time.sleep(0.5)
        screenshot("docs-tab-loaded-again")


if __name__ == "__main__":
    unittest.main(verbosity=2)
