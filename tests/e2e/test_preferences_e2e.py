"""The preferences panel in the real program: Ctrl+P shows it, a theme chosen
there applies at once, Esc (Cancel) restores the stored theme, Return (OK)
persists it."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402

# The panel's host sits at (window width / 2 - 500, window height / 2 - 250);
# the theme choice lies this far into it.
PANEL = (e2e.SCREEN_W // 2 - 500, e2e.SCREEN_H // 2 - 250)
THEME_CHOICE = (PANEL[0] + 580, PANEL[1] + 158)
# A spot of the menu bar right of its menus: the page, fitted to the window's
# width, covers the view.
BACKGROUND = (e2e.SCREEN_W // 2, 10)


def wait_for(session, text, timeout=10):
    deadline = time.time() + timeout
    while text not in session.output():
        if time.time() > deadline:
            e2e.fail("no %r in the output:\n%s" % (text, session.output()))
        time.sleep(0.1)


def background_is_dark(session, dark, timeout=5):
    deadline = time.time() + timeout
    while True:
        rgb = session.screenshot().at(*BACKGROUND)
        if e2e.is_dark(rgb) == dark:
            return
        if time.time() > deadline:
            session.save_screenshot(session.path("theme.png"))
            e2e.fail("background %s, expected %s" % (rgb, "dark" if dark else "light"))
        time.sleep(0.2)


def choose_dark_theme(session):
    session.key("ctrl+p", pause=0.8)
    # The wheel over a closed list moves it to the previous choice, "Dark Theme".
    session.click(*THEME_CHOICE, button=4, pause=0.5)


def test_theme_applies_at_once_cancel_restores_ok_persists():
    with e2e.Session() as s:  # starts with the light theme
        target = s.path("doc.pdf")
        e2e.write_pdf(target)
        s.start(target)
        background_is_dark(s, False)

        choose_dark_theme(s)
        background_is_dark(s, True)
        s.key("Escape")
        wait_for(s, "Settings discarded")
        background_is_dark(s, False)

        choose_dark_theme(s)
        background_is_dark(s, True)
        s.key("Return")
        wait_for(s, "Settings saved")
        conf = os.path.join(s.home, ".config", "Pelk", "Quirn.conf")
        with open(conf) as f:
            if "comboBoxThemeSelect=0" not in f.read().split():
                e2e.fail("dark theme not persisted")
        if s.quit() != 0:
            e2e.fail("exit code not 0:\n" + s.output())


if __name__ == "__main__":
    e2e.main([test_theme_applies_at_once_cancel_restores_ok_persists])
