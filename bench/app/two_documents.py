#!/usr/bin/env python3
"""Memory of two open documents: the real quirn under Xvfb opens text-5000.pdf,
a second launch hands it mixed-200.pdf (a tab of its own), and each document
is scrolled through from top to bottom with Page Down. Prints the resident
memory (VmRSS) and its peak (VmHWM) after each step. Run on demand:

    bench/app/two_documents.py BUILD/quirn [CORPUS]   (CORPUS: make-corpus.sh's
    folder; default bench/corpus or $QUIRN_BENCH_CORPUS)
"""

import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
import e2e  # noqa: E402


def status_kb(pid, key):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def report(s, what):
    pid = s.proc.pid
    print("%-40s VmRSS %7.1f MiB   VmHWM %7.1f MiB" %
          (what, status_kb(pid, "VmRSS") / 1024, status_kb(pid, "VmHWM") / 1024), flush=True)


def scroll_through(s, pages):
    s.refocus()
    s.key("ctrl+backslash", pause=1.0)  # fit to the width, as a reader would
    began = time.time()
    # Page Down moves one view height; a fitted page is taller than the view.
    s.xdotool("key", "--repeat", str(pages * 2), "--delay", "8", "Next")
    time.sleep(2)
    return time.time() - began


def main():
    corpus = (sys.argv[2] if len(sys.argv) > 2 else
              os.environ.get("QUIRN_BENCH_CORPUS", os.path.join(HERE, "..", "corpus")))
    text = os.path.join(corpus, "text-5000.pdf")
    mixed = os.path.join(corpus, "mixed-200.pdf")
    for path in (text, mixed):
        if not os.path.exists(path):
            sys.exit("missing %s (run make-corpus.sh)" % path)
    with e2e.Session() as s:
        # Copies: the documents are opened for writing.
        for path in (text, mixed):
            e2e.run(["cp", path, s.path(os.path.basename(path))])
        s.start(s.path("text-5000.pdf"))
        time.sleep(2)
        report(s, "text-5000 open")
        took = scroll_through(s, 5000)
        report(s, "text-5000 scrolled through (%.0f s)" % took)
        handed = subprocess.run([e2e.quirn_binary(), s.path("mixed-200.pdf")], env=s.env,
                                cwd=s.tmp, capture_output=True, text=True, timeout=60)
        if handed.returncode != 0:
            sys.exit("second launch failed:\n" + handed.stdout)
        time.sleep(3)
        report(s, "mixed-200 opened in a second tab")
        took = scroll_through(s, 200)
        report(s, "mixed-200 scrolled through (%.0f s)" % took)
        s.key("ctrl+Tab", pause=2.0)
        report(s, "back on text-5000")
        s.quit()


if __name__ == "__main__":
    main()
