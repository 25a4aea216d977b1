"""Writing on a page in the real program: a text box with its arrow, a mouse
stroke, a straight line, a highlight; one of them erased and the erase
undone; saved and judged by qpdf and poppler."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402

# The floating tool box stands at the window's right edge, 200 x 200, 200
# pixels from the top; its buttons are 60 x 30 at fixed anchors.
TOOLBOX = (e2e.SCREEN_W - 200, 200)


def toolbox_point(x, y):
    return TOOLBOX[0] + x, TOOLBOX[1] + y


FORMS_BUTTON = toolbox_point(29 + 30, 100 + 15)
TEXT_FIELD = toolbox_point(100, 60)


def is_main_blue(rgb):
    """The program's standard colour (10, 87, 125) and its antialiased shades."""
    return rgb[2] > rgb[0] + 60 and rgb[2] > 90


def find(annots, subtype):
    return [a for a in annots if a.get("/Subtype") == subtype]


def test_write_erase_undo_save():
    with e2e.Session({"radioButtonPenDrawOnly": "False"}) as s:
        target = s.path("notes.pdf")
        e2e.write_pdf(target)
        s.start(target)
        to_screen = s.page_mapper()

        # Text box: press on the spot to point at, release where the box goes.
        s.key("ctrl+t")
        s.drag([to_screen(60, 60), to_screen(200, 120)], steps=4)
        s.click(*TEXT_FIELD)
        s.type("Hello box")
        s.key("ctrl+Return", pause=0.8)

        # A tool shows only its own button: choosing it again ends the tool.
        # Freehand with the mouse.
        s.key("ctrl+d")
        s.drag([to_screen(100, 300), to_screen(200, 330), to_screen(300, 300)], steps=10)
        s.key("ctrl+d")

        # Straight line, snapped to the horizontal.
        s.click(*FORMS_BUTTON)
        s.drag([to_screen(100, 450), to_screen(300, 455)], steps=10)
        s.click(*FORMS_BUTTON)

        # Highlight.
        s.key("ctrl+m")
        s.drag([to_screen(100, 550), to_screen(300, 550)], steps=10)
        s.key("ctrl+m")

        # Erase the stroke, then undo the erase.
        s.key("ctrl+e")
        s.drag([to_screen(200, 290), to_screen(200, 340)], steps=10)
        s.key("ctrl+e")
        s.key("ctrl+z", pause=0.8)

        s.key("ctrl+s", pause=1.0)
        if s.quit() != 0:
            e2e.fail("exit code not 0:\n" + s.output())

        e2e.qpdf_check(target)
        annots = e2e.annotations(target)[0]
        boxes = find(annots, "/FreeText")
        lines = find(annots, "/Line")
        inks = find(annots, "/Ink")
        marks = find(annots, "/Highlight")
        if len(boxes) != 1 or len(lines) != 2 or len(inks) != 1 or len(marks) != 1:
            e2e.fail("annotations: %s\n%s" % ([a.get("/Subtype") for a in annots], s.output()))
        box = boxes[0]
        if e2e.pdf_string(box.get("/Contents")) != "Hello box":
            e2e.fail("box text: %r" % box.get("/Contents"))
        arrow_num = int(e2e.pdf_string(box.get("/Subj")))
        arrows = [a for a in lines if a["objnum"] == arrow_num]
        if not arrows or arrows[0].get("/LE") != ["/Circle", "/Circle"]:
            e2e.fail("box does not name an arrow with circle endings: %s" % lines)
        shape = [a for a in lines if a["objnum"] != arrow_num][0]
        if shape.get("/LE") not in (None, ["/None", "/None"]):
            e2e.fail("shape line has endings: %s" % shape)
        l = [float(v) for v in shape["/L"]]
        if abs(l[1] - l[3]) > 0.01:
            e2e.fail("shape line not snapped to the horizontal: %s" % l)

        # Poppler shows what was drawn where it was drawn. The box border is
        # thin: it is looked for at 4 pixels per point, along the box's bottom
        # edge away from the arrow.
        fine = e2e.render_page(target, dpi=288)
        bx0, by0, bx1, by1 = [float(v) for v in box["/Rect"]]
        bottom = 842 - by0
        edge = (4 * (bx0 + 40), 4 * bottom - 6, 4 * (bx1 - 5), 4 * bottom + 6)
        if not fine.count(edge, is_main_blue):
            e2e.fail("no blue border along the box's bottom edge")
        if not fine.count((4 * (bx0 + 3), 4 * (bottom - 12), 4 * (bx0 + 40), 4 * (bottom - 2)),
                          e2e.is_dark):
            e2e.fail("no text in the box")
        img = e2e.render_page(target)
        if not img.count((195, 318, 205, 340), e2e.is_dark):
            e2e.fail("no stroke where it was drawn")
        if not img.count((190, 445, 210, 460), lambda p: not e2e.is_white(p)):
            e2e.fail("no line where it was drawn")
        if not img.count((190, 540, 210, 560), lambda p: not e2e.is_white(p)):
            e2e.fail("no highlight where it was drawn")
        if img.count((400, 300, 500, 400), lambda p: not e2e.is_white(p)):
            e2e.fail("marks where nothing was drawn")


if __name__ == "__main__":
    e2e.main([test_write_erase_undo_save])
