"""A document whose pages differ in size: zoomed out, each page is shown at
its own size, in a centred column, none over another, with the marks near
its corners in view; a stroke drawn on the lower part of the tall page lands
on that page in the saved file."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402

# (width, height, /Rotate); the last is shown 842 wide and 595 high.
PAGES = [(500, 500, 0), (300, 900, 0), (1000, 400, 0), (595, 842, 90)]
SHOWN = [(500, 500), (300, 900), (1000, 400), (842, 595)]
INSET = 60  # the marks sit this far inside each corner, 12 points square


def write_mixed_pdf(path):
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", None]
    kids = []
    for (w, h, rotate) in PAGES:
        ops = ["0 g"]
        for (x, y) in ((INSET, INSET), (w - INSET - 12, INSET), (INSET, h - INSET - 12),
                       (w - INSET - 12, h - INSET - 12)):
            ops.append("%d %d 12 12 re f" % (x, y))
        stream = "\n".join(ops).encode()
        objects.append(b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream")
        content = len(objects)
        objects.append(("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Rotate %d "
                        "/Resources << >> /Contents %d 0 R >>" % (w, h, rotate, content)).encode())
        kids.append(len(objects))
    objects[1] = ("<< /Type /Pages /Count %d /Kids [%s] >>"
                  % (len(kids), " ".join("%d 0 R" % k for k in kids))).encode()
    e2e.write_objects(path, objects)


def marks_in(img, area, shown):
    """The four corner marks are dark where the page's size puts them."""
    x0, y0, x1, _ = area
    scale = (x1 - x0) / shown[0]
    w, h = shown
    for (px, py) in ((INSET + 6, INSET + 6), (w - INSET - 6, INSET + 6),
                     (INSET + 6, h - INSET - 6), (w - INSET - 6, h - INSET - 6)):
        sx, sy = x0 + px * scale, y0 + py * scale
        if img.count((sx - 1, sy - 1, sx + 2, sy + 2), e2e.is_dark) < 4:
            return False
    return True


def column_ok(img, areas):
    if len(areas) != len(SHOWN):
        return False
    scale = (areas[2][2] - areas[2][0]) / SHOWN[2][0]
    centre = (areas[2][0] + areas[2][2]) / 2
    for area, shown in zip(areas, SHOWN):
        x0, y0, x1, y1 = area
        if abs((x1 - x0) - shown[0] * scale) > 3 or abs((y1 - y0) - shown[1] * scale) > 3:
            return False
        if abs((x0 + x1) / 2 - centre) > 2:
            return False
        if not marks_in(img, area, shown):
            return False
    return all(a[3] < b[1] for a, b in zip(areas, areas[1:]))


def test_mixed_sizes_in_one_column():
    with e2e.Session({"radioButtonPenDrawOnly": "False"}) as s:
        target = s.path("mixed.pdf")
        write_mixed_pdf(target)
        s.start(target)
        s.find_pages()
        # Out until the whole column is on screen.
        for _ in range(20):
            img = s.screenshot()
            if column_ok(img, e2e.page_areas(img, min_width=60, min_height=60)):
                break
            s.key("ctrl+minus", pause=0.4)
        areas = s.wait_for_screen(
            lambda img, areas: column_ok(img, e2e.page_areas(img, min_width=60, min_height=60)),
            "the four pages are not shown at their sizes in one centred column")
        areas = e2e.page_areas(s.screenshot(), min_width=60, min_height=60)

        # The tall page's lower part, where a page laid out at the first
        # page's pitch would have been drawn over by the next one.
        x0, y0, x1, y1 = areas[1]
        scale = (x1 - x0) / SHOWN[1][0]
        s.key("ctrl+d")
        s.drag([(x0 + 100 * scale, y0 + 700 * scale), (x0 + 200 * scale, y0 + 780 * scale)],
               steps=10)
        s.key("ctrl+d")
        s.key("ctrl+s", pause=1.0)
        if s.quit() != 0:
            e2e.fail("exit code not 0:\n" + s.output())

        e2e.qpdf_check(target)
        annots = e2e.annotations(target)
        inks = [[a for a in page if a.get("/Subtype") == "/Ink"] for page in annots]
        if [len(i) for i in inks] != [0, 1, 0, 0]:
            e2e.fail("the stroke is not on the tall page alone: %s" % [len(i) for i in inks])
        rect = [float(v) for v in inks[1][0]["/Rect"]]
        # Drawn from (100, 700) to (200, 780) below the page's top: PDF y is 900 - that.
        if not (90 < rect[0] < 110 and 190 < rect[2] < 210 and 110 < rect[1] < 130 and
                190 < rect[3] < 210):
            e2e.fail("the stroke is not where it was drawn: %s" % rect)
        page = e2e.render_page(target, page=2)
        if page.count((95, 695, 205, 785), e2e.is_dark) < 20:
            e2e.fail("poppler does not show the stroke on the tall page")


if __name__ == "__main__":
    e2e.main([test_mixed_sizes_in_one_column])
