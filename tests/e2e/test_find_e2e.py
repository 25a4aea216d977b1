"""Find in the real window: Ctrl+F asks for a text and shows its first hit
from the page on screen, marked; F3 goes to the next hit, Shift+F3 back; a
click takes the marks away. Only the screen is judged; the file must stay as
it was."""

import hashlib
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402

PAGES = 3
# The word's place on pages 1 and 3 (x, y from the top, in points), clear of
# the page markers' columns.
WORD = (350, 200, "zebra")


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha1(f.read()).hexdigest()


def is_mark(rgb):
    """The translucent blue of a find mark over the white page or the text."""
    r, g, b = rgb
    return b > 200 and r < 190 and g < 225 and b - r > 50


def marks_on_word(img, areas, page):
    """Mark pixels over the word on page `page` (0-based), shown from its top;
    None when that page is not shown so."""
    for area in areas:
        if e2e.marked_page_shown(img, area, PAGES) != page:
            continue
        x0, y0, x1, _ = area
        scale = (x1 - x0) / 595
        x, y, _ = WORD
        word = (x0 + x * scale, y0 + (y - 9) * scale, x0 + (x + 28) * scale,
                y0 + (y + 1) * scale)
        return img.count(word, is_mark)
    return None


def marked_hit_on(page):
    """A predicate for wait_for_screen: the view shows page `page` from its
    top and the word on it is covered by a find mark."""
    return lambda img, areas: (marks_on_word(img, areas, page) or 0) > 50


def test_find_next_and_previous():
    with e2e.Session() as s:
        target = s.path("find.pdf")
        e2e.write_marked_pdf(target, PAGES, texts={0: [WORD], 2: [WORD]})
        original = digest(target)
        s.start(target)
        s.wait_for_screen(lambda img, areas: areas and
                          e2e.marked_page_shown(img, areas[0], PAGES) == 0,
                          "the first page is not shown")

        s.key("ctrl+f")
        s.type("ZEBRA")
        s.key("Return")
        s.refocus()
        s.wait_for_screen(marked_hit_on(0), "Find did not mark the hit on page 1")

        s.key("F3")
        s.wait_for_screen(marked_hit_on(2), "F3 did not show the hit on page 3")
        s.key("shift+F3")
        s.wait_for_screen(marked_hit_on(0), "Shift+F3 did not go back to page 1")

        # A click in the view takes the marks away.
        pages = s.find_pages()
        x0, y0, x1, y1 = pages[0]
        s.click((x0 + x1) / 2, y1 - 20)
        s.wait_for_screen(lambda img, areas: marks_on_word(img, areas, 0) == 0,
                          "the marks stayed after a click")

        if s.quit() != 0:
            e2e.fail("exit code not 0:\n" + s.output())
        if digest(target) != original:
            e2e.fail("finding text changed the file")


if __name__ == "__main__":
    e2e.main([test_find_next_and_previous])
