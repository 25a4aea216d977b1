"""The real program opens, shows, saves and quits: the wiring every other
end-to-end test builds on."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402


def test_new_document_from_the_command_line():
    with e2e.Session() as s:
        target = s.path("fresh notes.pdf")
        s.start(target)
        pages = s.find_pages()
        if not pages:
            e2e.fail("no page on screen")
        x0, y0, x1, y1 = pages[0]
        # The new page is A4 portrait; the full page may not fit, so only its
        # width is compared with what is visible of its height.
        if x1 - x0 < 150:
            e2e.fail("page too narrow: %s" % (pages[0],))
        if s.quit() != 0:
            e2e.fail("exit code not 0:\n" + s.output())
        e2e.qpdf_check(target)
        if e2e.page_count(target) != 1:
            e2e.fail("new document has not one page")


def test_open_save_quit_keeps_the_document():
    with e2e.Session() as s:
        target = s.path("two pages.pdf")
        e2e.write_pdf(target, pages=2, texts={0: [(72, 72, "first page")]})
        s.start(target)
        s.key("ctrl+s")
        if s.quit() != 0:
            e2e.fail("exit code not 0:\n" + s.output())
        e2e.qpdf_check(target)
        if e2e.page_count(target) != 2:
            e2e.fail("page count changed")
        text = e2e.run(["pdftotext", target, "-"]).stdout
        if "first page" not in text:
            e2e.fail("page text lost: %r" % text)


if __name__ == "__main__":
    e2e.main([test_new_document_from_the_command_line, test_open_save_quit_keeps_the_document])
