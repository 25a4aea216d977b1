"""Page commands through the real window: insert, goto, delete with Yes and
find, each saved with Ctrl+S and judged in the file by qpdf and poppler."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402

# Where the Page menu and its "Delete Active Page" entry stand in the window
# (the window fills the screen from its top-left corner).
PAGE_MENU = (105, 10)  # right of File and Edit
DELETE_ENTRY = (195, 65)

MARKER = "zanzibarite"
TEXTS = ["page one", "page two", "page three " + MARKER, "page four"]


def wait_for_pages(path, count, timeout=10):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if e2e.page_count(path) == count:
            return
        time.sleep(0.2)
    e2e.fail("%s does not have %d pages but %d" % (path, count, e2e.page_count(path)))


def page_texts(path):
    text = e2e.run(["pdftotext", "-layout", path, "-"]).stdout
    return [page.strip() for page in text.split("\f")[:-1]]


def refocus(s):
    # Without a window manager the keyboard focus does not return to the
    # main window when a dialog closes.
    time.sleep(0.5)
    s.xdotool("windowfocus", "--sync", s.window, check=False)


def delete_active_page(s):
    s.click(*PAGE_MENU)
    s.click(*DELETE_ENTRY)
    time.sleep(0.5)
    s.key("alt+y")  # "Yes" of the question
    refocus(s)
    s.key("ctrl+s")


def test_insert_goto_delete_find():
    with e2e.Session() as s:
        target = s.path("pages.pdf")
        e2e.write_pdf(target, pages=4,
                      texts={n: [(72, 72, text)] for n, text in enumerate(TEXTS)})
        s.start(target)
        if not s.find_pages():
            e2e.fail("no page on screen")

        s.key("ctrl+i", "ctrl+s")  # a blank page after page 1
        wait_for_pages(target, 5)
        e2e.qpdf_check(target)
        if page_texts(target) != [TEXTS[0], ""] + TEXTS[1:]:
            e2e.fail("inserted page not after page 1: %r" % page_texts(target))

        s.key("ctrl+g")
        time.sleep(0.5)
        s.key("ctrl+a")
        s.type("2")
        s.key("Return")
        refocus(s)
        delete_active_page(s)
        wait_for_pages(target, 4)
        e2e.qpdf_check(target)
        if page_texts(target) != TEXTS:
            e2e.fail("not the blank page deleted: %r" % page_texts(target))

        s.key("ctrl+f")
        time.sleep(0.5)
        s.type(MARKER)
        s.key("Return")
        refocus(s)
        time.sleep(0.5)
        delete_active_page(s)  # the page the search showed
        wait_for_pages(target, 3)

        if s.quit() != 0:
            e2e.fail("exit code not 0:\n" + s.output())
        e2e.qpdf_check(target)
        if page_texts(target) != [TEXTS[0], TEXTS[1], TEXTS[3]]:
            e2e.fail("find did not show the marker's page: %r" % page_texts(target))
        sizes = e2e.run(["pdfinfo", "-f", "1", "-l", "3", target]).stdout
        if sizes.count("595 x 842") != 3:
            e2e.fail("page sizes changed:\n" + sizes)


if __name__ == "__main__":
    e2e.main([test_insert_goto_delete_find])
