"""Small real office files for the document tests, and the text the stand-in editors keep in
them: they record what is typed in a part of its own beside the file's content."""
import io
import zipfile

CHANGES = "qm-standin/changes.txt"


def office_bytes(text):
    """A small .docx-shaped ZIP file whose document holds the text."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        z.writestr("[Content_Types].xml", "<Types/>")
        z.writestr("word/document.xml", '<w:document xmlns:w="http://schemas.openxmlformats.org/'
                   'wordprocessingml/2006/main"><w:body><w:p><w:r><w:t>%s</w:t></w:r></w:p>'
                   '</w:body></w:document>' % text)
    return out.getvalue()


def changes_in(path):
    """The typed text kept in the file; None when it is no ZIP file or holds none."""
    try:
        with zipfile.ZipFile(path) as z:
            return z.read(CHANGES).decode("utf-8")
    except (OSError, KeyError, zipfile.BadZipFile):
        return None
