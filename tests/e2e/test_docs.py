"""Document windows against the stand-in service: a service document from the office page opens
in a doc- window (waiting page, then the fake editor), a second click focuses it, a silent
service shows the offline text and is probed after 2 then 4 s, local files open from the command
line and from a second start through local-link, and a missing one says so. A local file saves
to disk, prints, and is saved as another format and as a PDF through the file dialog."""
import hashlib
import json
import os
import subprocess
import time
import unittest
import zipfile
from pathlib import Path

from office_fixtures import changes_in, office_bytes
from harness import (PROGRAM, SERVICE, DocumentsCase, Program, focus_window, key_press,
                     screenshot, type_in_field, wait_until, x_window_gone, x_window_of)

DOC_PAGE = SERVICE + "/desktop/doc"
WAIT_PAGE = "qmapp://localhost/docwait.html"


def editor_loaded(app, label):
    script = ("(function(){var c=document.getElementById('qm-cover');"
              "var f=document.querySelector('iframe[name^=\"qm-editor-\"]');"
              "return !!(c&&c.hidden&&f);})()")
    return wait_until(lambda: app.url(label) == DOC_PAGE and app.eval(script, label),
                      what=f"the editor loaded in {label}")


def doc_labels(app):
    return sorted(label for label in app.state() if label.startswith("doc-"))


def key_in(title, key="ctrl+s"):
    """A key pressed in the editor of the window with this title."""
    win = x_window_of(title)
    focus_window(win)
    # The key follows the click into the editor in the X server's order of events.
    subprocess.run(["xdotool", "mousemove", "--window", win, "400", "300", "click", "1"],
                   check=False)
    subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=True)


