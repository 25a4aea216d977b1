"""The real program remembers documents: one left on its third page opens
there again, from the command line and from File > Open Recent, which lists
the documents opened before, the latest first. Opening and quitting leave
the files as they were."""

import hashlib
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402

FILE_MENU = (22, 14)
PAGES = 5


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha1(f.read()).hexdigest()


def shows(s, page, what):
    s.wait_for_screen(lambda img, areas: len(areas) == 1 and
                      e2e.marked_page_shown(img, areas[0], PAGES) == page, what)


def test_reopened_where_left_and_listed_as_recent():
    with e2e.Session() as s:
        notes = s.path("alpha notes.pdf")
        other = s.path("beta.pdf")
        e2e.write_marked_pdf(notes, PAGES)
        e2e.write_marked_pdf(other, PAGES)
        originals = (digest(notes), digest(other))

        s.start(notes)
        shows(s, 0, "a document never opened before does not start at its first page")
        s.goto_page(3)
        shows(s, 2, "goto did not show the third page")
        if s.quit() != 0:
            e2e.fail("exit code not 0:\n" + s.output())

        s.start(notes)
        shows(s, 2, "started again, the document is not at the page where it was left")
        if s.quit() != 0:
            e2e.fail("exit code not 0:\n" + s.output())

        # Another document first; the menu lists it above the one before.
        s.start(other)
        shows(s, 0, "the other document does not start at its first page")
        s.click(*FILE_MENU, pause=0.8)
        # New PDF, Load PDF, Open Recent; its second entry is the older file.
        s.key("Down", "Down", "Down", "Right", pause=0.5)
        s.key("Down", "Return", pause=0.5)
        s.wait_for_title("Quirn - alpha notes")
        shows(s, 2, "opened from the recent list, the document is not where it was left")
        if s.quit() != 0:
            e2e.fail("exit code not 0:\n" + s.output())

        if (digest(notes), digest(other)) != originals:
            e2e.fail("opening and quitting changed a file")
        for path in (notes, other):
            e2e.qpdf_check(path)
            if e2e.page_count(path) != PAGES:
                e2e.fail("page count of %s changed" % path)


if __name__ == "__main__":
    e2e.main([test_reopened_where_left_and_listed_as_recent])
