"""A markdown box placed with the mouse, written in the tool box, saved and
judged by qpdf and poppler."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402

# The tool box floats at the window's right edge, 200 pixels from its top;
# the markdown button is the right one of its second row (60 x 30 at 114, 65).
MARKDOWN_BUTTON = (e2e.SCREEN_W - 200 + 114 + 30, 200 + 65 + 15)
PAGE_W, PAGE_H = 595, 842


def ink_bands(img, rect):
    """(top, height) of the runs of rows holding dark pixels inside rect."""
    x0, y0, x1, y1 = (int(round(v)) for v in rect)
    bands, start = [], None
    for y in range(y0, y1 + 1):
        ink = y < y1 and any(e2e.is_dark(img.at(x, y)) for x in range(x0, x1))
        if ink and start is None:
            start = y
        if not ink and start is not None:
            bands.append((start, y - start))
            start = None
    return bands


def test_markdown_box_is_saved_rendered():
    with e2e.Session() as s:
        target = s.path("markdown notes.pdf")
        e2e.write_pdf(target, pages=1)
        s.start(target)
        page = s.page_mapper((PAGE_W, PAGE_H))
        s.click(*MARKDOWN_BUTTON)
        # Press and release on one spot: the box stands there, without arrow.
        s.click(*page(100, 150))
        s.type("# Heading")
        s.key("Return", "Return")
        s.type("body words with **bold** and `code`")
        s.key("ctrl+Return")
        s.key("ctrl+s")
        if s.quit() != 0:
            e2e.fail("exit code not 0:\n" + s.output())

        e2e.qpdf_check(target)
        annots = e2e.annotations(target)[0]
        if len(annots) != 1 or annots[0].get("/Subtype") != "/FreeText":
            e2e.fail("not one FreeText: %r\n%s" % (annots, s.output()))
        box = annots[0]
        source = e2e.pdf_string(box.get("/Contents"))
        if source != "# Heading\n\nbody words with **bold** and `code`":
            e2e.fail("source not kept as it was typed: %r" % source)
        if box.get("/QuirnMarkdown") is not True:
            e2e.fail("the box is not marked as a markdown box: %r" % box)

        text = e2e.run(["pdftotext", target, "-"]).stdout
        if "Heading" not in text or "body words with bold and code" not in " ".join(text.split()):
            e2e.fail("rendered words not found: %r" % text)
        if "**" in text or "#" in text:
            e2e.fail("markup shown instead of rendered: %r" % text)

        # The heading's line is taller than the body's (4 pixels per point).
        x0, y0, x1, y1 = (float(v) for v in box["/Rect"])
        img = e2e.render_page(target, dpi=288)
        inner = ((x0 + 2) * 4, (PAGE_H - y1 + 2) * 4, (x1 - 2) * 4, (PAGE_H - y0 - 2) * 4)
        bands = ink_bands(img, inner)
        if len(bands) != 2 or bands[0][1] < 1.5 * bands[1][1]:
            e2e.fail("heading not larger than the body: %r" % bands)


if __name__ == "__main__":
    e2e.main([test_markdown_box_is_saved_rendered])
