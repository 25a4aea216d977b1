"""A new user's first minutes in the real program, with no settings file at
all (dark theme, pages drawn inverted, "Pen Draw Only" on): with no tablet
the mouse draws with the pen, and a text box is confirmed by clicking the
tool box's OK button. Saved and judged by qpdf and poppler."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402

PAGE_W, PAGE_H = 595, 842
# The floating tool box stands at the window's right edge, 200 x 200, 200
# pixels from the top; its buttons are 60 x 30 at fixed anchors.
TOOLBOX = (e2e.SCREEN_W - 200, 200)


def toolbox_point(x, y):
    return TOOLBOX[0] + x, TOOLBOX[1] + y


PEN_BUTTON = toolbox_point(29 + 30, 65 + 15)
TEXT_BUTTON = toolbox_point(114 + 30, 30 + 15)
OK_BUTTON = toolbox_point(29 + 30, 170 + 15)


def is_black(rgb):
    return max(rgb) <= 8


def dark_page_mapper(s):
    """Page points to screen pixels for the first page on screen, which the
    dark theme draws black: its rows are the long black runs."""
    deadline = time.time() + 10
    while True:
        img = s.screenshot()
        spans = []
        for y in range(img.height):
            best = None
            x = 0
            while x < img.width:
                if is_black(img.at(x, y)):
                    start = x
                    while x < img.width and is_black(img.at(x, y)):
                        x += 1
                    if x - start >= 300 and (best is None or x - start > best[1] - best[0]):
                        best = (start, x)
                else:
                    x += 1
            spans.append(best)
        areas = e2e.group_spans(spans, 200)
        if areas or time.time() > deadline:
            break
        time.sleep(0.3)
    if not areas:
        s.save_screenshot(s.path("no-page.png"))
        e2e.fail("no dark page on screen")
    x0, y0, x1, _ = areas[0]
    scale = (x1 - x0) / PAGE_W
    return lambda px, py: (x0 + px * scale, y0 + py * scale)


def saved_annotations(s, path, check, what, timeout=10):
    s.key("ctrl+s", pause=0.5)
    deadline = time.time() + timeout
    while True:
        try:
            annots = e2e.annotations(path)[0]
            if check(annots):
                e2e.qpdf_check(path)
                return annots
        except (AssertionError, ValueError):
            annots = None  # read while being written
        if time.time() > deadline:
            e2e.fail("%s: %r\n%s" % (what, annots, s.output()))
        time.sleep(0.3)


def of_type(annots, subtype):
    return [a for a in annots if a.get("/Subtype") == subtype]


def test_mouse_draws_and_ok_confirms_without_settings():
    with e2e.Session(settings_file=False) as s:
        if os.path.exists(s.settings_path):
            e2e.fail("the session wrote a settings file")
        target = s.path("first.pdf")
        e2e.write_pdf(target, texts={0: [(300, 700, "page words")]})
        s.start(target)
        to_screen = dark_page_mapper(s)

        # The pen from the tool box, then a mouse drag across the page.
        s.click(*PEN_BUTTON)
        s.drag([to_screen(100, 250), to_screen(200, 290), to_screen(300, 250)], steps=10)
        annots = saved_annotations(s, target, lambda a: len(of_type(a, "/Ink")) == 1,
                                   "the mouse stroke was not saved")
        x0, y0, x1, y1 = (float(v) for v in of_type(annots, "/Ink")[0]["/Rect"])
        if not (x0 < 110 and x1 > 290 and PAGE_H - y1 < 255 and PAGE_H - y0 > 285):
            e2e.fail("the stroke is not where it was drawn: %s" % [x0, y0, x1, y1])
        img = e2e.render_page(target)
        if not img.count((150, 255, 250, 295), e2e.is_dark):
            e2e.fail("poppler draws no stroke")
        s.click(*PEN_BUTTON)  # the pen put away

        # A text box, confirmed by a click on OK rather than a key.
        s.click(*TEXT_BUTTON)
        s.click(*to_screen(120, 420), pause=0.8)
        s.type("clicked in")
        s.click(*OK_BUTTON, pause=0.8)
        annots = saved_annotations(
            s, target, lambda a: any(e2e.pdf_string(b.get("/Contents")) == "clicked in"
                                     for b in of_type(a, "/FreeText")),
            "the text box confirmed with OK was not saved")
        if len(of_type(annots, "/Ink")) != 1:
            e2e.fail("the stroke changed: %r" % annots)
        if s.quit() != 0:
            e2e.fail("exit code not 0:\n" + s.output())
        e2e.qpdf_check(target)
        box = [b for b in of_type(e2e.annotations(target)[0], "/FreeText")][0]
        x0, y0, x1, y1 = (float(v) for v in box["/Rect"])
        img = e2e.render_page(target)
        if not img.count((x0 + 2, PAGE_H - y1 + 2, x1 - 2, PAGE_H - y0 - 2), e2e.is_dark):
            e2e.fail("poppler draws no text in the box at %s" % box["/Rect"])


if __name__ == "__main__":
    e2e.main([test_mouse_draws_and_ok_confirms_without_settings])
