"""The assistant panel of a service document, as a person meets it: the editor's inserted
"Assistant" button opens it, "Summarise" on a selected text shows the preview, "Send" reaches the
stand-in with the session cookie, "Insert at cursor" pastes the answer into the editor, and
Ctrl+Shift+K opens and closes it."""
import json
import subprocess
import unittest

from harness import (SERVICE, DocumentsCase, open_office_document, screenshot, wait_until,
                     x_window_of)

DOC_PAGE = SERVICE + "/desktop/doc"
# A regular expression for xdotool: the title gains a "*" once the paste changed the document.
TITLE = "\\*?Report.docx \u2014 Quillmark Docs"
FRAME = "document.querySelector('iframe[name^=\"qm-editor-\"]')"
SELECTED = "Quarterly sales rose in Kathmandu and fell in Pokhara."


class Assistant(DocumentsCase):

    def panel_text(self):
        return self.app.eval("(function(){var p=document.getElementById('qm-ai');"
                             "return p&&!p.hidden?p.innerText:null;})()", "doc-0")

    def click_in_page(self, rect_script):
        """A real click at the middle of the rectangle the script answers (page coordinates)."""
        win = x_window_of(TITLE)
        subprocess.run(["xdotool", "windowactivate", "--sync", win], check=False)
        rect = self.app.eval(rect_script, "doc-0")
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", win],
                                  capture_output=True, text=True).stdout
        height = int(dict(line.split("=") for line in geometry.split())["HEIGHT"])
        # Whatever sits above the web view (a menu bar) shifts the page down.
        top = height - self.app.eval("window.innerHeight", "doc-0")
        x = int(rect["x"] + rect["w"] / 2)
        y = int(top + rect["y"] + rect["h"] / 2)
        subprocess.run(["xdotool", "mousemove", "--window", win, str(x), str(y), "click", "1"],
                       check=True)

    def panel_button(self, name):
        """The rectangle of the panel's button with this text."""
        return ("(function(){var b=Array.from(document.querySelectorAll('#qm-ai button'))"
                f".filter(function(b){{return b.textContent==={json.dumps(name)}&&!b.disabled;}})"
                ".pop();if(!b)return null;var r=b.getBoundingClientRect();"
                "return {x:r.left,y:r.top,w:r.width,h:r.height};})()")

    def test_summarise_a_selection_and_insert_it(self):
        open_office_document(self.app, "Report.docx")
        wait_until(lambda: self.app.window("doc-0"), what="doc-0")
        wait_until(lambda: self.app.url("doc-0") == DOC_PAGE and self.app.eval(
            f"(function(){{var f={FRAME};return !!(f&&f.contentDocument&&"
            "f.contentDocument.getElementById('btn-qm-assistant'));})()", "doc-0"),
                   what="the editor's Assistant button")

        # The editor's own toolbar button, clicked as a person does.
        self.app.eval(f"(function(){{var t={FRAME}.contentDocument.getElementById('text');"
                      f"t.value={json.dumps(SELECTED)};t.focus();t.select();return 0;}})()",
                      "doc-0")
        self.click_in_page(f"(function(){{var f={FRAME},b=f.contentDocument.getElementById("
                           "'btn-qm-assistant'),o=f.getBoundingClientRect(),"
                           "r=b.getBoundingClientRect();return {x:o.left+r.left,y:o.top+r.top,"
                           "w:r.width,h:r.height};})()")
        wait_until(lambda: "Uses Quillmark\u2019s own AI only" in (self.panel_text() or ""),
                   what="the open panel, online")
        self.app.settled("doc-0")
        screenshot("assistant-panel")

        wait_until(lambda: self.app.eval(self.panel_button("Summarise"), "doc-0"),
                   what="Summarise")
        self.click_in_page(self.panel_button("Summarise"))
        wait_until(lambda: "Send to Quillmark AI?" in (self.panel_text() or ""),
                   what="the preview")
        text = self.panel_text()
        self.assertIn(SELECTED, text)
        self.assertIn(f"Document text ({len(SELECTED)} characters)", text)
        self.assertIn("Summarise the text in English.", text)
        self.assertEqual(self.standin.control("docs-ai-requests")[-1]["path"],
                         "/v1/docs-ai/status", "nothing sent before Send")
        self.app.settled("doc-0")
        screenshot("assistant-preview")

        self.click_in_page(self.panel_button("Send"))
        wait_until(lambda: "Insert at cursor" in (self.panel_text() or ""), what="the result")
        runs = [r for r in self.standin.control("docs-ai-requests")
                if r["path"] == "/v1/docs-ai/run"]
        self.assertEqual(len(runs), 1)
        self.assertEqual(runs[0]["body"], {"action": "summarise", "text": SELECTED, "prompt": "",
                                           "lang": "en"})
        self.assertIn("qmk_session=", runs[0]["cookie"])
        self.assertIn("Answered by Quillmark AI \u00b7 standin-1.", self.panel_text())
        self.app.settled("doc-0")
        screenshot("assistant-result")

        # The answer replaces the selection in the editor, through its own paste.
        self.click_in_page(self.panel_button("Insert at cursor"))
        pasted = wait_until(lambda: self.app.eval(
            f"(function(){{var m={FRAME}.contentWindow.__editor.of('Action_Paste');"
            "return m.length?m[0].Values:null;})()", "doc-0"), what="the paste")
        self.assertEqual(pasted["Mimetype"], "text/html;charset=utf-8")
        self.assertEqual(pasted["Data"], "<h1>Summary</h1><ul><li>" + SELECTED +
                         "</li></ul><p>That is all.</p>")
        editor_text = self.app.eval(f"{FRAME}.contentDocument.getElementById('text').value",
                                    "doc-0")
        self.assertTrue(editor_text.startswith("Summary"), editor_text)
        wait_until(lambda: self.app.eval("document.getElementById('qm-toast').textContent",
                                         "doc-0") == "Inserted. Undo with Ctrl+Z.",
                   what="the inserted toast")
        self.app.settled("doc-0")
        screenshot("assistant-inserted")

        # The close button closes it; the editor gets its whole width back.
        self.click_in_page(self.panel_button("\u00d7"))
        wait_until(lambda: self.panel_text() is None, what="the panel closed")
        self.assertEqual(self.app.eval("document.getElementById('qm-stage').className", "doc-0"),
                         "")

        # Ctrl+Shift+K, typed, opens it again and closes it.
        win = x_window_of(TITLE)
        for shown in (True, False):
            subprocess.run(["xdotool", "windowactivate", "--sync", win], check=False)
            subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+shift+k"], check=True)
            wait_until(lambda: (self.panel_text() is not None) == shown,
                       what="the panel " + ("open" if shown else "closed") + " by Ctrl+Shift+K")


if __name__ == "__main__":
    unittest.main()
