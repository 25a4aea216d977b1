"""How the real window shows a document: Ctrl+H shows a second view of it
below the first and hides it again; Ctrl+] and Ctrl+- zoom in and out by a
tenth, Ctrl+\\ fits the page to the window's width. Only the screen is
judged; the file must stay as it was. Zoomed far in (the page then comes
in tiles), the page's content shows and a stroke drawn there is saved at
the zoom's scale."""

import hashlib
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402

PAGES = 4


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha1(f.read()).hexdigest()


def test_split_view_shows_and_hides():
    with e2e.Session() as s:
        target = s.path("split.pdf")
        e2e.write_marked_pdf(target, PAGES)
        original = digest(target)
        s.start(target)
        half = e2e.SCREEN_H / 2

        def single_view(page):
            return lambda img, pages: (len(pages) == 1 and pages[0][3] > 0.8 * e2e.SCREEN_H and
                                       e2e.marked_page_shown(img, pages[0], PAGES) == page)

        s.wait_for_screen(single_view(0), "the first page does not fill the window")
        s.goto_page(2)
        s.wait_for_screen(single_view(1), "goto did not show the second page")

        # The second view opens below, on the page after the active one.
        s.key("ctrl+h")
        s.wait_for_screen(
            lambda img, pages: (len(pages) == 2 and pages[0][3] < half + 40 and
                                pages[1][1] > half - 40 and pages[1][3] > 0.8 * e2e.SCREEN_H and
                                e2e.marked_page_shown(img, pages[0], PAGES) == 1 and
                                e2e.marked_page_shown(img, pages[1], PAGES) == 2),
            "no second view showing the next page in the lower half")

        s.key("ctrl+h")
        s.wait_for_screen(single_view(1), "the second view did not go away")

        if s.quit() != 0:
            e2e.fail("exit code not 0:\n" + s.output())
        if digest(target) != original:
            e2e.fail("showing the document changed its file")


def test_zoom_in_out_and_fit():
    with e2e.Session() as s:
        target = s.path("zoom.pdf")
        e2e.write_marked_pdf(target, PAGES)
        original = digest(target)
        s.start(target)

        def width_of(pages):
            return pages[0][2] - pages[0][0] if pages else 0

        fitted = width_of(s.wait_for_screen(
            lambda img, pages: width_of(pages) > 0.9 * e2e.SCREEN_W,
            "the page does not fill the window's width"))
        widths = [fitted]
        # Each step changes the page's width on screen by a factor of 1.1.
        for key, factor in (("ctrl+minus", 1 / 1.1), ("ctrl+minus", 1 / 1.1),
                            ("ctrl+bracketright", 1.1)):
            expected = widths[-1] * factor
            s.key(key)
            pages = s.wait_for_screen(lambda img, pages: abs(width_of(pages) - expected) <= 3,
                                    "%s: page width not %.0f" % (key, expected))
            widths.append(width_of(pages))
        if abs(widths[3] - widths[1]) > 2:
            e2e.fail("zooming out and in again does not give the same width: %s" % widths)

        s.key("ctrl+backslash")
        s.wait_for_screen(lambda img, pages: abs(width_of(pages) - fitted) <= 2,
                        "fit did not bring back the width of %d" % fitted)

        if s.quit() != 0:
            e2e.fail("exit code not 0:\n" + s.output())
        if digest(target) != original:
            e2e.fail("zooming changed the file")

def checkerboard(size=(595, 842), side=50, top=40):
    """Black squares on every other cell of a grid over the page below a
    white band `top` points high (where the page's width is measured)."""
    w, h = size
    return [(x, y, side, side) for y in range(top, h, side) for x in range(0, w, side)
            if (x // side + y // side) % 2 == 0]


def test_deep_zoom_shows_the_page_and_writes_there():
    with e2e.Session({"radioButtonPenDrawOnly": "False"}) as s:
        target = s.path("deep.pdf")
        e2e.write_pdf(target, boxes={0: checkerboard()})
        s.start(target)
        x0, _, x1, _ = s.find_pages(min_height=50)[0]
        steps = 10
        zoom = (x1 - x0) / 595 * 1.1 ** steps
        for _ in range(steps):
            s.key("ctrl+bracketright", pause=0.15)
        # Some 270 pixels a square: the screen's middle shows black squares
        # and white ones once the page's tiles arrive.
        middle = (e2e.SCREEN_W / 2 - 300, e2e.SCREEN_H / 2 - 300,
                  e2e.SCREEN_W / 2 + 300, e2e.SCREEN_H / 2 + 300)
        s.wait_for_screen(
            lambda img, pages: img.count(middle, lambda rgb: max(rgb) <= 8) > 36000
            and img.count(middle, lambda rgb: min(rgb) >= 247) > 36000,
            "the zoomed page's squares are not shown")

        s.key("ctrl+d")
        y = e2e.SCREEN_H / 2
        s.drag([(e2e.SCREEN_W / 2 - 200, y), (e2e.SCREEN_W / 2 + 200, y)], steps=10)
        s.key("ctrl+d")
        s.key("ctrl+s", pause=1.0)
        if s.quit() != 0:
            e2e.fail("exit code not 0:\n" + s.output())

        e2e.qpdf_check(target)
        inks = [a for a in e2e.annotations(target)[0] if a.get("/Subtype") == "/Ink"]
        if len(inks) != 1:
            e2e.fail("one stroke expected: %s\n%s" % (inks, s.output()))
        rx0, _, rx1, _ = [float(v) for v in inks[0]["/Rect"]]
        # 400 pixels at the zoom, give or take the line's width.
        expected = 400 / zoom
        if not expected - 2 <= rx1 - rx0 <= expected + 12:
            e2e.fail("stroke %.1f pt wide, %.1f expected at zoom %.2f"
                     % (rx1 - rx0, expected, zoom))


if __name__ == "__main__":
    e2e.main([test_split_view_shows_and_hides, test_zoom_in_out_and_fit,
              test_deep_zoom_shows_the_page_and_writes_there])
