"""An image on the X clipboard pasted into the page: Ctrl+V centres it on the
page, Ctrl with a right click puts it where the click was. Each paste is
written to the file at once; qpdf finds the image objects and poppler shows
them red where they were pasted."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402

PAGE_W, PAGE_H = 595, 842
# Where the second paste goes, in page points from the top-left corner (in
# the part of the page the window shows).
SPOT = (80, 250)


def is_red(rgb):
    return rgb[0] > 200 and rgb[1] < 80 and rgb[2] < 80


def page_images(path):
    """The image XObjects named in the first page's resources."""
    doc = e2e.qpdf_json(path)
    objs = doc["qpdf"][1]

    def value(v):
        return objs["obj:" + v]["value"] if isinstance(v, str) and v.endswith(" R") else v

    page = value(doc["pages"][0]["object"])
    xobjects = value(value(page.get("/Resources", {})).get("/XObject", {}))
    images = []
    for ref in xobjects.values():
        stream = objs["obj:" + ref]["stream"]["dict"]
        if stream.get("/Subtype") == "/Image":
            images.append(stream)
    return images


def wait_for_images(path, count, session, timeout=15):
    deadline = time.time() + timeout
    found = []
    while time.time() < deadline:
        try:
            found = page_images(path)
        except (AssertionError, ValueError):
            found = []  # read while being written
        if len(found) >= count:
            return found
        time.sleep(0.3)
    e2e.fail("%d image(s) in the file instead of %d:\n%s" % (len(found), count, session.output()))


def wait_for_clipboard(session, timeout=10):
    deadline = time.time() + timeout
    while time.time() < deadline:
        offered = e2e.run(["xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"],
                          check=False, env=session.env, timeout=5).stdout
        if "image/png" in offered.split():
            return
        time.sleep(0.2)
    e2e.fail("xclip did not take the clipboard")


def test_paste_centred_and_at_a_spot():
    with e2e.Session() as s:
        target = s.path("paste.pdf")
        e2e.write_pdf(target, texts={0: [(72, 72, "paste target")]})
        png = s.path("red.png")
        e2e.run(["convert", "-size", "200x100", "xc:#ff0000", png])
        s.start(target)
        page = s.page_mapper((PAGE_W, PAGE_H))
        zoom = page(1, 0)[0] - page(0, 0)[0]

        # xclip serves the clipboard in the foreground until it is ended.
        clip = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-t", "image/png",
                                 "-i", png], env=s.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        try:
            wait_for_clipboard(s)
            s.key("ctrl+v")
            s.key("ctrl+s")  # a paste is unsaved work like any other
            wait_for_images(target, 1, s)
            e2e.qpdf_check(target)

            s.xdotool("keydown", "ctrl")
            s.click(*page(*SPOT), button=3)
            s.xdotool("keyup", "ctrl")
            s.key("ctrl+s")
            images = wait_for_images(target, 2, s)
        finally:
            clip.terminate()
            clip.wait()
        if s.quit() != 0:
            e2e.fail("exit code not 0:\n" + s.output())

        e2e.qpdf_check(target)
        for image in images:
            if (image.get("/Width"), image.get("/Height")) != (200, 100):
                e2e.fail("image not kept at its pixel size: %r" % image)
        if "paste target" not in e2e.run(["pdftotext", target, "-"]).stdout:
            e2e.fail("page text lost")

        # On screen the image had its own pixel size: 200 x 100 pixels are
        # 200 / zoom points wide on the page.
        w, h = 200 / zoom, 100 / zoom
        img = e2e.render_page(target)
        cx, cy = PAGE_W / 2, PAGE_H / 2
        centred = (cx - w / 2 + 3, cy - h / 2 + 3, cx + w / 2 - 3, cy + h / 2 - 3)
        inside = (centred[2] - centred[0]) * (centred[3] - centred[1])
        if img.count(centred, is_red) < 0.95 * inside:
            e2e.fail("no red image centred on the page")
        at_spot = (SPOT[0] + 3, SPOT[1] + 3, SPOT[0] + w - 3, SPOT[1] + h - 3)
        if img.count(at_spot, is_red) < 0.95 * inside:
            e2e.fail("no red image where the right click was")
        # Nothing red beyond the two images' rectangles (with a small margin).
        everywhere = img.count((0, 0, PAGE_W, PAGE_H), is_red)
        near = img.count((cx - w / 2 - 3, cy - h / 2 - 3, cx + w / 2 + 3, cy + h / 2 + 3), is_red)
        near += img.count((SPOT[0] - 3, SPOT[1] - 3, SPOT[0] + w + 3, SPOT[1] + h + 3), is_red)
        if everywhere > near:
            e2e.fail("red pixels away from where the images were pasted")


if __name__ == "__main__":
    e2e.main([test_paste_centred_and_at_a_spot])
