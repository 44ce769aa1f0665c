"""Makes and reads office files with Debian's own libraries (python3-docx, python3-openpyxl,
python3-odf), which live beside the system's Python: the tests run this with /usr/bin/python3.

    office_library.py make PATH LINE   a file of PATH's kind holding LINE
    office_library.py read PATH        its text as JSON: one string a paragraph, row or cell
"""
import json
import sys


def make(path, line):
    if path.endswith(".docx"):
        import docx
        d = docx.Document()
        d.add_paragraph(line)
        d.save(path)
    elif path.endswith(".xlsx"):
        import openpyxl
        book = openpyxl.Workbook()
        book.active["A1"] = line
        book.active["B2"] = 42
        book.save(path)
    else:
        from odf.opendocument import OpenDocumentText
        from odf.text import P
        doc = OpenDocumentText()
        doc.text.addElement(P(text=line))
        doc.save(path)


def read(path):
    if path.endswith(".docx"):
        import docx
        return [p.text for p in docx.Document(path).paragraphs]
    if path.endswith(".xlsx"):
        import openpyxl
        return [str(c.value) for row in openpyxl.load_workbook(path).active.iter_rows()
                for c in row if c.value is not None]
    from odf import teletype
    from odf.opendocument import load
    from odf.text import P
    return [teletype.extractText(p) for p in load(path).getElementsByType(P)]


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3])
    else:
        print(json.dumps(read(sys.argv[2])))
