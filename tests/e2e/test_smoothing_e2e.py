"""The drawing choice in the real program: the same jittery mouse stroke is
stored with every collected point under "Direct Drawing" and smoothed to a
few points on the drawn line under "Super Smooth Drawing"; the saved file is
judged by qpdf and poppler."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402

PAGE_H = 842


def draw_jittery_stroke(choice):
    """Draws a stroke along y = 300 (page units) from x 100 to 400, one pixel
    off the line to alternating sides, saves, and returns the stored ink
    points as (x, y) in PDF space with the file's path."""
    with e2e.Session({"comboBoxDrawingMode": choice}) as s:
        target = s.path("ink.pdf")
        e2e.write_pdf(target)
        s.start(target)
        to_screen = s.page_mapper()
        s.key("ctrl+d")
        points = []
        for i in range(61):
            x, y = to_screen(100 + 5 * i, 300)
            points.append((x, y + (1 if i % 2 else -1)))
        points[0] = to_screen(100, 300)
        points[-1] = to_screen(400, 300)
        s.drag(points, steps=1)
        s.key("ctrl+d")
        s.key("ctrl+s", pause=1.0)
        if s.quit() != 0:
            e2e.fail("exit code not 0:\n" + s.output())
        e2e.qpdf_check(target)
        inks = [a for a in e2e.annotations(target)[0] if a.get("/Subtype") == "/Ink"]
        if len(inks) != 1:
            e2e.fail("expected one ink annotation, got %d\n%s" % (len(inks), s.output()))
        flat = [float(v) for v in inks[0]["/InkList"][0]]
        stroke = list(zip(flat[0::2], flat[1::2]))
        # At 2 pixels per point: the stroke is thin.
        img = e2e.render_page(target, dpi=144)
        if not img.count((480, 592, 520, 608), lambda p: not e2e.is_white(p)):
            e2e.fail("no stroke where it was drawn")
        if img.count((200, 640, 800, 800), lambda p: not e2e.is_white(p)):
            e2e.fail("marks where nothing was drawn")
        return stroke


def test_direct_and_super_smooth():
    direct = draw_jittery_stroke("0")
    smooth = draw_jittery_stroke("2")
    if len(direct) < 30:
        e2e.fail("direct drawing stored only %d points" % len(direct))
    if len(smooth) > 10 or len(smooth) * 3 > len(direct):
        e2e.fail("super smooth stored %d points (direct %d)" % (len(smooth), len(direct)))
    # The stroke starts where it was pressed, not at the first move.
    if abs(direct[0][0] - 100) > 1.5 or abs(direct[-1][0] - 400) > 1.5:
        e2e.fail("direct stroke ends: %s ... %s" % (direct[0], direct[-1]))
    # Smoothing keeps the ends where they were drawn; the points between lie
    # on the line.
    for end in (0, -1):
        if max(abs(a - b) for a, b in zip(direct[end], smooth[end])) > 1:
            e2e.fail("smoothed stroke ends moved: %s, drawn %s" % (smooth[end], direct[end]))
    for (x, y) in smooth[1:-1]:
        if abs(y - (PAGE_H - 300)) > 0.8:
            e2e.fail("smoothed point off the line: %s" % ((x, y),))


if __name__ == "__main__":
    e2e.main([test_direct_and_super_smooth])
