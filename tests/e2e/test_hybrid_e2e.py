"""A file as a common word processor writes it (a cross-reference table whose
trailer also names a cross-reference stream) takes notes as an appended
update: its original bytes stay a prefix of the saved file, which qpdf and
poppler accept. A save with nothing changed writes nothing."""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402


def hybrid_pdf():
    """One page whose font is listed only by the /XRefStm stream."""
    out = bytearray(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
    at = {}

    def obj(num, body):
        at[num] = len(out)
        out.extend(b"%d 0 obj\n" % num + body + b"\nendobj\n")

    obj(1, b"<</Type/Catalog/Pages 2 0 R>>")
    obj(2, b"<</Type/Pages/Kids[3 0 R]/Count 1>>")
    obj(3, b"<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]/Contents 4 0 R"
           b"/Resources<</Font<</F1 5 0 R>>>>>>")
    content = b"BT /F1 24 Tf 72 700 Td (Hybrid page) Tj ET"
    obj(4, b"<</Length %d>>\nstream\n" % len(content) + content + b"\nendstream")
    index, font = b"5 0 ", b"<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>"
    obj(6, b"<</Type/ObjStm/N 1/First %d/Length %d>>\nstream\n" % (len(index), len(index + font))
        + index + font + b"\nendstream")
    at[7] = len(out)
    entries = struct.pack(">BIH", 2, 6, 0) + struct.pack(">BIH", 1, at[7], 0)
    out.extend(b"7 0 obj\n<</Type/XRef/Size 8/W[1 4 2]/Index[5 1 7 1]/Length %d>>\nstream\n"
               % len(entries) + entries + b"\nendstream\nendobj\n")
    xref = len(out)
    out.extend(b"xref\n0 5\n0000000000 65535 f \n")
    out.extend(b"".join(b"%010d 00000 n \n" % at[n] for n in (1, 2, 3, 4)))
    out.extend(b"6 2\n" + b"".join(b"%010d 00000 n \n" % at[n] for n in (6, 7)))
    out.extend(b"trailer\n<</Size 8/Root 1 0 R/XRefStm %d>>\nstartxref\n%d\n%%%%EOF\n"
               % (at[7], xref))
    return bytes(out)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def test_note_appended_to_hybrid_file():
    with e2e.Session({"radioButtonPenDrawOnly": "False"}) as s:
        target = s.path("letter.pdf")
        original = hybrid_pdf()
        with open(target, "wb") as f:
            f.write(original)
        e2e.qpdf_check(target)

        s.start(target)
        to_screen = s.page_mapper()
        s.key("ctrl+d")
        s.drag([to_screen(100, 250), to_screen(200, 280), to_screen(300, 250)], steps=10)
        s.key("ctrl+d")
        s.key("ctrl+s", pause=1.0)
        if s.quit() != 0:
            e2e.fail("exit code not 0:\n" + s.output())
        if "repaired" in s.output():
            e2e.fail("treated as repaired:\n" + s.output())

        saved = read(target)
        if not saved.startswith(original) or len(saved) == len(original):
            e2e.fail("original bytes not kept as the prefix of an appended update")
        e2e.qpdf_check(target)
        inks = [a for a in e2e.annotations(target)[0] if a.get("/Subtype") == "/Ink"]
        if len(inks) != 1:
            e2e.fail("annotations: %s" % e2e.annotations(target))
        if "Hybrid page" not in e2e.run(["pdftotext", target, "-"]).stdout:
            e2e.fail("page text lost")
        fonts = e2e.run(["pdffonts", target]).stdout
        if "Helvetica" not in fonts:
            e2e.fail("font only the stream lists is lost:\n" + fonts)
        img = e2e.render_page(target)
        if not img.count((195, 255, 205, 285), lambda p: not e2e.is_white(p)):
            e2e.fail("no stroke where it was drawn")

    # Opened again and saved without a change: not a byte is written.
    with e2e.Session() as s:
        again = s.path("letter.pdf")
        with open(again, "wb") as f:
            f.write(saved)
        os.utime(again, (1_600_000_000, 1_600_000_000))
        s.start(again)
        s.key("ctrl+s", pause=1.0)
        if s.quit() != 0:
            e2e.fail("exit code not 0:\n" + s.output())
        if read(again) != saved or os.stat(again).st_mtime != 1_600_000_000:
            e2e.fail("an empty save wrote the file:\n" + s.output())
        left = [n for n in os.listdir(s.path("")) if n.startswith("letter")]
        if left != ["letter.pdf"]:
            e2e.fail("files beside the document: %s" % left)


if __name__ == "__main__":
    e2e.main([test_note_appended_to_hybrid_file])