class Documents(DocumentsCase):

    def click_office(self, name):
        self.app.eval("Array.from(document.querySelectorAll('[data-command=open_document]'))"
                      f".find(function(b){{return b.textContent==={json.dumps(name)};}}).click();0")

    def test_1_service_document_opens_in_its_window(self):
        self.app.wait_page(SERVICE + "/next/signin?next=%2Fhome")
        self.app.eval("document.getElementById('signin').click(); 0")
        self.app.wait_url(SERVICE + "/next/home")
        self.app.eval("location.href='/next/office'; 0")
        self.app.wait_page(SERVICE + "/next/office")
        self.click_office("Report.docx")
        wait_until(lambda: self.app.window("doc-0"), what="doc-0")
        # The waiting page comes first; the document page follows once the probe answered.
        editor_loaded(self.app, "doc-0")
        x_window_of("Report.docx \u2014 Quillmark Docs")
        probes = [r for r in self.standin.control("log") if r["path"] == "/v1/office/health"]
        self.assertTrue(probes)
        self.assertIn("0123456789abcdef0123456789abcdef", self.standin.control("docs")["opens"])
        ua = self.app.eval("navigator.userAgent", "doc-0")
        self.assertTrue(ua.endswith(" QuillMK-Desktop/" + self.app.eval(
            "window.__QUILLMARK_DESKTOP__.version", "doc-0")), ua)
        self.app.settled("doc-0")
        screenshot("docs-report-editor")

    def test_1b_only_the_window_with_its_handle_passes(self):
        # The page's own calls went through; a call with another handle does not.
        self.assertEqual(self.app.invoke("doc_info", {"handle": "0" * 32}, view="doc-0"),
                         ("error", "forbidden"))
        self.assertEqual(self.app.invoke("doc_state", {"handle": "0" * 32, "modified": True},
                                         view="doc-0"), ("error", "forbidden"))

    def test_2_a_second_click_focuses_it(self):
        subprocess.run(["xdotool", "windowactivate", "--sync", x_window_of("Quillmark")],
                       check=False)
        wait_until(lambda: self.app.window("main")["focused"], what="main focused")
        self.click_office("Report.docx")
        wait_until(lambda: self.app.window("doc-0")["focused"], what="doc-0 focused")
        # The click was taken: a second window would have come with the focus.
        self.app.settled()
        self.assertEqual(doc_labels(self.app), ["doc-0"])

    def test_3_a_silent_service_is_retried(self):
        self.standin.control("stop-answering")
        try:
            started = time.time()
            self.click_office("Budget.xlsx")
            wait_until(lambda: self.app.window("doc-1"), what="doc-1")
            def offline_notice():
                try:
                    return self.app.url("doc-1") == WAIT_PAGE and self.app.eval(
                        "document.readyState==='complete'&&"
                        "!document.getElementById('status').hidden", "doc-1")
                except AssertionError:  # the view between two documents
                    return False
            wait_until(offline_notice, what="the offline notice")
            self.assertEqual(self.app.eval("document.getElementById('status').textContent", "doc-1"),
                             "Editing needs an internet connection; your document is safe in "
                             "Quillmark.")
            self.assertEqual(self.app.eval("document.getElementById('message').textContent", "doc-1"),
                             "Quillmark is not reachable right now. Retrying automatically\u2026")
            screenshot("docs-offline-waiting")

            def probe_times():
                return [r["time"] for r in self.standin.control("log")
                        if r["path"] == "/v1/office/health" and r["time"] >= started]
            times = wait_until(lambda: len(probe_times()) >= 3 and probe_times(), timeout=30,
                               what="three probes")
            gaps = [b - a for a, b in zip(times, times[1:])]
            self.assertAlmostEqual(gaps[0], 2, delta=1.5)
            self.assertAlmostEqual(gaps[1], 4, delta=1.5)
        finally:
            self.standin.control("resume")
        editor_loaded(self.app, "doc-1")
        x_window_of("Budget.xlsx \u2014 Quillmark Docs")

    def test_4_local_files_link_through_local_link(self):
        report = self.files / "Quarterly notes.docx"
        report.write_bytes(b"PK\x03\x04 a local document " * 40)
        second = subprocess.run([str(PROGRAM), str(report)], timeout=60, capture_output=True)
        self.assertEqual(second.returncode, 0, second.stderr)
        label = wait_until(lambda: [l for l in doc_labels(self.app) if l not in ("doc-0", "doc-1")],
                           what="the local document's window")[0]
        editor_loaded(self.app, label)
        want = hashlib.sha256(report.read_bytes()).hexdigest()
        links = self.standin.control("docs")["links"]
        self.assertIn({"name": report.name, "sha256": want, "size": report.stat().st_size}, links)
        x_window_of("Quarterly notes.docx \u2014 Quillmark Docs")
        self.app.settled(label)
        screenshot("docs-local-editor")

    def test_5_office_files_typed_in_the_browser(self):
        # Launch arguments name existing files only; the browser's address field hands any office
        # path to the documents, which open it or say why not.
        self.assertEqual(self.app.invoke("open_browser", {}), ("ok", None))
        wait_until(lambda: self.app.window("browser-1"), what="the browser window")
        wait_until(lambda: self.app.eval(
            "location.href.startsWith('qmapp://localhost/browser/chrome.html') && "
            "document.readyState === 'complete'", "bchrome-1"), what="the chrome page")
        # The tab shows a local file, so the one an office file is typed in has nothing to keep:
        # it stays while opening fails and closes once a document window shows the file.
        notes = self.files / "notes.txt"
        notes.write_text("notes")

        def tabs():
            w = self.app.window("browser-1")
            return {v["label"]: v["url"] for v in w["views"]
                    if v["label"].startswith("btab-")} if w else {}

        def typed(path):
            self.assertEqual(self.app.invoke("browser_chrome", {"op": "navigate", "args": {
                "input": path.as_uri()}}, "bchrome-1"), ("ok", None))

        typed(notes)
        tab = wait_until(lambda: [t for t, u in tabs().items() if u == notes.as_uri()],
                         what="the text file's tab")[0]
        before = set(doc_labels(self.app))
        typed(self.files / "gone.docx")
        dialog = x_window_of("File not found")
        self.app.settled()
        screenshot("docs-file-not-found")
        self.assertIn(tab, tabs())
        subprocess.run(["xdotool", "windowactivate", "--sync", dialog], check=False)
        subprocess.run(["xdotool", "key", "Return"], check=False)
        x_window_gone("File not found")
        self.app.settled()
        self.assertEqual(set(doc_labels(self.app)), before)
        self.assertEqual(tabs().get(tab), notes.as_uri())
        slides = self.files / "Deck.pptx"
        slides.write_bytes(b"PK\x03\x04 slides")
        # Not waited for: the tab is the window's only one, and its window closes with it.
        self.app.eval("window.__QM_INVOKE__('browser_chrome', " + json.dumps(
            {"op": "navigate", "args": {"input": slides.as_uri()}}) + "); 0", "bchrome-1")
        label = wait_until(lambda: sorted(set(doc_labels(self.app)) - before),
                           what="the typed file's window")[0]
        editor_loaded(self.app, label)
        x_window_of("Deck.pptx \u2014 Quillmark Docs")
        wait_until(lambda: tab not in tabs(), what="the file's tab closed")

    def test_6_a_file_as_argument_at_start(self):
        self.app.stop()
        sheet = self.files / "Plan.xlsx"
        sheet.write_bytes(b"PK\x03\x04 a sheet")
        # The session gate's pass asks the service before the file may open: held here, the
        # window already shows its waiting page.
        self.standin.control("docs-ai?reset=1&hold=1")
        try:
            type(self).app = Program(str(sheet))
            self.app.wait_ready()
            self.app.wait_url(WAIT_PAGE, "doc-0")
            first_open = self.standin.control("docs-ai")["first_held_open"]
            self.assertIn(first_open, (True, None), "the window came only once the pass gave up")
            wait_until(lambda: self.standin.control("docs-ai")["held"] >= 1,
                       what="the gate's pass asking the service")
            self.assertEqual(self.app.url("doc-0"), WAIT_PAGE)
            screenshot("docs-start-waiting-for-the-gate")
        finally:
            self.standin.control("docs-ai?hold=0")
        editor_loaded(self.app, "doc-0")
        want = hashlib.sha256(sheet.read_bytes()).hexdigest()
        self.assertIn(want, [l["sha256"] for l in self.standin.control("docs")["links"]])
        x_window_of("Plan.xlsx \u2014 Quillmark Docs")

    def test_7_a_local_file_saves_to_disk(self):
        plan = self.files / "Plan.docx"
        plan.write_bytes(office_bytes("the plan as it was"))
        before = set(doc_labels(self.app))
        second = subprocess.run([str(PROGRAM), str(plan)], timeout=60, capture_output=True)
        self.assertEqual(second.returncode, 0, second.stderr)
        label = wait_until(lambda: sorted(set(doc_labels(self.app)) - before),
                           what="Plan.docx's window")[0]
        editor_loaded(self.app, label)

        def type_text(text):
            self.app.eval("(function(){var f=document.querySelector('iframe[name^=\"qm-editor-\"]');"
                          "var t=f.contentDocument.getElementById('text');"
                          f"t.focus();t.value={json.dumps(text)};t.dispatchEvent(new Event('input'));"
                          "return 0;})()", label)

        def toast():
            return self.app.eval("(function(){var t=document.getElementById('qm-toast');"
                                 "return t&&!t.hidden?t.textContent:null;})()", label)

        # xdotool reads the title as a regular expression.
        dirty = "\\*Plan.docx \u2014 Quillmark Docs"
        type_text("The plan, edited in Quillmark.")
        x_window_of(dirty)
        key_in(dirty)
        wait_until(lambda: changes_in(plan) == "The plan, edited in Quillmark.",
                   what="the new text on disk")
        wait_until(lambda: toast() == "Saved", what="the Saved notice")
        x_window_of("Plan.docx \u2014 Quillmark Docs")
        self.app.settled(label)
        screenshot("docs-saved")

        # A file that may not be written: the version waits with Retry until it can be.
        plan.chmod(0o444)
        try:
            type_text("A second version.")
            key_in(dirty)
            bar = ("(function(){var b=document.getElementById('qm-bar');"
                   "return b&&!b.hidden?b.innerText:null;})()")
            shown = wait_until(lambda: self.app.eval(bar, label), what="the error notice")
            self.assertIn("Couldn't save \u201cPlan.docx\u201d to disk: Permission denied.", shown)
            self.assertIn("Retry", shown)
            # The save reports its failure in a box of its own as well.
            box = x_window_of("\u201cPlan.docx\u201d was not saved")
            self.app.settled(label)
            screenshot("docs-write-failed")
            focus_window(box)
            subprocess.run(["xdotool", "key", "Return"], check=False)
            self.assertEqual(changes_in(plan), "The plan, edited in Quillmark.")
        finally:
            plan.chmod(0o644)
        self.app.eval("(function(){Array.from(document.querySelectorAll('#qm-bar button'))"
                      ".find(function(b){return b.textContent==='Retry';}).click();return 0;})()",
                      label)
        wait_until(lambda: changes_in(plan) == "A second version.", what="the retried write")
        wait_until(lambda: toast() == "Saved to disk", what="Saved to disk")

        # Ctrl+P: the document as a PDF in a print window of its own.
        key_in("Plan.docx \u2014 Quillmark Docs", "ctrl+p")
        x_window_of("Print \u2014 Plan.docx")
        printing = wait_until(lambda: [l for l in self.app.state() if l.startswith("docprint-")],
                              what="the print window")[0]
        self.assertRegex(printing, r"^docprint-[0-9a-f]{24}$")
        self.app.pdf_shown(printing)
        screenshot("docs-print-window")

    def save_as(self, title, name, shot):
        """Save As through the toolkit's file dialog: the name typed over the suggested one."""
        key_in(title, "ctrl+shift+s")
        type_in_field(x_window_of("Save As"), name)
        screenshot(shot)
        key_press("Return")

    def recents(self):
        found = list(Path(os.environ["XDG_DATA_HOME"]).rglob("recent-documents.json"))
        return json.loads(found[0].read_text()) if found else []

    def test_8_save_as_converts_and_exports(self):
        plan = self.files / "Plan.docx"
        odt = self.files / "Plan.odt"
        pdf = self.files / "Plan.pdf"
        label = wait_until(lambda: [l for l in doc_labels(self.app) if self.app.eval(
            "document.title", l) == "Plan.docx \u2014 Quillmark Docs"], what="Plan.docx")[0]
        before = plan.read_bytes()

        # Another format of the family: the converted bytes on disk, and the window edits them.
        self.save_as("Plan.docx \u2014 Quillmark Docs", "Plan.odt", "docs-save-as-dialog")
        wait_until(lambda: odt.exists() and odt.stat().st_size, what="Plan.odt written")
        # A real OpenDocument file, the typed text kept beside its content.
        with zipfile.ZipFile(odt) as z:
            self.assertEqual(z.read("mimetype"), b"application/vnd.oasis.opendocument.text")
            self.assertIn(b"the plan as it was", z.read("content.xml"))
        self.assertEqual(changes_in(odt), "A second version.")
        self.assertEqual(plan.read_bytes(), before)
        x_window_of("Plan.odt \u2014 Quillmark Docs")
        editor_loaded(self.app, label)
        want = hashlib.sha256(odt.read_bytes()).hexdigest()
        self.assertIn({"name": "Plan.odt", "sha256": want, "size": odt.stat().st_size},
                      self.standin.control("docs")["links"])
        self.assertEqual(self.recents()[0], str(odt))
        self.app.settled(label)
        screenshot("docs-saved-as-odt")
        self.app.eval("(function(){var f=document.querySelector('iframe[name^=\"qm-editor-\"]');"
                      "var t=f.contentDocument.getElementById('text');"
                      "t.value='Edited as odt.';t.dispatchEvent(new Event('input'));return 0;})()",
                      label)
        key_in("\\*Plan.odt \u2014 Quillmark Docs")
        wait_until(lambda: changes_in(odt) == "Edited as odt.", what="the odt file saved")
        self.assertEqual(plan.read_bytes(), before)

        # PDF: a copy on disk; the window stays on the odt file and the PDF is no recent one.
        self.save_as("Plan.odt \u2014 Quillmark Docs", "Plan.pdf", "docs-save-as-pdf-dialog")
        wait_until(lambda: pdf.exists() and pdf.stat().st_size, what="Plan.pdf written")
        self.assertTrue(pdf.read_bytes().startswith(b"%PDF-1.4"))
        self.assertIn(b"(Edited as odt.) Tj", pdf.read_bytes())
        toast = ("(function(){var t=document.getElementById('qm-toast');"
                 "return t&&!t.hidden?t.textContent:null;})()")
        wait_until(lambda: self.app.eval(toast, label) == "Saved \u201cPlan.pdf\u201d",
                   what="the export notice")
        screenshot("docs-exported-pdf")
        x_window_of("Plan.odt \u2014 Quillmark Docs")
        self.assertEqual(self.recents()[0], str(odt))
        self.assertNotIn(str(pdf), self.recents())
        self.assertEqual(changes_in(odt), "Edited as odt.")


if __name__ == "__main__":
    unittest.main(verbosity=2)
