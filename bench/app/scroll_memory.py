#!/usr/bin/env python3
"""Memory of reading: the real quirn under Xvfb opens text-1000.pdf, fits it to
the width and pages through it from top to bottom with Page Down; then, in a
fresh start, opens the split view and pages through the document in both
views; then pages through mixed-200.pdf (scanned-like images: what MuPDF
keeps of decoded images shows here). Prints the resident memory (VmRSS) and its peak (VmHWM) after each
step. Run on demand:

    bench/app/scroll_memory.py BUILD/quirn [CORPUS]   (CORPUS: make-corpus.sh's
    folder; default bench/corpus or $QUIRN_BENCH_CORPUS)
"""

import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
sys.path.insert(0, HERE)
import e2e  # noqa: E402
from two_documents import report  # noqa: E402


def page_through(s, pages):
    # Page Down moves one view height; a fitted page is taller than the view.
    s.xdotool("key", "--repeat", str(pages * 2), "--delay", "8", "Next")
    time.sleep(2)


def open_fitted(s, corpus, name, label):
    """Starts quirn on a copy of the corpus file and fits it to the width."""
    e2e.run(["cp", os.path.join(corpus, name), s.path(name)])
    s.start(s.path(name))
    time.sleep(2)
    report(s, label + " open")
    s.refocus()
    s.key("ctrl+backslash", pause=1.0)
    report(s, label + " fitted to the width")


def main():
    corpus = (sys.argv[2] if len(sys.argv) > 2 else
              os.environ.get("QUIRN_BENCH_CORPUS", os.path.join(HERE, "..", "corpus")))
    for name in ("text-1000.pdf", "mixed-200.pdf"):
        if not os.path.exists(os.path.join(corpus, name)):
            sys.exit("missing %s in %s (run make-corpus.sh)" % (name, corpus))
    with e2e.Session() as s:
        open_fitted(s, corpus, "text-1000.pdf", "text-1000")
        page_through(s, 1000)
        report(s, "text-1000 paged through to the end")
        s.quit()
    with e2e.Session() as s:
        open_fitted(s, corpus, "text-1000.pdf", "text-1000 (split)")
        s.key("ctrl+h", pause=2.0)
        report(s, "split view open")
        for _ in range(2):
            page_through(s, 1000)
            # Back to the top, then the other view takes the keys.
            s.key("ctrl+Home", pause=1.0)
            s.key("Tab", pause=0.5)
        report(s, "both views paged through")
        s.quit()
    with e2e.Session() as s:
        open_fitted(s, corpus, "mixed-200.pdf", "mixed-200")
        page_through(s, 200)
        report(s, "mixed-200 paged through")
        s.quit()


if __name__ == "__main__":
    main()
