"""Real office files through the service route: a .docx, .xlsx and .odt made by Debian's own
libraries open in the stand-in editor, which shows their text; what is typed and saved with
Ctrl+S lands beside the file's own content, so the library still reads the saved file, and its
PDF and its copy in another format are real files of their kind."""
import json
import subprocess
import unittest
import zipfile

from harness import (PROGRAM, SOURCE, DocumentsCase, focus_window, key_press, screenshot,
                     type_in_field, wait_until, x_window_of)
from office_fixtures import changes_in
from test_docs import doc_labels, editor_loaded, key_in

LIBRARY = str(SOURCE / "tests/e2e/office_library.py")
TYPED = "Typed in Quillmark"
EDITOR = "document.querySelector('iframe[name^=\"qm-editor-\"]').contentDocument"


def library(*args):
    # Debian's office libraries belong to the system's Python, whatever runs the tests.
    out = subprocess.run(["/usr/bin/python3", LIBRARY, *args], check=True, capture_output=True,
                         text=True, timeout=60)
    return json.loads(out.stdout) if args[0] == "read" else None


def parts(path):
    with zipfile.ZipFile(path) as z:
        return {name: z.read(name) for name in z.namelist()}


class OfficeFiles(DocumentsCase):
    signed_in = True

    def save_as(self, title, name):
        key_in(title, "ctrl+shift+s")
        type_in_field(x_window_of("Save As"), name)
        key_press("Return")

    def click_text(self, label, win):
        """A click in the middle of the editor's text area, as the person aims it."""
        where = self.app.eval(
            "(function(){var f=document.querySelector('iframe[name^=\"qm-editor-\"]');"
            "var a=f.getBoundingClientRect(),b=f.contentDocument.getElementById('text')"
            ".getBoundingClientRect();return [a.left+b.left+b.width/2,a.top+b.top+b.height/2,"
            "innerHeight];})()", label)
        focus_window(win)
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", win],
                                  capture_output=True, text=True, check=True).stdout
        height = int(dict(line.split("=", 1) for line in geometry.split())["HEIGHT"])
        # The menu bar sits above the page.
        x, y = int(where[0]), int(where[1]) + height - int(where[2])
        subprocess.run(["xdotool", "mousemove", "--window", win, str(x), str(y), "click", "1"],
                       check=True)
        wait_until(lambda: self.app.eval(
            "(function(){var f=document.querySelector('iframe[name^=\"qm-editor-\"]');"
            "return document.activeElement===f&&"
            "f.contentDocument.activeElement===f.contentDocument.getElementById('text');})()",
            label), what="the click's focus in the editor's text")

    def test_typed_saved_and_exported_files_stay_real(self):
        cases = [("Letter.docx", "A letter from python-docx", "Letter.odt"),
                 ("Sums.xlsx", "A sheet from openpyxl", "Sums.ods"),
                 ("Minutes.odt", "Minutes from odfpy", "Minutes.docx")]
        for name, line, other in cases:
            with self.subTest(name):
                path = self.files / name
                library("make", str(path), line)
                original, read_before = parts(path), library("read", str(path))
                self.assertIn(line, read_before)
                before = set(doc_labels(self.app))
                second = subprocess.run([str(PROGRAM), str(path)], timeout=60,
                                        capture_output=True)
                self.assertEqual(second.returncode, 0, second.stderr)
                label = wait_until(lambda: sorted(set(doc_labels(self.app)) - before),
                                   what=f"{name}'s window")[0]
                editor_loaded(self.app, label)
                title = f"{name} \u2014 Quillmark Docs"
                # The editor shows the file's own text.
                wait_until(lambda: line in self.app.eval(EDITOR + ".body.innerText", label),
                           what=f"{name}'s text in the editor")
                self.app.settled(label)
                screenshot("docs-office-" + path.suffix[1:])

                # A click into the editor's text, real keys, then Ctrl+S.
                self.click_text(label, x_window_of(title))
                subprocess.run(["xdotool", "type", "--delay", "20", TYPED], check=True)
                key_in("\\*" + title)
                wait_until(lambda: changes_in(path) == TYPED, what=f"{name} saved")
                x_window_of(title)
                saved = parts(path)
                for part, data in original.items():
                    self.assertEqual(saved.get(part), data, part)
                self.assertEqual(library("read", str(path)), read_before)

                # A PDF of it, and a copy in the other format of its family.
                pdf = path.with_suffix(".pdf")
                self.save_as(title, pdf.name)
                wait_until(lambda: pdf.exists() and pdf.stat().st_size, what=f"{pdf.name}")
                data = wait_until(lambda: pdf.read_bytes().endswith(b"%%EOF\n") and
                                  pdf.read_bytes(), what=f"{pdf.name} whole")
                self.assertTrue(data.startswith(b"%PDF-1.4"))
                self.assertIn(("(%s) Tj" % TYPED).encode(), data)
                self.assertIn(("(%s" % line).encode(), data)
                converted = self.files / other
                self.save_as(title, other)
                wait_until(lambda: changes_in(converted) == TYPED, what=f"{other} written")
                self.assertIn(line, " ".join(library("read", str(converted))))
                x_window_of(f"{other} \u2014 Quillmark Docs")
                self.assertEqual(parts(path), saved)

    def test_a_folder_named_at_start_is_reported(self):
        second = subprocess.run([str(PROGRAM), str(self.files)], timeout=60, capture_output=True)
        self.assertEqual(second.returncode, 0, second.stderr)
        box = x_window_of("Can't open this file")
        self.app.settled()
        screenshot("docs-folder-named")
        focus_window(box)
        subprocess.run(["xdotool", "key", "Return"], check=True)


if __name__ == "__main__":
    unittest.main(verbosity=2)
