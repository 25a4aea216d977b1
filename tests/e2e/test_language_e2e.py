"""The window in the user's language: started with a German locale, the
program's dialogs speak German (Quirn's own texts and Qt's), while what it
prints stays English; a stroke saved with Ctrl+S is judged by qpdf and
poppler as in English."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402

GERMAN = {"LANGUAGE": "de", "LC_ALL": "de_DE.UTF-8"}


def wait_for_dialog(s, name, timeout=10):
    """The id of the visible window titled exactly `name`; fails if none comes."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        found = s.xdotool("search", "--onlyvisible", "--name", "^%s$" % name, check=False)
        if found.stdout.split():
            return found.stdout.split()[0]
        time.sleep(0.2)
    titles = s.xdotool("search", "--onlyvisible", "--name", ".", check=False).stdout.split()
    names = [s.xdotool("getwindowname", w, check=False).stdout.strip() for w in titles]
    e2e.fail("no window %r; visible: %s\n%s" % (name, names, s.output()))


def test_german_dialogs_and_save():
    with e2e.Session({"radioButtonPenDrawOnly": "False"}, language=GERMAN) as s:
        target = s.path("notiz.pdf")
        e2e.write_pdf(target, pages=2)
        s.start(target)
        s.wait_for_title("Quirn - notiz")
        to_screen = s.page_mapper()

        s.key("ctrl+d")
        s.drag([to_screen(100, 250), to_screen(200, 280), to_screen(300, 250)], steps=10)
        s.key("ctrl+d")

        # Quirn's own question, in German.
        s.key("ctrl+g")
        wait_for_dialog(s, "Gehe zu Seite")
        s.key("Escape")
        s.refocus()
        # Save As: Quirn's title over Qt's own file dialog.
        s.key("ctrl+alt+s")
        wait_for_dialog(s, "Datei speichern")
        s.key("Escape")
        s.refocus()
        # The title marks the unsaved stroke, then the save clears it.
        s.wait_for_title("Quirn - notiz *")
        s.key("ctrl+s", pause=1.0)
        s.wait_for_title("Quirn - notiz")
        if s.quit() != 0:
            e2e.fail("exit code not 0:\n" + s.output())
        # The log is not translated.
        if "Dependencies loaded" not in s.output():
            e2e.fail("start-up line missing or translated:\n" + s.output())

        e2e.qpdf_check(target)
        annots = e2e.annotations(target)[0]
        inks = [a for a in annots if a.get("/Subtype") == "/Ink"]
        if len(inks) != 1:
            e2e.fail("annotations: %s\n%s" % ([a.get("/Subtype") for a in annots], s.output()))
        img = e2e.render_page(target)
        if not img.count((195, 268, 205, 290), e2e.is_dark):
            e2e.fail("no stroke where it was drawn")
        if img.count((400, 300, 500, 400), lambda p: not e2e.is_white(p)):
            e2e.fail("marks where nothing was drawn")


if __name__ == "__main__":
    e2e.main([test_german_dialogs_and_save])
