"""The text highlight tool in the real program: a drag across the words of a
line marks exactly those words; with Shift held it underlines. Saved, the file
is judged by qpdf, and poppler's word boxes say which words the quads cover;
pdf.js reads the marks over the same words."""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402

LINES = [(72, 100, "alpha bravo charlie"), (72, 130, "delta echo foxtrot"),
         (72, 160, "golf hotel india")]
PDF_DATE = re.compile(r"^D:\d{14}[+-]\d\d'\d\d'$")


def word_boxes(path):
    """Poppler's words of page 1: (text, x0, y0, x1, y1), y down from the top."""
    out = e2e.run(["pdftotext", "-bbox", "-f", "1", "-l", "1", path, "-"]).stdout
    words = []
    for m in re.finditer(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" '
                         r'yMax="([\d.]+)">([^<]*)</word>', out):
        words.append((m.group(5),) + tuple(float(m.group(i)) for i in range(1, 5)))
    return words


def quad_rects(annot, page_height=842):
    """Each quad of /QuadPoints as a rectangle (x0, y0, x1, y1), y down."""
    v = [float(x) for x in annot["/QuadPoints"]]
    rects = []
    for i in range(0, len(v), 8):
        xs, ys = v[i:i + 8:2], v[i + 1:i + 8:2]
        rects.append((min(xs), page_height - max(ys), max(xs), page_height - min(ys)))
    return rects


def covered(words, rect):
    """The words whose centre lies in the rectangle."""
    return [w[0] for w in words
            if rect[0] <= (w[1] + w[3]) / 2 <= rect[2] and rect[1] <= (w[2] + w[4]) / 2 <= rect[3]]


def check_markup(annot, words, expected, what):
    text = e2e.pdf_string(annot.get("/Contents"))
    if text != " ".join(expected):
        e2e.fail("%s contents: %r" % (what, text))
    rects = quad_rects(annot)
    if len(rects) != 1:
        e2e.fail("%s: one quad per line expected, got %s" % (what, rects))
    if covered(words, rects[0]) != expected:
        e2e.fail("%s covers %s, not %s" % (what, covered(words, rects[0]), expected))
    boxes = {w[0]: w for w in words}
    first, last = boxes[expected[0]], boxes[expected[-1]]
    # Exactly the words: from the first one's left edge to the last one's right.
    if abs(rects[0][0] - first[1]) > 0.6 or abs(rects[0][2] - last[3]) > 0.6:
        e2e.fail("%s quad %s, words from %.2f to %.2f" % (what, rects[0], first[1], last[3]))
    if not e2e.pdf_string(annot.get("/T")):
        e2e.fail("%s has no author" % what)
    for key in ("/M", "/CreationDate"):
        if not PDF_DATE.match(e2e.pdf_string(annot.get(key)) or ""):
            e2e.fail("%s %s: %r" % (what, key, annot.get(key)))


def test_text_highlight_and_underline():
    with e2e.Session({"author": "E2E Author"}) as s:
        target = s.path("words.pdf")
        e2e.write_pdf(target, texts={0: LINES})
        words = word_boxes(target)
        boxes = {w[0]: w for w in words}
        s.start(target)
        to_screen = s.page_mapper()

        # A character is selected once the drag passes its middle: the drag
        # starts in the first letter's left half and ends in the last one's
        # right half (the "l" of "hotel" is less than three points wide).
        def inside(word, at_end):
            _, x0, y0, x1, y1 = boxes[word]
            return to_screen(x1 - 0.5 if at_end else x0 + 1, (y0 + y1) / 2)

        s.key("ctrl+u")
        s.drag([inside("delta", False), inside("echo", True)], steps=10)
        s.drag([inside("golf", False), inside("hotel", True)], steps=10, modifiers="shift")
        s.key("ctrl+u")
        s.key("ctrl+s", pause=1.0)
        if s.quit() != 0:
            e2e.fail("exit code not 0:\n" + s.output())

        e2e.qpdf_check(target)
        annots = e2e.annotations(target)[0]
        kinds = [a.get("/Subtype") for a in annots]
        if sorted(kinds) != ["/Highlight", "/Underline"]:
            e2e.fail("annotations: %s\n%s" % (kinds, s.output()))
        # The saved page still has the same words where they were.
        if [w[0] for w in word_boxes(target)] != [w[0] for w in words]:
            e2e.fail("the page's words changed")
        for annot in annots:
            if e2e.pdf_string(annot.get("/T")) != "E2E Author":
                e2e.fail("author: %r" % annot.get("/T"))
        check_markup([a for a in annots if a["/Subtype"] == "/Highlight"][0], words,
                     ["delta", "echo"], "highlight")
        check_markup([a for a in annots if a["/Subtype"] == "/Underline"][0], words,
                     ["golf", "hotel"], "underline")
        # pdf.js reads both where the words are: each quad spans the dragged
        # words and holds the baseline of the line pdf.js reads there.
        js = e2e.pdfjs_pages(target)[0]
        for subtype, expected in (("Highlight", ["delta", "echo"]),
                                  ("Underline", ["golf", "hotel"])):
            found = [a for a in js["annotations"] if a["subtype"] == subtype]
            if len(found) != 1 or len(found[0]["quads"]) != 1:
                e2e.fail("pdf.js reads %s as %s" % (subtype, js["annotations"]))
            xs = [p[0] for p in found[0]["quads"][0]]
            ys = [p[1] for p in found[0]["quads"][0]]
            first, last = boxes[expected[0]], boxes[expected[-1]]
            if abs(min(xs) - first[1]) > 0.6 or abs(max(xs) - last[3]) > 0.6:
                e2e.fail("pdf.js: %s from %.2f to %.2f, words from %.2f to %.2f"
                         % (subtype, min(xs), max(xs), first[1], last[3]))
            lines = [t for t in js["text"] if t["str"].startswith(expected[0])]
            if not lines or not min(ys) <= lines[0]["y"] <= max(ys):
                e2e.fail("pdf.js: %s quad %s misses the line %s" % (subtype, ys, lines))
        # Poppler draws the highlight over the second line's first words only.
        img = e2e.render_page(target)
        d, f = boxes["delta"], boxes["foxtrot"]
        if not img.count((d[1] + 2, d[2] + 1, d[3] - 2, d[4] - 1),
                         lambda p: p[2] < 150 and p[0] > 150):
            e2e.fail("no highlight colour over the words")
        if img.count((f[1] + 2, f[2] + 1, f[3] - 2, f[4] - 1), lambda p: p[2] < 150 and p[0] > 150):
            e2e.fail("highlight colour over a word not dragged across")


if __name__ == "__main__":
    e2e.main([test_text_highlight_and_underline])
