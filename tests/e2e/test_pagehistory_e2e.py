"""Page commands as undoable work in the real window: they act on the page
in the middle of the view, Ctrl+Z brings a deleted page back with its note,
nothing reaches the file unless it is saved, and a new document's page work
is asked about before it is thrown away."""

import hashlib
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402

PAGE_MENU = (105, 10)  # right of File and Edit
DELETE_ENTRY = (195, 65)
TOOLBOX = (e2e.SCREEN_W - 200, 200)
TEXT_FIELD = (TOOLBOX[0] + 100, TOOLBOX[1] + 60)
TEXTS = ["page one", "page two", "page three", "page four"]


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def page_texts(path):
    text = e2e.run(["pdftotext", "-layout", path, "-"]).stdout
    return [page.strip() for page in text.split("\f")[:-1]]


def blue_pixels(s):
    """Pixels of the program's standard blue (a text box's frame) on screen,
    left of the tool box, every second one in both directions."""
    img = s.screenshot()
    width = img.width
    n = 0
    for y in range(0, img.height, 2):
        row = img.pixels[y * width * 3:(y * width + width - 220) * 3]
        for i in range(0, len(row) - 2, 6):
            if row[i + 2] > row[i] + 60 and row[i + 2] > 90:
                n += 1
    return n


def wait_until(predicate, what, s, timeout=10):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if predicate():
            return
        time.sleep(0.3)
    e2e.fail("%s:\n%s" % (what, s.output()))


def question_shown(s):
    """The save question is a window named "Quirn" alone."""
    found = s.xdotool("search", "--onlyvisible", "--name", "^Quirn$", check=False)
    return bool(found.stdout.split())


def ask_delete(s, answer):
    """Page > Delete Active Page, the question answered with a key."""
    s.click(*PAGE_MENU)
    s.click(*DELETE_ENTRY)
    time.sleep(0.5)
    s.key(answer)
    s.refocus()


def discard_at_quit(s):
    """Ctrl+Q, and Discard at the save question (next to Save, the default)."""
    s.key("ctrl+q")
    wait_until(lambda: question_shown(s), "no save question at quit", s)
    s.key("Tab", "space", pause=0.5)
    try:
        return s.proc.wait(timeout=20)
    except Exception:  # noqa: BLE001 - reported with the program's output
        e2e.fail("quirn did not quit after Discard:\n" + s.output())


def test_deleted_page_comes_back_and_discard_keeps_the_file():
    with e2e.Session() as s:
        target = s.path("pages.pdf")
        e2e.write_pdf(target, pages=4,
                      texts={n: [(72, 300, text)] for n, text in enumerate(TEXTS)})
        before = digest(target)
        s.start(target)
        if not s.find_pages():
            e2e.fail("no page on screen")
        s.goto_page(2)
        to_screen = s.page_mapper()

        # A text box near the top of page 2, the page filling the view.
        s.key("ctrl+t")
        s.drag([to_screen(60, 60), to_screen(200, 120)], steps=4)
        s.click(*TEXT_FIELD)
        s.type("kept note")
        s.key("ctrl+Return", pause=0.8)
        wait_until(lambda: blue_pixels(s) > 50, "the note is not on screen", s)

        s.key("ctrl+i")  # a blank page after page 2; page 2 stays in view
        ask_delete(s, "Return")  # No is the default: nothing goes
        time.sleep(0.5)
        if blue_pixels(s) <= 50:
            e2e.fail("Enter at the question deleted the page")
        ask_delete(s, "alt+y")
        wait_until(lambda: blue_pixels(s) == 0, "the page with the note is still shown", s)
        s.key("ctrl+z", pause=0.8)
        wait_until(lambda: blue_pixels(s) > 50, "Ctrl+Z did not bring the page with its note back", s)
        if digest(target) != before:
            e2e.fail("the file changed before any save")

        if discard_at_quit(s) != 0:
            e2e.fail("exit code not 0:\n" + s.output())
        if digest(target) != before:
            e2e.fail("the file changed although the changes were discarded")
        if os.path.exists(s.path("pages_m.pdf")):
            e2e.fail("a side file was left")


def test_delete_acts_on_the_page_in_the_middle():
    with e2e.Session() as s:
        target = s.path("middle.pdf")
        e2e.write_pdf(target, pages=4,
                      texts={n: [(72, 300, text)] for n, text in enumerate(TEXTS)})
        s.start(target)
        if not s.find_pages():
            e2e.fail("no page on screen")
        s.goto_page(2)
        # Back up a little: the foot of page 1 shows at the top, page 2
        # fills the middle.
        s.move(e2e.SCREEN_W // 2, e2e.SCREEN_H // 2)
        s.xdotool("click", "4")
        time.sleep(0.8)
        pages = s.find_pages()
        middle = e2e.SCREEN_H // 2
        if len(pages) < 2 or not pages[0][1] < pages[0][3] < middle < pages[1][3]:
            s.save_screenshot(s.path("screen.png"))
            e2e.fail("not page 1's foot above page 2 in the middle: %s" % pages)
        ask_delete(s, "alt+y")
        s.key("ctrl+s", pause=1.0)
        if s.quit() != 0:
            e2e.fail("exit code not 0:\n" + s.output())
        e2e.qpdf_check(target)
        if page_texts(target) != [TEXTS[0], TEXTS[2], TEXTS[3]]:
            e2e.fail("not the page in the middle deleted: %r" % page_texts(target))


def test_new_document_page_work_is_asked_about():
    with e2e.Session() as s:
        s.start()
        s.key("ctrl+n", pause=1.5)
        if not s.find_pages():
            e2e.fail("no page of the new document on screen")
        draft = os.path.join(s.home, "Quirn", "new.pdf")
        s.key("ctrl+i", pause=0.8)
        s.key("ctrl+q")
        wait_until(lambda: question_shown(s), "quitting asked nothing about the new pages", s)
        s.key("Escape")  # Cancel: the work stays
        s.refocus()
        time.sleep(0.5)
        if s.proc.poll() is not None:
            e2e.fail("quirn quit although the question was cancelled")
        if not os.path.exists(draft):
            e2e.fail("the draft went although the question was cancelled")
        if discard_at_quit(s) != 0:
            e2e.fail("exit code not 0:\n" + s.output())


if __name__ == "__main__":
    e2e.main([test_deleted_page_comes_back_and_discard_keeps_the_file,
              test_delete_acts_on_the_page_in_the_middle,
              test_new_document_page_work_is_asked_about])
