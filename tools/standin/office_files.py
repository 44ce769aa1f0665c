"""Office files as the stand-in service keeps them: the bytes it was given stay as they are, and
what is typed in its editor goes into a part of its own beside them, as the stand-in engine does,
so that a saved file still opens in any office program. Conversions make real files of the
asked type."""

import importlib.machinery
import importlib.util
import io
import re
import zipfile
import xml.etree.ElementTree as ET
from pathlib import Path


def _engine():
    # The engine stand-in is one script without a .py ending; its file code is shared, not copied.
    path = Path(__file__).resolve().parent.parent / "engine-standin" / "quillmark-engine"
    loader = importlib.machinery.SourceFileLoader("standin_engine", str(path))
    spec = importlib.util.spec_from_loader("standin_engine", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


ENGINE = _engine()
OFFICE_FORMATS = ("docx", "xlsx", "pptx", "odt", "ods", "odp")
CONVERSIONS = OFFICE_FORMATS + ("pdf", "txt")
is_zip = ENGINE.is_zip
changes_of = ENGINE.changes_of
office_file = ENGINE.office_file

W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
S = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
A = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
TEXT = "{urn:oasis:names:tc:opendocument:xmlns:text:1.0}"


def _xml(z, name):
    try:
        return ET.fromstring(z.read(name))
    except (KeyError, ET.ParseError):
        return None


def _paragraphs(root, para, run):
    return ["".join(t.text or "" for t in p.iter(run)) for p in root.iter(para)]


def _sheet_lines(z):
    shared = []
    strings = _xml(z, "xl/sharedStrings.xml")
    if strings is not None:
        shared = ["".join(t.text or "" for t in si.iter(S + "t")) for si in strings.iter(S + "si")]
    lines = []
    for name in sorted(n for n in z.namelist() if re.fullmatch(r"xl/worksheets/sheet\d+\.xml", n)):
        root = _xml(z, name)
        for row in (root.iter(S + "row") if root is not None else ()):
            cells = []
            for c in row.iter(S + "c"):
                v = c.find(S + "v")
                if c.get("t") == "s" and v is not None and v.text and v.text.isdigit():
                    n = int(v.text)
                    cells.append(shared[n] if n < len(shared) else "")
                elif c.get("t") == "inlineStr":
                    cells.append("".join(t.text or "" for t in c.iter(S + "t")))
                else:
                    cells.append(v.text or "" if v is not None else "")
            lines.append("\t".join(cells))
    return lines


def text_of(data):
    """The readable text of an office file, one line a paragraph or row; "" when none is found."""
    if not is_zip(data):
        return ""
    try:
        with zipfile.ZipFile(io.BytesIO(data)) as z:
            names = z.namelist()
            if "word/document.xml" in names:
                lines = _paragraphs(_xml(z, "word/document.xml"), W + "p", W + "t")
            elif "xl/workbook.xml" in names:
                lines = _sheet_lines(z)
            elif "content.xml" in names:
                root = _xml(z, "content.xml")
                lines = ["".join(p.itertext()) for p in root.iter()
                         if p.tag in (TEXT + "p", TEXT + "h")] if root is not None else []
            else:
                lines = []
                for name in sorted(n for n in names if re.fullmatch(r"ppt/slides/slide\d+\.xml", n)):
                    lines += _paragraphs(_xml(z, name), A + "p", A + "t")
    except (zipfile.BadZipFile, OSError, AttributeError):
        return ""
    return "\n".join(lines).strip("\n")


def editable(data):
    """An empty file or a ZIP container; any other file is shown and kept as it is."""
    return not data or is_zip(data)


def kind_of(name):
    ext = name.rsplit(".", 1)[-1].lower() if "." in name else ""
    return ext if ext in OFFICE_FORMATS else "docx"


def with_changes(data, text, name):
    """The file with the typed text in the stand-in's part; its other parts as they were."""
    return ENGINE.with_changes(data, text, name)


def converted(data, name, fmt):
    """(bytes, content type) of the file in another format: its text and the typed one."""
    body, typed = text_of(data), changes_of(data)
    if not body and not is_zip(data):
        body = data.decode("utf-8", "replace")
    if fmt == "pdf":
        lines = [name, ""] + [line for line in (body, typed) if line]
        return ENGINE.pdf_of("\n".join(lines).split("\n")), "application/pdf"
    if fmt == "txt":
        return ("\n".join(t for t in (body, typed) if t) or name).encode() + b"\n", \
            "text/plain; charset=utf-8"
    # The body converted, the typed text kept beside it as in the original.
    return with_changes(office_file(fmt, body), typed, "x." + fmt), "application/octet-stream"
