"""Several documents in one window: a file handed over by a second launch
opens in a tab of its own, each tab keeps its own undo history and title
mark, Ctrl+Tab switches, Ctrl+W closes a tab after asking about its changes,
and each document is saved into its own file."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402


def draw_stroke(s, y):
    """A freehand stroke across the middle of the window, where the page
    (fitted to the width) is whatever the tab bar above it."""
    s.key("ctrl+d")
    s.drag([(400, y), (550, y + 40), (700, y)], steps=10)
    s.key("ctrl+d")


def inks(path):
    return [len([a for a in page if a.get("/Subtype") == "/Ink"])
            for page in e2e.annotations(path)]


def question_shown(s):
    found = s.xdotool("search", "--onlyvisible", "--name", "^Quirn$", check=False)
    return bool(found.stdout.split())


def test_each_tab_keeps_its_own_work():
    with e2e.Session() as s:
        first = s.path("alpha.pdf")
        second = s.path("beta.pdf")
        third = s.path("gamma.pdf")
        for path in (first, second, third):
            e2e.write_marked_pdf(path, 1)
        s.start(first)
        s.wait_for_title("Quirn - alpha")
        draw_stroke(s, 400)
        s.wait_for_title("Quirn - alpha *")

        for path in (second, third):
            handed = subprocess.run([e2e.quirn_binary(), path], env=s.env, cwd=s.tmp,
                                    capture_output=True, text=True, timeout=30)
            if handed.returncode != 0 or "already running" not in handed.stdout:
                e2e.fail("the launch was not taken:\n" + handed.stdout)
        s.wait_for_title("Quirn - gamma")
        s.refocus()
        s.key("ctrl+shift+Tab", pause=1.0)
        s.wait_for_title("Quirn - beta")
        draw_stroke(s, 450)
        draw_stroke(s, 700)
        s.wait_for_title("Quirn - beta *")
        # Undo in this tab takes back this tab's last stroke alone.
        s.key("ctrl+z", pause=0.8)

        s.key("ctrl+Tab", pause=1.0)
        s.key("ctrl+Tab", pause=1.0)
        s.wait_for_title("Quirn - alpha *")
        s.key("ctrl+s", pause=1.0)
        s.wait_for_title("Quirn - alpha")

        # The untouched tab closes without a question.
        s.key("ctrl+shift+Tab", pause=1.0)
        s.wait_for_title("Quirn - gamma")
        s.key("ctrl+w", pause=1.0)
        if question_shown(s):
            e2e.fail("closing an unchanged tab asked a question")
        s.wait_for_title("Quirn - beta *")

        # Quitting asks about the tab with changes; it is saved.
        s.key("ctrl+q", pause=1.0)
        deadline = time.time() + 10
        while not question_shown(s) and time.time() < deadline:
            time.sleep(0.2)
        if not question_shown(s):
            e2e.fail("no question about beta's changes at quit:\n" + s.output())
        s.key("Return", pause=1.0)  # Save is the default
        try:
            code = s.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            e2e.fail("quirn did not quit:\n" + s.output())
        if code != 0:
            e2e.fail("exit code not 0:\n" + s.output())

        for path in (first, second, third):
            e2e.qpdf_check(path)
        if inks(first) != [1]:
            e2e.fail("alpha: %s strokes" % inks(first))
        if inks(second) != [1]:
            e2e.fail("beta: %s strokes (undo reached the wrong document?)" % inks(second))
        if inks(third) != [0]:
            e2e.fail("gamma: %s strokes" % inks(third))
        for path in (first, second):
            e2e.render_page(path)


if __name__ == "__main__":
    e2e.main([test_each_tab_keeps_its_own_work])
