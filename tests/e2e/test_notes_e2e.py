"""The notes panel of the real window: shown with Ctrl+L, a note picked from
the keyboard and deleted, the file saved and judged by qpdf and poppler, and
the notes left printed by quirn --export-notes."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402

STICKY = "Grüße, 東京"


def pdf_text(text):
    return b"<FEFF" + text.encode("utf-16-be").hex().upper().encode() + b">"


def write_notes_pdf(path):
    """One page with words, and notes as another program writes them: a
    sticky note with a reply, a square and a highlight."""
    content = b"BT /F1 24 Tf 72 760 Td (Covered words) Tj ET"
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
        b"/Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R "
        b"/Annots [6 0 R 7 0 R 8 0 R 9 0 R] >>",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
        b"<< /Type /Annot /Subtype /Text /Rect [100 600 120 620] /C [1 1 0] /T (Ana) "
        b"/M (D:20240131120000Z) /Contents " + pdf_text(STICKY) + b" >>",
        b"<< /Type /Annot /Subtype /Text /Rect [130 600 150 620] /T (Ben) /IRT 6 0 R /RT /R "
        b"/Contents (First reply) >>",
        b"<< /Type /Annot /Subtype /Square /Rect [100 300 200 400] /C [1 0 0] /T (Cy) "
        b"/Contents (Square note) >>",
        b"<< /Type /Annot /Subtype /Highlight /Rect [70 752 240 786] /C [1 1 0] /T (Ben) "
        b"/QuadPoints [70 786 240 786 70 752 240 752] >>",
    ]
    e2e.write_objects(path, objects)


def test_delete_a_note_from_the_panel():
    with e2e.Session() as s:
        target = s.path("notes.pdf")
        write_notes_pdf(target)
        s.start(target)
        before = s.find_pages()
        s.key("ctrl+l")
        # The panel takes room beside the pages.
        s.wait_for_screen(lambda img, areas: areas and areas != before,
                          "the notes panel did not show")
        s.type("Square")
        s.key("Down", "Delete")
        s.key("ctrl+s")
        if s.quit() != 0:
            e2e.fail("exit code not 0:\n" + s.output())

        e2e.qpdf_check(target)
        e2e.run(["pdftoppm", "-r", "20", "-png", target, s.path("render")])
        subtypes = [a.get("/Subtype") for a in e2e.annotations(target)[0]]
        if subtypes != ["/Text", "/Text", "/Highlight"]:
            e2e.fail("the square is not the one note gone: %r\n%s" % (subtypes, s.output()))
        texts = [e2e.pdf_string(a.get("/Contents")) for a in e2e.annotations(target)[0]]
        if texts[0] != STICKY or texts[1] != "First reply":
            e2e.fail("the other notes changed: %r" % texts)

        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env.pop("QT_QPA_PLATFORM", None)
        env["HOME"] = s.home
        out = e2e.run([e2e.quirn_binary(), "--export-notes", target], env=env).stdout
        if "Square" in out:
            e2e.fail("the deleted note is still listed:\n" + out)
        wanted = ["- **Text** by Ana, 2024-01-31T12:00:00Z\n  " + STICKY + "\n",
                  "  - **Text** by Ben\n    First reply\n",
                  "- **Highlight** by Ben\n  > Covered words\n"]
        for part in wanted:
            if part not in out:
                e2e.fail("%r not in the notes printed:\n%s" % (part, out))


if __name__ == "__main__":
    e2e.main([test_delete_a_note_from_the_panel])
