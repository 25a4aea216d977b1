"""A second launch with a file, while a window of the same home folder and
display is open, hands the file to that window and exits at once: the open
window shows the file, and no second window appears. Launches at the same
moment each open a window, and one of them serves later launches."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402


def test_second_launch_hands_its_file_over():
    with e2e.Session() as s:
        first = s.path("alpha.pdf")
        e2e.write_marked_pdf(first, 2)
        # Given relative to the second launch's own folder.
        elsewhere = s.path("elsewhere")
        os.makedirs(elsewhere)
        e2e.write_marked_pdf(os.path.join(elsewhere, "beta.pdf"), 2)

        s.start(first)
        s.wait_for_title("Quirn - alpha")

        began = time.time()
        second = subprocess.run([e2e.quirn_binary(), "beta.pdf"], env=s.env, cwd=elsewhere,
                                capture_output=True, text=True, timeout=30)
        took = time.time() - began
        if second.returncode != 0:
            e2e.fail("second launch exit code %d:\n%s" % (second.returncode, second.stdout))
        if took > 5:
            e2e.fail("second launch took %.1f s" % took)
        lines = second.stdout.splitlines()
        if len(lines) != 1 or "already running" not in lines[0] or "beta.pdf" not in lines[0]:
            e2e.fail("second launch did not say where the file went:\n" + second.stdout)

        s.wait_for_title("Quirn - beta")
        windows = s.xdotool("search", "--onlyvisible", "--name", "Quirn", check=False)
        if len(windows.stdout.split()) != 1:
            e2e.fail("more than one window: %s" % windows.stdout.split())
        if "Ignored" in s.output():
            e2e.fail("the running window refused the message:\n" + s.output())
        if s.quit() != 0:
            e2e.fail("exit code not 0:\n" + s.output())


def test_launches_at_once_both_start_and_one_serves():
    """Two launches at the same moment: each opens a window of its own, unless
    the other one already answers (then it hands its file over and ends), and
    exactly one window takes the files of a later launch."""
    with e2e.Session() as s:
        names = ["one", "two", "three"]
        for name in names:
            e2e.write_marked_pdf(s.path(name + ".pdf"), 1)
        outputs = [open(s.path(name + ".txt"), "w") for name in names[:2]]
        procs = [subprocess.Popen([e2e.quirn_binary(), name + ".pdf"], env=s.env, cwd=s.tmp,
                                  stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
                 for name, out in zip(names, outputs)]
        try:
            deadline = time.time() + 30
            windows = []
            ended = []
            while time.time() < deadline:
                ended = [p for p in procs if p.poll() is not None]
                found = s.xdotool("search", "--onlyvisible", "--name", "Quirn - ", check=False)
                windows = found.stdout.split()
                if len(windows) + len(ended) >= 2 and windows:
                    break
                time.sleep(0.2)
            for p, out in zip(procs, outputs):
                if p.poll() is None:
                    continue
                out.flush()
                with open(out.name) as f:
                    said = f.read()
                if p.returncode != 0 or "already running" not in said:
                    e2e.fail("a launch ended without handing its file over:\n" + said)
            if len(windows) != 2 - len(ended):
                e2e.fail("%d windows for %d launches that stayed" % (len(windows), 2 - len(ended)))
            time.sleep(1)

            third = subprocess.run([e2e.quirn_binary(), "three.pdf"], env=s.env, cwd=s.tmp,
                                   capture_output=True, text=True, timeout=30)
            if third.returncode != 0 or "already running" not in third.stdout:
                e2e.fail("the later launch was not taken:\n" + third.stdout)
            deadline = time.time() + 10
            titles = []
            while time.time() < deadline:
                titles = sorted(s.xdotool("getwindowname", w).stdout.strip() for w in windows)
                if "Quirn - three" in titles:
                    break
                time.sleep(0.2)
            if len([t for t in titles if t == "Quirn - three"]) != 1:
                e2e.fail("titles %s" % titles)
        finally:
            for p in procs:
                if p.poll() is None:
                    os.killpg(p.pid, 9)
                p.wait()
            for out in outputs:
                out.close()


if __name__ == "__main__":
    e2e.main([test_second_launch_hands_its_file_over,
              test_launches_at_once_both_start_and_one_serves])
