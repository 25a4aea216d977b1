"""The program under the desktop's own rules: a session that ends (SIGTERM)
keeps the unsaved work in the recovery copy and ends cleanly, on X11 and
natively on Wayland (a headless compositor)."""

import glob
import hashlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402
from test_recovery_e2e import joined, ink_count  # noqa: E402


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha1(f.read()).hexdigest()


def test_session_end_keeps_the_work():
    with e2e.Session() as s:
        target = s.path("notes.pdf")
        e2e.write_pdf(target, pages=1, texts={0: [(72, 72, "minutes")]})
        original = digest(target)
        s.start(target)
        to_screen = s.page_mapper()
        s.key("ctrl+d")
        s.drag([to_screen(150, 200), to_screen(250, 260), to_screen(350, 220)])
        # At once: long before the next regular recovery copy is due.
        os.killpg(s.proc.pid, signal.SIGTERM)
        try:
            code = s.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            e2e.fail("quirn did not end on SIGTERM:\n" + s.output())
        if code != 0:
            e2e.fail("exit code %d on SIGTERM:\n%s" % (code, s.output()))
        if digest(target) != original:
            e2e.fail("the user's file changed without a save")
        copies = glob.glob(os.path.join(s.home, "Quirn", "recovery", "*.copy"))
        if len(copies) != 1:
            e2e.fail("no recovery copy after SIGTERM:\n" + s.output())
        copy = joined(copies[0], target, s.path("joined.pdf"))
        e2e.qpdf_check(copy)
        if ink_count(copy) != 1:
            e2e.fail("the recovery copy lacks the stroke drawn just before the end")


def test_native_wayland():
    if not shutil.which("weston"):
        e2e.fail("weston is not installed (scripts/setup.sh installs it)")
    tmp = tempfile.mkdtemp(prefix="quirn-wayland-")
    runtime = os.path.join(tmp, "runtime")
    home = os.path.join(tmp, "home")
    os.makedirs(runtime, mode=0o700)
    os.makedirs(home)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "QT_QPA_PLATFORM")}
    env.update({"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
                "XDG_CACHE_HOME": os.path.join(home, ".cache"),
                "XDG_RUNTIME_DIR": runtime, "LC_ALL": "C.UTF-8", "NO_AT_BRIDGE": "1"})
    socket = "quirn-test-%d" % os.getpid()
    weston = subprocess.Popen(
        ["weston", "--backend=headless-backend.so", "--socket=" + socket, "--idle-time=0",
         "--width=1280", "--height=900"],
        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
    quirn = None
    out_path = os.path.join(tmp, "out.txt")
    try:
        deadline = time.time() + 20
        while not os.path.exists(os.path.join(runtime, socket)):
            if weston.poll() is not None or time.time() > deadline:
                e2e.fail("weston did not start")
            time.sleep(0.1)
        doc = os.path.join(tmp, "doc.pdf")
        e2e.write_pdf(doc, pages=2, texts={0: [(72, 72, "on wayland")]})
        env.update({"WAYLAND_DISPLAY": socket, "QT_QPA_PLATFORM": "wayland"})
        with open(out_path, "w") as out:
            quirn = subprocess.Popen([e2e.quirn_binary(), doc], env=env, cwd=tmp, stdout=out,
                                     stderr=subprocess.STDOUT)

        def output():
            with open(out_path, errors="replace") as f:
                return f.read()

        deadline = time.time() + 30
        while "--- Loaded PDF within" not in output():
            if quirn.poll() is not None:
                e2e.fail("quirn ended on Wayland (code %d):\n%s" % (quirn.returncode, output()))
            if time.time() > deadline:
                e2e.fail("no page shown on Wayland within 30 s:\n" + output())
            time.sleep(0.1)
        time.sleep(0.5)
        quirn.send_signal(signal.SIGTERM)
        try:
            code = quirn.wait(timeout=20)
        except subprocess.TimeoutExpired:
            e2e.fail("quirn did not end on SIGTERM on Wayland:\n" + output())
        if code != 0:
            e2e.fail("exit code %d on Wayland:\n%s" % (code, output()))
        if "xcb" in output() or "Could not" in output():
            e2e.fail("quirn did not run natively on Wayland:\n" + output())
    finally:
        for proc in (quirn, weston):
            if proc and proc.poll() is None:
                proc.kill()
                proc.wait()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    e2e.main([test_session_end_keeps_the_work, test_native_wayland])
