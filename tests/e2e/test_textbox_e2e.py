"""A text box on the page changed afterwards in the real program: a right
click without movement opens it in the tool box with its text, OK keeps the
changed text; a right-button drag moves it and its arrow keeps pointing at
the same spot; Delete in the tool box removes box and arrow. Each step is
saved and judged by qpdf and poppler."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402

PAGE_W, PAGE_H = 595, 842
# The floating tool box's text field (the box stands at the window's right
# edge, 200 pixels from its top).
TEXT_FIELD = (e2e.SCREEN_W - 200 + 100, 200 + 60)
SPOT = (60, 60)  # where the arrow points, in points from the top-left corner
DRAG = (90, 120)  # how far the box is dragged, in screen pixels


def boxes_and_arrows(path):
    annots = e2e.annotations(path)[0]
    return ([a for a in annots if a.get("/Subtype") == "/FreeText"],
            [a for a in annots if a.get("/Subtype") == "/Line"])


def saved(s, path, check, what, timeout=10):
    """Ctrl+S, then waits until check(boxes, arrows) holds for the file."""
    s.key("ctrl+s", pause=0.5)
    deadline = time.time() + timeout
    while True:
        try:
            found = boxes_and_arrows(path)
            if check(*found):
                e2e.qpdf_check(path)
                return found
        except (AssertionError, ValueError):
            found = None  # read while being written
        if time.time() > deadline:
            e2e.fail("%s: %r\n%s" % (what, found, s.output()))
        time.sleep(0.3)


def top_down(rect):
    """A /Rect as (left, top, right, bottom) measured from the page's top."""
    x0, y0, x1, y1 = (float(v) for v in rect)
    return x0, PAGE_H - y1, x1, PAGE_H - y0


def inside(rect):
    x0, y0, x1, y1 = top_down(rect)
    return (x0 + x1) / 2, (y0 + y1) / 2


def arrow_end_for(rect, start):
    """The point of the box's edge an arrow from start ends on: the middle of
    the box, pulled onto the edges the start lies beyond."""
    x0, y0, x1, y1 = (float(v) for v in rect)
    x = min(max(start[0], x0), x1) if not x0 <= start[0] <= x1 else (x0 + x1) / 2
    y = min(max(start[1], y0), y1) if not y0 <= start[1] <= y1 else (y0 + y1) / 2
    return x, y


def test_edit_move_delete_text_box():
    with e2e.Session() as s:
        target = s.path("boxes.pdf")
        e2e.write_pdf(target, texts={0: [(300, 700, "page words")]})
        s.start(target)
        to_screen = s.page_mapper((PAGE_W, PAGE_H))
        zoom = to_screen(1, 0)[0] - to_screen(0, 0)[0]

        # A box with an arrow: press on the spot, release where the box goes.
        s.key("ctrl+t")
        s.drag([to_screen(*SPOT), to_screen(200, 140)], steps=4)
        s.click(*TEXT_FIELD)
        s.type("first words")
        s.key("ctrl+Return", pause=0.8)
        boxes, arrows = saved(s, target, lambda b, a: len(b) == 1 and len(a) == 1,
                              "no box with its arrow saved")

        # A right click without movement opens the box with its text; the
        # words typed at its end join the old ones.
        s.click(*to_screen(*inside(boxes[0]["/Rect"])), button=3, pause=0.8)
        s.key("ctrl+End")
        s.type(" and more")
        s.key("ctrl+Return", pause=0.8)
        boxes, arrows = saved(
            s, target, lambda b, a: len(b) == 1 and
            e2e.pdf_string(b[0].get("/Contents")) == "first words and more",
            "the opened box does not hold the changed text")
        if len(arrows) != 1:
            e2e.fail("editing the text changed the arrows: %r" % arrows)
        before = [float(v) for v in boxes[0]["/Rect"]]
        line_before = [float(v) for v in arrows[0]["/L"]]

        # A right-button drag moves the box; the arrow keeps its start.
        start = to_screen(*inside(boxes[0]["/Rect"]))
        s.drag([start, (start[0] + DRAG[0], start[1] + DRAG[1])], button=3, steps=10)
        dx, dy = DRAG[0] / zoom, -DRAG[1] / zoom  # page units, y upwards
        boxes, arrows = saved(
            s, target, lambda b, a: len(b) == 1 and len(a) == 1 and
            abs(float(b[0]["/Rect"][0]) - before[0] - dx) < 2.5,
            "the box did not move by the dragged amount")
        after = [float(v) for v in boxes[0]["/Rect"]]
        for i, d in enumerate((dx, dy, dx, dy)):
            if abs(after[i] - before[i] - d) > 2.5:
                e2e.fail("box moved from %s to %s, not by (%.1f, %.1f)" % (before, after, dx, dy))
        line = [float(v) for v in arrows[0]["/L"]]
        if max(abs(a - b) for a, b in zip(line[:2], line_before[:2])) > 0.5:
            e2e.fail("the arrow's start moved: %s -> %s" % (line_before, line))
        end = arrow_end_for(after, line[:2])
        if abs(line[2] - end[0]) > 1 or abs(line[3] - end[1]) > 1:
            e2e.fail("the arrow %s does not end at the moved box %s" % (line, after))
        if int(e2e.pdf_string(boxes[0].get("/Subj"))) != arrows[0]["objnum"]:
            e2e.fail("the box does not name its arrow after the move")

        # The moved box is drawn where it went, with its text.
        img = e2e.render_page(target)
        bx0, by0, bx1, by1 = top_down(after)
        if not img.count((bx0 + 3, by0 + 3, bx1 - 3, by1 - 3), e2e.is_dark):
            e2e.fail("no text drawn in the moved box")
        ox0, oy0, ox1, oy1 = top_down(before)
        if img.count((ox0 + 3, oy0 + 3, min(ox1, bx0) - 3, min(oy1, by0) - 3), e2e.is_dark):
            e2e.fail("text still drawn where the box was")

        # Opened again, Delete removes the box and its arrow.
        s.click(*to_screen(*inside(boxes[0]["/Rect"])), button=3, pause=0.8)
        s.key("ctrl+Delete", pause=0.8)
        saved(s, target, lambda b, a: not b and not a, "box or arrow left after Delete")
        if s.quit() != 0:
            e2e.fail("exit code not 0:\n" + s.output())
        e2e.qpdf_check(target)
        if "page words" not in e2e.run(["pdftotext", target, "-"]).stdout:
            e2e.fail("page text lost")


if __name__ == "__main__":
    e2e.main([test_edit_move_delete_text_box])
