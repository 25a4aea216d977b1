"""Drives the real quirn binary under Xvfb with real X input (xdotool) and
judges the files it writes with qpdf and poppler.

Each Session has its own X server, HOME and settings store, so tests can run
in parallel and never see the user's files. Only the standard library is
used; the X and PDF tools come from Debian packages installed by the setup.
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# Light theme and uninverted pages: pages are drawn white on screen, which is
# how find_pages recognises them.
DEFAULT_SETTINGS = {
    "comboBoxThemeSelect": "1",
    "radioButtonAffectsPDF": "False",
    "radioButtonPenDrawOnly": "False",
    "radioButtonUsePenAsDefault": "False",
    "radioButtonSaveOnExit": "False",
    "radioButtonNoInteractionWhileEditing": "True",
    "comboBoxDrawingMode": "0",
    "comboBoxAutosaveMode": "0",
}

SCREEN_W, SCREEN_H = 1280, 1024


def fail(message):
    raise AssertionError(message)


def run(cmd, check=True, **kwargs):
    result = subprocess.run(cmd, capture_output=True, text=True, **kwargs)
    if check and result.returncode != 0:
        fail("%s failed (%d): %s%s" % (" ".join(cmd), result.returncode, result.stdout,
                                      result.stderr))
    return result


# ---------------------------------------------------------------- PDF files

def write_pdf(path, pages=1, size=(595, 842), texts=None, boxes=None):
    """Writes a small valid PDF. texts maps a 0-based page number to a list of
    (x, y_from_top, string) drawn in Helvetica 12; boxes maps it to a list of
    (x, y_from_top, width, height) filled black."""
    texts = texts or {}
    boxes = boxes or {}
    objects = []

    def add(body):
        objects.append(body)
        return len(objects)

    catalog = add(None)
    pages_obj = add(None)
    font = add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    kids = []
    w, h = size
    for n in range(pages):
        ops = []
        for (x, y, s) in texts.get(n, []):
            esc = s.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")
            ops.append("BT /F1 12 Tf %g %g Td (%s) Tj ET" % (x, h - y, esc))
        for (x, y, bw, bh) in boxes.get(n, []):
            ops.append("0 g %g %g %g %g re f" % (x, h - y - bh, bw, bh))
        stream = "\n".join(ops).encode("latin-1")
        content = add(b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream")
        kids.append(add(("<< /Type /Page /Parent %d 0 R /MediaBox [0 0 %g %g] "
                         "/Resources << /Font << /F1 %d 0 R >> >> /Contents %d 0 R >>"
                         % (pages_obj, w, h, font, content)).encode()))
    objects[catalog - 1] = b"<< /Type /Catalog /Pages %d 0 R >>" % pages_obj
    objects[pages_obj - 1] = ("<< /Type /Pages /Count %d /Kids [%s] >>"
                              % (pages, " ".join("%d 0 R" % k for k in kids))).encode()
    write_objects(path, objects)


def write_objects(path, objects):
    """Writes a PDF of the given object bodies (bytes), numbered from 1;
    object 1 is the catalog."""
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objects) + 1, xref)
    with open(path, "wb") as f:
        f.write(out)


def page_marker(n):
    """The black square that write_marked_pdf puts on page n (0-based) as
    (x, y_from_top, width, height): each page has its own distance from the
    left edge, so a screenshot tells which page a view shows."""
    return (60 + 95 * n, 120, 50, 50)


MARKED_PAGES_MAX = 6


def write_marked_pdf(path, pages, size=(595, 842), texts=None):
    if pages > MARKED_PAGES_MAX:
        fail("at most %d marked pages" % MARKED_PAGES_MAX)
    write_pdf(path, pages, size, texts, boxes={n: [page_marker(n)] for n in range(pages)})


def marked_page_shown(img, area, pages, page_width=595):
    """The page of a marked PDF whose marker is in the top part of area (a
    page's white area on screen, its full width visible), or None."""
    x0, y0, x1, y1 = area
    scale = (x1 - x0) / page_width
    best, best_count = None, 0
    for n in range(pages):
        mx, my, mw, mh = page_marker(n)
        band = (x0 + (mx + 5) * scale, y0, x0 + (mx + mw - 5) * scale,
                min(y1, y0 + (my + mh + 60) * scale))
        count = img.count(band, is_dark)
        if count > best_count:
            best, best_count = n, count
    return best if best_count > 100 else None


def qpdf_check(path):
    result = run(["qpdf", "--check", path], check=False)
    # Exit 3 means warnings only; anything else that is not 0 is an error.
    if result.returncode not in (0, 3):
        fail("qpdf --check %s: %s%s" % (path, result.stdout, result.stderr))
    return result.stdout


def qpdf_json(path):
    return json.loads(run(["qpdf", "--json=2", path]).stdout)


def page_count(path):
    for line in run(["pdfinfo", path]).stdout.splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    fail("pdfinfo gave no page count for " + path)


def annotations(path):
    """Annotations per page, as lists of plain dicts of their entries, in page
    order. Indirect references appear as "N 0 R" strings; each dict also has
    the key "objnum"."""
    doc = qpdf_json(path)
    objs = doc["qpdf"][1]
    result = []
    for page in doc["pages"]:
        page_obj = objs["obj:" + page["object"]]["value"]
        annots = page_obj.get("/Annots", [])
        if isinstance(annots, str):  # an indirect array
            annots = objs["obj:" + annots]["value"]
        entries = []
        for ref in annots:
            value = objs["obj:" + ref]["value"] if isinstance(ref, str) else ref
            item = dict(value)
            item["objnum"] = int(ref.split()[0]) if isinstance(ref, str) else None
            entries.append(item)
        result.append(entries)
    return result


def pdfjs_pages(path):
    """What pdf.js reads of each page: its annotations (subtype, rect, quads as
    lists of [x, y] in PDF space) and text items (str, x, y, width)."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pdfjs_annotations.js")
    return json.loads(run(["node", script, path]).stdout)


def pdf_string(value):
    """The text of a string from qpdf's JSON ("u:text" or "b:hex")."""
    if value is None:
        return None
    if value.startswith("u:"):
        return value[2:]
    if value.startswith("b:"):
        raw = bytes.fromhex(value[2:])
        if raw.startswith(b"\xfe\xff"):
            return raw[2:].decode("utf-16-be")
        return raw.decode("latin-1")
    return value


class Image:
    """An RGB image read from a binary PPM."""

    def __init__(self, data):
        parts = []
        pos = 0
        while len(parts) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            if data[pos:pos + 1] == b"#":
                pos = data.index(b"\n", pos)
                continue
            end = pos
            while not data[end:end + 1].isspace():
                end += 1
            parts.append(data[pos:end])
            pos = end
        if parts[0] != b"P6" or parts[3] != b"255":
            fail("not an 8-bit binary PPM")
        self.width, self.height = int(parts[1]), int(parts[2])
        self.pixels = data[pos + 1:]

    def at(self, x, y):
        i = (int(y) * self.width + int(x)) * 3
        return tuple(self.pixels[i:i + 3])

    def count(self, rect, predicate):
        x0, y0, x1, y1 = (int(round(v)) for v in rect)
        n = 0
        for y in range(max(0, y0), min(self.height, y1)):
            for x in range(max(0, x0), min(self.width, x1)):
                if predicate(self.at(x, y)):
                    n += 1
        return n


def page_areas(img, min_width=150, min_height=100, edge_run=20):
    """Rectangles (x0, y0, x1, y1) of the pages on screen, top to bottom. A
    row's page reaches from its first to its last run of edge_run white
    pixels, so marks on the page and the tool box over it do not cut it;
    views are told apart by the frames and scroll bars between them."""
    def white(row, x):
        return min(row[3 * x:3 * x + 3]) >= 254

    spans = []
    for y in range(img.height):
        row = img.pixels[y * img.width * 3:(y + 1) * img.width * 3]
        left = right = None
        x = 0
        while x + edge_run <= img.width and left is None:
            if all(white(row, x + i) for i in range(edge_run)):
                left = x
            x += 1
        x = img.width
        while x - edge_run >= 0 and left is not None and right is None:
            if all(white(row, x - 1 - i) for i in range(edge_run)):
                right = x
            x -= 1
        spans.append((left, right) if left is not None and right - left >= min_width else None)
    return group_spans(spans, min_height)


def group_spans(spans, min_height):
    """Rectangles (x0, y0, x1, y1) of consecutive rows whose light run (one
    (left, right) span per row, None for none) keeps its left or its right
    edge; text on a page shortens some runs, never both ends."""
    areas = []
    y = 0
    while y < len(spans):
        if spans[y] is None:
            y += 1
            continue
        x0, x1 = spans[y]
        top = y
        while y < len(spans) and spans[y] is not None and (
                abs(spans[y][0] - x0) <= 2 or abs(spans[y][1] - x1) <= 2):
            y += 1
        if y - top >= min_height:
            areas.append((x0, top, x1, y))
    return areas


def is_dark(rgb):
    return sum(rgb) < 3 * 110


def is_white(rgb):
    return min(rgb) >= 250


def is_blueish(rgb):
    return rgb[2] > 150 and rgb[0] < 120


def render_page(path, page=1, dpi=72):
    """Renders one page with poppler; one pixel per point at 72 dpi."""
    with tempfile.TemporaryDirectory() as tmp:
        run(["pdftoppm", "-f", str(page), "-l", str(page), "-r", str(dpi), path,
             os.path.join(tmp, "p")])
        name = [n for n in os.listdir(tmp) if n.endswith(".ppm")][0]
        with open(os.path.join(tmp, name), "rb") as f:
            return Image(f.read())


# ---------------------------------------------------------------- sessions

def quirn_binary():
    if len(sys.argv) > 1 and os.path.exists(sys.argv[1]):
        return os.path.abspath(sys.argv[1])
    return os.environ.get("QUIRN_BINARY", "quirn")


class Session:
    """One X server, one temporary HOME, one quirn process."""

    def __init__(self, settings=None, settings_file=True, language=None):
        """settings_file False starts as a new user does: no settings at all.
        language: a dict of locale variables (LANGUAGE, LC_ALL) for a test of
        the translated window; by default English, whatever the caller's locale,
        since the tests compare English texts."""
        self.language = language or {"LC_ALL": "C.UTF-8", "LANGUAGE": "en"}
        self.tmp = tempfile.mkdtemp(prefix="quirn-e2e-")
        self.home = os.path.join(self.tmp, "home")
        os.makedirs(os.path.join(self.home, ".config", "Pelk"))
        self.settings_path = os.path.join(self.home, ".config", "Pelk", "Quirn.conf")
        values = dict(DEFAULT_SETTINGS)
        values.update(settings or {})
        if settings_file:
            with open(self.settings_path, "w") as f:
                f.write("[General]\n")
                for key, value in values.items():
                    f.write("%s=%s\n" % (key, value))
        self.xvfb = None
        self.proc = None
        self.window = None
        self.stdout_path = os.path.join(self.tmp, "stdout.txt")
        self._start_x()

    def path(self, name):
        return os.path.join(self.tmp, name)

    def _start_x(self):
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
             "%dx%dx24" % (SCREEN_W, SCREEN_H), "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        deadline = time.time() + 20
        while not number.endswith(b"\n") and time.time() < deadline:
            chunk = os.read(read_fd, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_fd)
        if not number.strip():
            fail("Xvfb did not start")
        self.display = ":" + number.decode().strip()
        self.env = dict(os.environ)
        for key in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "SESSION_MANAGER",
                    "LANGUAGE", "LANG", "LC_MESSAGES", "LC_ALL"):
            self.env.pop(key, None)
        runtime = os.path.join(self.tmp, "runtime")
        os.makedirs(runtime, mode=0o700)
        self.env.update({
            "DISPLAY": self.display, "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_RUNTIME_DIR": runtime, "NO_AT_BRIDGE": "1",
        })
        self.env.update(self.language)


    def start(self, *args, timeout=30):
        self._stdout = open(self.stdout_path, "w")
        self.proc = subprocess.Popen([quirn_binary(), *args], env=self.env, cwd=self.tmp,
                                     stdout=self._stdout, stderr=subprocess.STDOUT,
                                     start_new_session=True)
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.proc.poll() is not None:
                fail("quirn ended at start:\n" + self.output())
            found = self.xdotool("search", "--onlyvisible", "--name", "Quirn", check=False)
            ids = found.stdout.split()
            if ids:
                self.window = ids[0]
                break
            time.sleep(0.1)
        else:
            fail("no quirn window within %d s:\n%s" % (timeout, self.output()))
        # No window manager: place and size the window ourselves.
        self.xdotool("windowmove", self.window, "0", "0")
        self.xdotool("windowsize", self.window, str(SCREEN_W), str(SCREEN_H))
        self.xdotool("windowfocus", "--sync", self.window, check=False)
        time.sleep(1.5)
        return self

    def xdotool(self, *args, check=True):
        return run(["xdotool", *args], check=check, env=self.env)

    def title(self):
        return self.xdotool("getwindowname", self.window).stdout.strip()

    def wait_for_title(self, wanted, timeout=10):
        """Waits until the window's title is `wanted`; fails with the last one."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.title() == wanted:
                return
            time.sleep(0.2)
        fail("window title %r, not %r\n%s" % (self.title(), wanted, self.output()))

    def output(self):
        try:
            with open(self.stdout_path) as f:
                return f.read()
        except OSError:
            return ""

    # -- input

    def key(self, *keys, pause=0.3):
        for k in keys:
            self.xdotool("key", "--clearmodifiers", k)
            time.sleep(pause)

    def type(self, text, pause=0.3):
        self.xdotool("type", "--delay", "30", text)
        time.sleep(pause)

    def refocus(self):
        """Without a window manager the keyboard focus does not return to the
        main window when a dialog closes."""
        time.sleep(0.5)
        self.xdotool("windowfocus", "--sync", self.window, check=False)

    def goto_page(self, number):
        """Page > Goto (Ctrl+G) with a page number counted from 1."""
        self.key("ctrl+g")
        time.sleep(0.5)
        self.key("ctrl+a")
        self.type(str(number))
        self.key("Return")
        self.refocus()

    def move(self, x, y):
        self.xdotool("mousemove", str(int(x)), str(int(y)))

    def click(self, x, y, button=1, pause=0.3):
        self.move(x, y)
        time.sleep(0.05)
        self.xdotool("click", str(button))
        time.sleep(pause)

    def drag(self, points, button=1, steps=8, pause=0.5, modifiers=None):
        """Presses at the first point, moves through the others in small steps
        and releases at the last."""
        if modifiers:
            self.xdotool("keydown", modifiers)
        self.move(*points[0])
        time.sleep(0.05)
        self.xdotool("mousedown", str(button))
        time.sleep(0.05)
        for (ax, ay), (bx, by) in zip(points, points[1:]):
            for i in range(1, steps + 1):
                self.move(ax + (bx - ax) * i / steps, ay + (by - ay) * i / steps)
                time.sleep(0.01)
        time.sleep(0.05)
        self.xdotool("mouseup", str(button))
        if modifiers:
            self.xdotool("keyup", modifiers)
        time.sleep(pause)

    # -- screen

    def screenshot(self):
        ppm = subprocess.run(["import", "-display", self.display, "-window", "root", "-depth", "8", "ppm:-"],
                             capture_output=True, env=self.env).stdout
        return Image(ppm)

    def save_screenshot(self, name):
        subprocess.run(["import", "-display", self.display, "-window", "root", name],
                       capture_output=True, env=self.env)

    def find_pages(self, min_width=150, min_height=100, wait=10):
        """Rectangles (x0, y0, x1, y1) of the white page areas on screen, top
        to bottom. A page is a block of rows that share one long white run.
        Waits up to `wait` seconds for a page to be painted."""
        deadline = time.time() + wait
        while True:
            pages = self._pages_in(self.screenshot(), min_width, min_height)
            if pages or time.time() > deadline:
                return pages
            time.sleep(0.3)

    @staticmethod
    def _pages_in(img, min_width, min_height):
        spans = []
        for y in range(img.height):
            best = None
            x = 0
            row = img.pixels[y * img.width * 3:(y + 1) * img.width * 3]
            while x < img.width:
                # The light theme's background is 250 grey; pages are 255.
                if min(row[3 * x:3 * x + 3]) >= 254:
                    start = x
                    while x < img.width and min(row[3 * x:3 * x + 3]) >= 254:
                        x += 1
                    if x - start >= min_width and (best is None or x - start > best[1] - best[0]):
                        best = (start, x)
                else:
                    x += 1
            spans.append(best)
        return group_spans(spans, min_height)

    def wait_for_screen(self, predicate, what, timeout=10):
        """Waits until predicate(image, areas) holds, areas being the
        page areas on screen; returns the areas."""
        deadline = time.time() + timeout
        while True:
            img = self.screenshot()
            areas = page_areas(img)
            if predicate(img, areas):
                return areas
            if time.time() > deadline:
                self.save_screenshot(self.path("screen.png"))
                fail("%s; pages on screen: %s" % (what, areas))
            time.sleep(0.3)

    def page_mapper(self, page_size=(595, 842), index=0):
        """A function from page points to screen pixels for the index-th page
        seen on screen (its full width must be visible)."""
        pages = self.find_pages()
        if len(pages) <= index:
            self.save_screenshot(self.path("no-page.png"))
            fail("page %d not found on screen (found %s)" % (index, pages))
        x0, y0, x1, _ = pages[index]
        scale = (x1 - x0) / page_size[0]
        return lambda px, py: (x0 + px * scale, y0 + py * scale)

    # -- end

    def quit(self, timeout=30):
        """Ctrl+Q, then waits for the process; returns its exit code."""
        self.key("ctrl+q")
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            fail("quirn did not quit within %d s:\n%s" % (timeout, self.output()))

    def close(self):
        for proc in (self.proc, self.xvfb):
            if proc and proc.poll() is None:
                try:
                    os.killpg(proc.pid, signal.SIGKILL) if proc is self.proc else proc.kill()
                except OSError:
                    pass
                proc.wait()
        if getattr(self, "_stdout", None):
            self._stdout.close()
        if os.environ.get("QUIRN_E2E_KEEP"):
            print("kept", self.tmp)
        else:
            shutil.rmtree(self.tmp, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if exc[0] is not None:
            print("--- quirn output ---\n" + self.output())
            self.save_screenshot(os.path.join(tempfile.gettempdir(), "quirn-e2e-failure.png"))
            print("screenshot at", os.path.join(tempfile.gettempdir(), "quirn-e2e-failure.png"))
        self.close()
        return False


def main(tests):
    """Runs the given test functions; prints one line each and a summary."""
    failed = 0
    for test in tests:
        try:
            test()
            print("PASS", test.__name__)
        except Exception as e:  # noqa: BLE001 - every failure is reported
            failed += 1
            print("FAIL", test.__name__ + ":", e)
    print("%d passed, %d failed" % (len(tests) - failed, failed))
    sys.exit(1 if failed else 0)
