"""The select tool in the real window: a loop drawn with the mouse around
an ink note and a line takes those two only; a drag on one of them moves
both, and the save writes them moved with the text box, its arrow and
another program's square where they were. A second loop and Delete remove
the two; the save after it no longer holds them. qpdf reads every file
written, poppler draws the moved ink where it went."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402

PAGE_W, PAGE_H = 595, 842
MOVE = (40, 50)  # points, page space (y down)


def fixture(path):
    """Ink at y 100 and a red line at y 250 (from the top), both x 100 to
    200; a text box at (300, 150)-(400, 180) whose arrow's centre is at
    (275, 240); another program's square at (420, 300)-(480, 350). All of
    it on screen at the fitted zoom."""
    e2e.write_objects(path, [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << >> "
        b"/Annots [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R] >>",
        b"<< /Type /Annot /Subtype /Ink /Rect [95 737 205 747] /C [0 0 0] /BS << /W 3 >> "
        b"/InkList [[100 742 125 742 150 742 175 742 200 742]] >>",
        b"<< /Type /Annot /Subtype /FreeText /Rect [300 662 400 692] /Contents (box) "
        b"/DA (/Helv 12 Tf 0 g) /C [1 1 0.8] /Subj (6) >>",
        b"<< /Type /Annot /Subtype /Line /Rect [245 537 305 667] /L [250 542 300 662] "
        b"/LE [/Circle /Circle] /C [0 0 0] >>",
        b"<< /Type /Annot /Subtype /Line /Rect [95 587 205 597] /L [100 592 200 592] "
        b"/C [1 0 0] >>",
        b"<< /Type /Annot /Subtype /Square /Rect [420 492 480 542] /C [0 0 1] >>",
    ])


def by_kind(path):
    annots = e2e.annotations(path)[0]
    kinds = {}
    for a in annots:
        kinds.setdefault(a.get("/Subtype"), []).append(a)
    return kinds


def numbers(values):
    return [float(v) for v in values]


def ink_points(ink):
    return numbers(ink["/InkList"][0])


def saved(s, path, check, what, timeout=10):
    """Ctrl+S, then waits until check(kinds) holds for the file."""
    s.key("ctrl+s", pause=0.5)
    deadline = time.time() + timeout
    found = None
    while True:
        try:
            found = by_kind(path)
            if check(found):
                e2e.qpdf_check(path)
                return found
        except (AssertionError, ValueError, KeyError):
            pass  # read while being written
        if time.time() > deadline:
            e2e.fail("%s: %r\n%s" % (what, found, s.output()))
        time.sleep(0.3)


def loop(s, to_screen, x0, y0, x1, y1):
    """A loop drawn with the left button around the page rectangle."""
    corners = [(x0, y0), (x1, y0), (x1, y1), (x0, y1), (x0, y0 + 5)]
    s.drag([to_screen(*c) for c in corners], steps=6)


def test_lasso_moves_and_deletes():
    with e2e.Session() as s:
        target = s.path("notes.pdf")
        fixture(target)
        before = by_kind(target)
        s.start(target)
        to_screen = s.page_mapper((PAGE_W, PAGE_H))

        s.key("ctrl+k")
        loop(s, to_screen, 80, 80, 220, 270)
        # Dragged by the ink: both go.
        start = to_screen(150, 100)
        end = to_screen(150 + MOVE[0], 100 + MOVE[1])
        s.drag([start, end], steps=10)

        def moved(kinds):
            ink = ink_points(kinds["/Ink"][0])
            return abs(ink[0] - 100 - MOVE[0]) < 2.5 and abs(ink[1] - 742 + MOVE[1]) < 2.5

        kinds = saved(s, target, moved, "the ink did not move by the drag")
        lines = {tuple(numbers(a["/C"])): a for a in kinds["/Line"]}
        red = numbers(lines[(1.0, 0.0, 0.0)]["/L"])
        want = [100 + MOVE[0], 592 - MOVE[1], 200 + MOVE[0], 592 - MOVE[1]]
        if max(abs(a - b) for a, b in zip(red, want)) > 2.5:
            e2e.fail("the line went to %s, not %s" % (red, want))
        arrow = numbers(lines[(0.0, 0.0, 0.0)]["/L"])
        if max(abs(a - b) for a, b in zip(arrow, [250, 542, 300, 662])) > 0.5:
            e2e.fail("the arrow moved: %s" % arrow)
        for kind in ("/FreeText", "/Square"):
            was = numbers(before[kind][0]["/Rect"])
            now = numbers(kinds[kind][0]["/Rect"])
            if max(abs(a - b) for a, b in zip(was, now)) > 0.5:
                e2e.fail("%s moved from %s to %s" % (kind, was, now))
        # Poppler draws the ink where it went and nothing where it was.
        img = e2e.render_page(target)
        new_y = 100 + MOVE[1]
        if img.count((120 + MOVE[0], new_y - 3, 180 + MOVE[0], new_y + 3), e2e.is_dark) < 30:
            e2e.fail("poppler shows no ink where it was moved to")
        if img.count((120, 97, 180, 103), e2e.is_dark) > 0:
            e2e.fail("poppler still shows ink where it was")

        # A second loop around the moved two, Delete, save: gone.
        loop(s, to_screen, 120, 130, 262, 330)
        s.key("Delete", pause=0.5)
        kinds = saved(s, target, lambda k: "/Ink" not in k and len(k.get("/Line", [])) == 1,
                      "the selected notes were not deleted")
        if len(kinds.get("/FreeText", [])) != 1 or len(kinds.get("/Square", [])) != 1:
            e2e.fail("Delete removed more than the selection: %r" % kinds)
        if numbers(kinds["/Line"][0]["/C"]) != [0, 0, 0]:
            e2e.fail("the arrow went, the red line stayed: %r" % kinds["/Line"])
        e2e.qpdf_check(target)
        if s.quit() != 0:
            e2e.fail("quirn did not end cleanly:\n" + s.output())


if __name__ == "__main__":
    e2e.main([test_lasso_moves_and_deletes])
