"""Extend Active Page (Ctrl+Shift+E) and Page > Move Active > Up and Down in
the real window: each change is written to the file by the save after it,
where poppler finds the larger page and the pages' texts in their new
order, and qpdf finds the file sound."""

import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402

PAGE_MENU = (105, 10)  # right of File and Edit
TEXTS = ["page one", "page two", "page three", "page four"]


def page_texts(path):
    text = e2e.run(["pdftotext", "-layout", path, "-"]).stdout
    return [page.strip() for page in text.split("\f")[:-1]]


def page_sizes(path):
    info = e2e.run(["pdfinfo", "-f", "1", "-l", str(len(TEXTS)), path]).stdout
    return [(float(w), float(h)) for w, h in
            re.findall(r"^Page +\d+ size: +([\d.]+) x ([\d.]+)", info, re.M)]


def wait_for_file(s, path, check, what, timeout=10):
    deadline = time.time() + timeout
    seen = None
    while time.time() < deadline:
        try:
            seen = (page_texts(path), page_sizes(path))
            if check(*seen):
                e2e.qpdf_check(path)
                return
        except AssertionError:
            pass  # read while being written
        time.sleep(0.3)
    e2e.fail("%s: %r\n%s" % (what, seen, s.output()))


def move_active(s, down):
    """Page > Move Active > Up or Down, through the keyboard once the menu is
    open: the submenu is the fourth entry."""
    s.click(*PAGE_MENU, pause=0.8)
    s.key("Down", "Down", "Down", "Down", "Right", pause=0.5)
    if down:
        s.key("Down", pause=0.5)
    s.key("Return")
    s.key("ctrl+s")


def test_extend_and_move_pages():
    with e2e.Session() as s:
        target = s.path("pages.pdf")
        e2e.write_pdf(target, pages=len(TEXTS),
                      texts={n: [(72, 72, text)] for n, text in enumerate(TEXTS)})
        s.start(target)
        if not s.find_pages():
            e2e.fail("no page on screen")

        # The second page grows by 10 points to the right and at the top and
        # bottom; the other pages keep their size.
        s.goto_page(2)
        s.key("ctrl+shift+e", "ctrl+s")
        grown = [(595, 842), (605, 862), (595, 842), (595, 842)]
        wait_for_file(s, target, lambda texts, sizes: sizes == grown,
                      "the second page was not enlarged")
        if page_texts(target) != TEXTS:
            e2e.fail("enlarging changed the pages' order: %r" % page_texts(target))

        # The active page moves down one place; the view follows it, so two
        # moves up bring it to the top.
        move_active(s, down=True)
        wait_for_file(
            s, target, lambda texts, sizes: texts == [TEXTS[0], TEXTS[2], TEXTS[1], TEXTS[3]],
            "the second page did not move down")
        move_active(s, down=False)
        wait_for_file(s, target, lambda texts, sizes: texts == TEXTS,
                      "the moved page did not move up again")
        move_active(s, down=False)
        wait_for_file(
            s, target, lambda texts, sizes: texts == [TEXTS[1], TEXTS[0], TEXTS[2], TEXTS[3]],
            "the page did not move up to the top")

        if s.quit() != 0:
            e2e.fail("exit code not 0:\n" + s.output())
        e2e.qpdf_check(target)
        # The larger size went along with its page.
        if page_sizes(target) != [(605, 862), (595, 842), (595, 842), (595, 842)]:
            e2e.fail("page sizes after the moves: %r" % page_sizes(target))
        if page_texts(target) != [TEXTS[1], TEXTS[0], TEXTS[2], TEXTS[3]]:
            e2e.fail("page order after quitting: %r" % page_texts(target))


if __name__ == "__main__":
    e2e.main([test_extend_and_move_pages])
