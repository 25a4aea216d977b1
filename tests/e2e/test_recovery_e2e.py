"""Unsaved strokes survive a killed program: the recovery copy is offered
when the same file is opened again, and Save writes the work into it."""

import glob
import hashlib
import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha1(f.read()).hexdigest()


def joined(copy, target, out):
    """The file with the copy's update appended, after checking that the copy
    names this file's bytes as the ones it builds on."""
    with open(copy, "rb") as f:
        header = f.readline().split()
        update = f.read()
    with open(target, "rb") as f:
        base = f.read()
    if header[:2] != [b"%QuirnRecovery", b"2"] or int(header[2]) != len(base):
        e2e.fail("the recovery copy does not name the file it builds on: %r" % header)
    if len(update) >= len(base) // 2 and len(base) > 4096:
        e2e.fail("the recovery copy holds the file again")
    with open(out, "wb") as f:
        f.write(base + update)
    return out


def ink_count(path):
    return sum(1 for page in e2e.annotations(path) for a in page if a.get("/Subtype") == "/Ink")


def wait_for(predicate, timeout, what, session):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if predicate():
            return
        time.sleep(0.2)
    e2e.fail("%s within %d s:\n%s" % (what, timeout, session.output()))


def window_named(session, prefix):
    found = session.xdotool("search", "--onlyvisible", "--name", prefix, check=False)
    ids = found.stdout.split()
    return ids[0] if ids else None


def test_killed_before_saving_then_restored():
    with e2e.Session() as s:
        target = s.path("notes.pdf")
        e2e.write_pdf(target, pages=1, texts={0: [(72, 72, "lecture notes")]})
        original = digest(target)
        copies = os.path.join(s.home, "Quirn", "recovery", "*.copy")

        s.start(target)
        to_screen = s.page_mapper()
        s.key("ctrl+d")  # freehand
        s.drag([to_screen(150, 200), to_screen(250, 260), to_screen(350, 220)])
        wait_for(lambda: glob.glob(copies), 20, "no recovery copy", s)

        # Killed with the stroke unsaved: no chance to save or ask.
        os.killpg(s.proc.pid, signal.SIGKILL)
        s.proc.wait()
        if digest(target) != original:
            e2e.fail("the user's file changed without a save")
        copy = joined(glob.glob(copies)[0], target, s.path("joined.pdf"))
        e2e.qpdf_check(copy)
        if ink_count(copy) != 1:
            e2e.fail("the recovery copy lacks the stroke")

        # Started again on the same file, the question comes first; its
        # default answer restores the work.
        s.start(target)
        s.key("Return")
        wait_for(lambda: window_named(s, "Quirn - notes"), 20, "no main window after the question", s)
        main = window_named(s, "Quirn - notes")
        s.xdotool("windowmove", main, "0", "0")
        s.xdotool("windowsize", main, str(e2e.SCREEN_W), str(e2e.SCREEN_H))
        s.xdotool("windowfocus", "--sync", main, check=False)
        time.sleep(1)
        wait_for(lambda: s.xdotool("getwindowname", main).stdout.strip().endswith("*"), 10,
                 "the restored work is not marked unsaved", s)
        if digest(target) != original:
            e2e.fail("restoring wrote into the user's file")

        s.key("ctrl+s")
        if s.quit() != 0:
            e2e.fail("exit code not 0:\n" + s.output())
        e2e.qpdf_check(target)
        if ink_count(target) != 1:
            e2e.fail("the restored stroke is not in the saved file:\n" + s.output())
        text = e2e.run(["pdftotext", target, "-"]).stdout
        if "lecture notes" not in text:
            e2e.fail("page text lost")
        if glob.glob(copies):
            e2e.fail("the recovery copy outlived the save")


if __name__ == "__main__":
    e2e.main([test_killed_before_saving_then_restored])
