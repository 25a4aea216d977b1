"""The text entry of the tool box belongs to the page it was opened for, and
Save As writes the name the user confirmed, in the real program.

A text typed for the second page while that page is deleted lands nowhere;
while the page is moved, it follows the page; while another document is
opened, it is dropped. Each time the program says the entry was cancelled.
Save As with "report" typed where report.pdf exists asks before replacing
it. The files are judged by qpdf and poppler."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402

PAGE_MENU = (105, 10)  # right of File and Edit
DELETE_ENTRY = (195, 65)
# The floating tool box's text field (see test_textbox_e2e).
TEXT_FIELD = (e2e.SCREEN_W - 200 + 100, 200 + 60)
TEXTS = ["page one", "page two", "page three"]
CANCELLED = "The text entry was cancelled"
SPOT = (150, 300)  # where the boxes are placed, in points from the page's top left


def page_texts(path):
    text = e2e.run(["pdftotext", "-layout", path, "-"]).stdout
    return [page.strip() for page in text.split("\f")[:-1]]


def boxes(path):
    """The FreeText contents of each page."""
    return [[e2e.pdf_string(a.get("/Contents")) for a in page
             if a.get("/Subtype") == "/FreeText"] for page in e2e.annotations(path)]


def wait_for(s, check, what, timeout=10):
    deadline = time.time() + timeout
    seen = None
    while time.time() < deadline:
        try:
            seen = check()
            if seen is True:
                return
        except (AssertionError, ValueError) as e:
            seen = e  # read while being written
        time.sleep(0.3)
    e2e.fail("%s: %r\n%s" % (what, seen, s.output()))


def saved(s, path, pages, what):
    """Ctrl+S, then waits until the file's boxes per page are `pages`."""
    s.key("ctrl+s", pause=0.5)
    wait_for(s, lambda: boxes(path) == pages or boxes(path), what)
    e2e.qpdf_check(path)


def cancelled_lines(s):
    return s.output().count(CANCELLED)


def open_entry(s, text):
    """A new text box on the page at the top of the view: the text tool, a
    click, the words typed into the tool box."""
    to_screen = s.page_mapper()
    s.key("ctrl+t")
    s.click(*to_screen(*SPOT), pause=0.6)
    s.click(*TEXT_FIELD)
    s.type(text)


def test_entry_follows_its_page():
    with e2e.Session() as s:
        target = s.path("pages.pdf")
        other = s.path("other.pdf")
        e2e.write_pdf(target, pages=3, texts={n: [(72, 72, t)] for n, t in enumerate(TEXTS)})
        e2e.write_pdf(other, pages=2)
        s.start(target)
        if not s.find_pages():
            e2e.fail("no page on screen")

        # Typed for page two, which is deleted before OK: no page gets it.
        s.goto_page(2)
        open_entry(s, "lost words")
        s.click(*PAGE_MENU)
        s.click(*DELETE_ENTRY)
        time.sleep(0.5)
        s.key("alt+y")  # "Yes" of the question
        s.refocus()
        # The deletion ends the entry at once.
        wait_for(s, lambda: cancelled_lines(s) == 1 or cancelled_lines(s),
                 "no line says the entry was cancelled")
        s.key("ctrl+Return", pause=0.8)
        saved(s, target, [[], []], "the text of the deleted page's entry was written")
        if page_texts(target) != [TEXTS[0], TEXTS[2]]:
            e2e.fail("the page was not deleted: %r" % page_texts(target))

        # Typed for page three (now the second), which moves up before OK:
        # the box goes with it.
        s.goto_page(2)
        open_entry(s, "moved words")
        s.click(*PAGE_MENU, pause=0.8)
        s.key("Down", "Down", "Down", "Down", "Right", pause=0.5)  # Move Active > Up
        s.key("Return", pause=0.8)
        s.key("ctrl+Return", pause=0.8)
        saved(s, target, [["moved words"], []], "the box is not on the moved page")
        # Each page's own line first; the box's text follows on the moved page.
        if [text.split("\n")[0].strip() for text in page_texts(target)] != [TEXTS[2], TEXTS[0]]:
            e2e.fail("the page did not move up: %r" % page_texts(target))
        if cancelled_lines(s) != 1:
            e2e.fail("a moved page cancelled the entry:\n" + s.output())

        # Typed, and another document opened before OK: the entry ends.
        open_entry(s, "dropped words")
        s.key("ctrl+o", pause=1.5)
        s.type(other)
        s.key("Return", pause=1.5)
        s.refocus()
        wait_for(s, lambda: cancelled_lines(s) == 2 or cancelled_lines(s),
                 "opening another document did not cancel the entry")
        s.key("ctrl+Return", pause=0.8)
        s.key("ctrl+s", pause=0.8)
        if s.quit() != 0:
            e2e.fail("exit code not 0:\n" + s.output())
        if boxes(other) != [[], []]:
            e2e.fail("the entry's text went into the other document: %r" % boxes(other))
        if boxes(target) != [["moved words"], []]:
            e2e.fail("the first document changed: %r" % boxes(target))
        for path in (target, other):
            e2e.qpdf_check(path)


