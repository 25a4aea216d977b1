"""How the real window shows a document: Ctrl+H shows a second view of it
below the first and hides it again; Ctrl+] and Ctrl+- zoom in and out by a
tenth, Ctrl+\\ fits the page to the window's width. Only the screen is
judged; the file must stay as it was."""

import hashlib
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402

PAGE_W = 595
PAGES = 4


def marker(n):
    """Each page carries one black square at its own distance from the left
    edge, so the screen tells which page a view shows."""
    return (60 + 110 * n, 120, 50, 50)


def write_marked_pdf(path):
    e2e.write_pdf(path, pages=PAGES, boxes={n: [marker(n)] for n in range(PAGES)})


def shown_page(img, region):
    """The page whose marker is inside the region's top part, or None."""
    x0, y0, x1, y1 = region
    scale = (x1 - x0) / PAGE_W
    best, best_count = None, 0
    for n in range(PAGES):
        mx, my, mw, mh = marker(n)
        band = (x0 + (mx + 5) * scale, y0, x0 + (mx + mw - 5) * scale,
                min(y1, y0 + (my + mh + 60) * scale))
        count = img.count(band, e2e.is_dark)
        if count > best_count:
            best, best_count = n, count
    return best if best_count > 100 else None


def joined(pages):
    """The page areas with the pieces that touch joined: the marker and the
    tool box cut a page's white into blocks that follow each other without
    a gap, while two views have frames and scroll bars between them."""
    result = []
    for x0, y0, x1, y1 in pages:
        if result and y0 - result[-1][3] <= 1:
            px0, py0, px1, _ = result[-1]
            result[-1] = (min(px0, x0), py0, max(px1, x1), y1)
        else:
            result.append((x0, y0, x1, y1))
    return result


def wait_for_screen(s, predicate, what, timeout=10):
    """Waits until predicate(image, pages) holds; returns the pages."""
    deadline = time.time() + timeout
    while True:
        img = s.screenshot()
        pages = joined(s._pages_in(img, 150, 100))
        if predicate(img, pages):
            return pages
        if time.time() > deadline:
            s.save_screenshot(s.path("view.png"))
            e2e.fail("%s; pages on screen: %s" % (what, pages))
        time.sleep(0.3)


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha1(f.read()).hexdigest()


def test_split_view_shows_and_hides():
    with e2e.Session() as s:
        target = s.path("split.pdf")
        write_marked_pdf(target)
        original = digest(target)
        s.start(target)
        half = e2e.SCREEN_H / 2

        def single_view(page):
            return lambda img, pages: (len(pages) == 1 and pages[0][3] > 0.8 * e2e.SCREEN_H and
                                       shown_page(img, pages[0]) == page)

        wait_for_screen(s, single_view(0), "the first page does not fill the window")
        s.key("ctrl+g")
        time.sleep(0.5)
        s.key("ctrl+a")
        s.type("2")
        s.key("Return")
        # Without a window manager the focus does not come back by itself.
        time.sleep(0.5)
        s.xdotool("windowfocus", "--sync", s.window, check=False)
        wait_for_screen(s, single_view(1), "goto did not show the second page")

        # The second view opens below, on the page after the active one.
        s.key("ctrl+h")
        wait_for_screen(
            s, lambda img, pages: (len(pages) == 2 and pages[0][3] < half + 40 and
                                   pages[1][1] > half - 40 and pages[1][3] > 0.8 * e2e.SCREEN_H and
                                   shown_page(img, pages[0]) == 1 and
                                   shown_page(img, pages[1]) == 2),
            "no second view showing the next page in the lower half")

        s.key("ctrl+h")
        wait_for_screen(s, single_view(1), "the second view did not go away")

        if s.quit() != 0:
            e2e.fail("exit code not 0:\n" + s.output())
        if digest(target) != original:
            e2e.fail("showing the document changed its file")


def test_zoom_in_out_and_fit():
    with e2e.Session() as s:
        target = s.path("zoom.pdf")
        write_marked_pdf(target)
        original = digest(target)
        s.start(target)

        def width_of(pages):
            return pages[0][2] - pages[0][0] if pages else 0

        fitted = width_of(wait_for_screen(s, lambda img, pages: width_of(pages) > 0.9 * e2e.SCREEN_W,
                                          "the page does not fill the window's width"))
        widths = [fitted]
        # Each step changes the page's width on screen by a factor of 1.1.
        for key, factor in (("ctrl+minus", 1 / 1.1), ("ctrl+minus", 1 / 1.1),
                            ("ctrl+bracketright", 1.1)):
            expected = widths[-1] * factor
            s.key(key)
            pages = wait_for_screen(s, lambda img, pages: abs(width_of(pages) - expected) <= 3,
                                    "%s: page width not %.0f" % (key, expected))
            widths.append(width_of(pages))
        if abs(widths[3] - widths[1]) > 2:
            e2e.fail("zooming out and in again does not give the same width: %s" % widths)

        s.key("ctrl+backslash")
        wait_for_screen(s, lambda img, pages: abs(width_of(pages) - fitted) <= 2,
                        "fit did not bring back the width of %d" % fitted)

        if s.quit() != 0:
            e2e.fail("exit code not 0:\n" + s.output())
        if digest(target) != original:
            e2e.fail("zooming changed the file")


if __name__ == "__main__":
    e2e.main([test_split_view_shows_and_hides, test_zoom_in_out_and_fit])