def dialog_windows(s):
    """The file dialog's windows on screen; its question about replacing a
    file bears the same title."""
    found = s.xdotool("search", "--onlyvisible", "--name", "^Save File$", check=False)
    return found.stdout.split()


def save_as(s, path):
    """File > Save PDF as with `path` typed into the file dialog; fails
    unless the dialog asks whether to replace the existing file."""
    s.key("ctrl+alt+s", pause=1.5)
    s.type(path)
    s.key("Return", pause=1.0)
    if len(dialog_windows(s)) != 2:
        e2e.fail("no question about replacing the file:\n" + s.output())


def test_save_as_asks_about_the_name_written():
    with e2e.Session() as s:
        doc = s.path("doc.pdf")
        report = s.path("report.pdf")
        e2e.write_pdf(doc, texts={0: [(72, 72, "doc words")]})
        e2e.write_pdf(report, pages=3, texts={0: [(72, 72, "old report")]})
        s.start(doc)
        if not s.find_pages():
            e2e.fail("no page on screen")

        # "report" typed: the dialog asks about report.pdf; No keeps it.
        save_as(s, s.path("report"))
        s.key("alt+n", pause=0.8)  # "No" of the question: back in the dialog
        # Without a window manager the dialog gets the keyboard back only
        # when told.
        windows = dialog_windows(s)
        if len(windows) != 1:
            e2e.fail("the file dialog did not stay open after No")
        s.xdotool("windowfocus", "--sync", windows[0], check=False)
        s.key("Escape", pause=0.8)
        s.refocus()
        if dialog_windows(s):
            e2e.fail("the file dialog did not close")
        time.sleep(1)
        if e2e.page_count(report) != 3 or "old report" not in page_texts(report)[0]:
            e2e.fail("report.pdf was replaced without the user's yes:\n" + s.output())
        if os.path.exists(s.path("report")):
            e2e.fail("a file without the suffix was written")

        # Yes replaces it with the document.
        save_as(s, s.path("report"))
        s.key("alt+y", pause=0.8)
        s.refocus()
        wait_for(s, lambda: e2e.page_count(report) == 1 or e2e.page_count(report),
                 "report.pdf was not written after the user's yes")
        e2e.qpdf_check(report)
        if page_texts(report) != ["doc words"]:
            e2e.fail("report.pdf holds %r" % page_texts(report))
        if s.xdotool("getwindowname", s.window).stdout.strip() != "Quirn - report":
            e2e.fail("the window does not name report.pdf")
        if os.path.exists(s.path("report")):
            e2e.fail("a file without the suffix was written")
        if s.quit() != 0:
            e2e.fail("exit code not 0:\n" + s.output())
        if page_texts(doc) != ["doc words"]:
            e2e.fail("the original document changed")


if __name__ == "__main__":
    e2e.main([test_entry_follows_its_page, test_save_as_asks_about_the_name_written])
