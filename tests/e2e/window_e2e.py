#!/usr/bin/python3
"""Drives the real Isletrix program in a virtual X server, as a user would.

Starts Xvfb and openbox, opens samples/neck.bmp (two cells joined by a neck)
from the command line, dismisses the About box, draws a line across the neck,
takes it back (when the program has Undo), zooms in, draws across the neck
again, counts, saves, and checks what the screen shows and what was saved
against pictures drawn here from the sample.

  window_e2e.py PROGRAM SAMPLE [OUTPUT_DIR]

Exit status 77 when Xvfb, openbox, xdotool, xwininfo, xprop, import or the Python
modules are missing (the test is then skipped). Screenshots of every step go
to OUTPUT_DIR (default: a folder removed at the end).
"""

import ctypes
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from collections import deque

SKIP = 77
TOOLS = ["Xvfb", "openbox", "xdotool", "xwininfo", "xprop", "import"]

try:
    import numpy as np
    from PIL import Image
except ImportError as missing:
    print(f"SKIP: {missing}")
    sys.exit(SKIP)

# Sample colours (RGB) and where the neck is: columns 80..100, narrowest at 90.
BLACK = (0, 0, 0)
WHITE = (255, 255, 255)
BACKGROUND = (30, 90, 60)
FIRST_LINE_X = 90
SECOND_LINE_X = 88
LINE_TOP, LINE_END = 30, 70  # the end pixel itself is not drawn
ZOOM = 2
TIMEOUT = 20.0


class Failure(Exception):
    pass


def die_with_parent():
    # A child outlives a killed driver otherwise.
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def poll(what, check, timeout=TIMEOUT, interval=0.1):
    end = time.monotonic() + timeout
    while True:
        result = check()
        if result:
            return result
        if time.monotonic() > end:
            raise Failure(f"timed out waiting for {what}")
        time.sleep(interval)


class Session:
    """One X server, window manager and program, and the steps on them."""

    def __init__(self, program, sample, out_dir):
        self.program = program
        self.out_dir = out_dir
        self.work = tempfile.mkdtemp(prefix="isletrix-e2e-")
        self.processes = []
        self.shot_number = 0
        self.picture = os.path.join(self.work, "neck.bmp")
        shutil.copyfile(sample, self.picture)
        self.sample = np.array(Image.open(sample).convert("RGB"))
        self.height, self.width = self.sample.shape[:2]
        runtime = os.path.join(self.work, "runtime")
        os.mkdir(runtime, 0o700)
        self.env = {k: v for k, v in os.environ.items() if not k.startswith(("WAYLAND", "QT_", "XDG_"))}
        self.env.update(QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=runtime, HOME=self.work,
                        XDG_CONFIG_HOME=os.path.join(self.work, "config"))

    # --- processes -------------------------------------------------------

    def start(self, args, **kwargs):
        process = subprocess.Popen(args, env=self.env, cwd=self.work, preexec_fn=die_with_parent,
                                   stdout=kwargs.pop("stdout", subprocess.DEVNULL),
                                   stderr=kwargs.pop("stderr", subprocess.DEVNULL), **kwargs)
        self.processes.append(process)
        return process

    def start_display(self):
        read_end, write_end = os.pipe()
        # -displayfd: the server picks a free display and writes its number.
        self.start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                   pass_fds=(write_end,))
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise Failure("Xvfb did not start")
        self.env["DISPLAY"] = f":{number}"
        self.start(["openbox", "--sm-disable"])
        # The window manager is up once it owns the screen's selection.
        poll("openbox", lambda: "_NET_SUPPORTING_WM_CHECK" in self.x(["xprop", "-root"], check=False))

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
        for process in reversed(self.processes):
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        shutil.rmtree(self.work, ignore_errors=True)

    def x(self, args, check=True):
        result = subprocess.run(args, env=self.env, capture_output=True, text=True, timeout=30)
        if check and result.returncode != 0:
            raise Failure(f"{' '.join(args)}: {result.stderr.strip()}")
        return result.stdout

    def xdotool(self, *args):
        return self.x(["xdotool", *map(str, args)])

    def windows(self, name):
        out = self.x(["xdotool", "search", "--onlyvisible", "--name", name], check=False)
        return [int(w) for w in out.split()]

    def title(self, window):
        return self.x(["xdotool", "getwindowname", str(window)], check=False).strip()

    def geometry(self, window):
        info = self.x(["xwininfo", "-id", str(window)])
        get = lambda key: int(re.search(key + r":\s+(-?\d+)", info).group(1))
        return get("Absolute upper-left X"), get("Absolute upper-left Y"), get("Width"), get("Height")

    # --- the screen ------------------------------------------------------

    def screenshot(self, name=None):
        png = subprocess.run(["import", "-window", "root", "png:-"], env=self.env, capture_output=True,
                             timeout=30).stdout
        path = os.path.join(self.work, "shot.png")
        with open(path, "wb") as f:
            f.write(png)
        image = Image.open(path).convert("RGB")
        if name:
            self.shot_number += 1
            image.save(os.path.join(self.out_dir, f"{self.shot_number:02d}-{name}.png"))
        return np.array(image)

    @staticmethod
    def find(screen, expected):
        """Top-left corners where `expected` shows exactly on the screen."""
        h, w = expected.shape[:2]
        H, W = screen.shape[:2]
        if h > H or w > W:
            return []
        # Narrow down by the four corners, then compare whole.
        hits = np.ones((H - h + 1, W - w + 1), bool)
        for y, x in ((0, 0), (0, w - 1), (h - 1, 0), (h - 1, w - 1), (h // 2, w // 2)):
            hits &= (screen[y:y + H - h + 1, x:x + W - w + 1] == expected[y, x]).all(axis=2)
        return [(int(x), int(y)) for y, x in zip(*np.nonzero(hits))
                if (screen[y:y + h, x:x + w] == expected).all()]

    def wait_shown(self, what, expected, at=None, name=None):
        """Polls until the screen shows `expected` (at `at` when given)."""
        def shown():
            screen = self.screenshot()
            places = self.find(screen, expected)
            if at is not None:
                places = [p for p in places if p == at]
            return places[0] if len(places) == 1 else None
        place = poll(what, shown)
        self.screenshot(name)
        return place

    # --- pictures drawn here ----------------------------------------------

    def framed(self):
        picture = self.sample.copy()
        picture[0, :] = picture[-1, :] = picture[:, 0] = picture[:, -1] = BLACK
        return picture

    @staticmethod
    def with_line(picture, x):
        picture = picture.copy()
        picture[LINE_TOP:LINE_END, x] = BLACK
        return picture

    @staticmethod
    def zoomed(picture):
        return picture.repeat(ZOOM, axis=0).repeat(ZOOM, axis=1)

    @staticmethod
    def cells(picture):
        """4-connected white regions: a label picture and their number."""
        white = (picture == WHITE).all(axis=2)
        labels = np.zeros(white.shape, int)
        count = 0
        for start in zip(*np.nonzero(white)):
            if labels[start]:
                continue
            count += 1
            labels[start] = count
            queue = deque([start])
            while queue:
                y, x = queue.popleft()
                for ny, nx in ((y - 1, x), (y + 1, x), (y, x - 1), (y, x + 1)):
                    if 0 <= ny < white.shape[0] and 0 <= nx < white.shape[1] and white[ny, nx] \
                            and not labels[ny, nx]:
                        labels[ny, nx] = count
                        queue.append((ny, nx))
        return labels, count

    def check_coloured(self, shown, lines_picture, what):
        """The count's colouring of `lines_picture`: lines and background
        as they were, each cell in one colour of its own."""
        labels, count = self.cells(lines_picture)
        kept = labels == 0
        if not (shown[kept] == lines_picture[kept]).all():
            raise Failure(f"{what}: lines or background changed")
        colours = set()
        for cell in range(1, count + 1):
            pixels = np.unique(shown[labels == cell], axis=0)
            if len(pixels) != 1:
                raise Failure(f"{what}: cell {cell} has {len(pixels)} colours")
            colour = tuple(int(c) for c in pixels[0])
            if colour in (WHITE, BLACK, BACKGROUND) or colour in colours:
                raise Failure(f"{what}: cell {cell} coloured {colour}")
            colours.add(colour)
        all_colours = len(np.unique(shown.reshape(-1, 3), axis=0))
        if all_colours != count + 2:
            raise Failure(f"{what}: {all_colours} colours for {count} cells")
        return count

    # --- acting -----------------------------------------------------------

    def dismiss(self, name, key=None, button_from_corner=None):
        """Closes a box with a key, or by clicking its button at a distance
        from the box's lower right corner."""
        window = poll(f"window {name}", lambda: self.windows(name))[0]
        self.xdotool("windowactivate", "--sync", window)
        if key:
            self.xdotool("key", key)
        else:
            x, y, w, h = self.geometry(window)
            self.xdotool("mousemove", x + w - button_from_corner[0], y + h - button_from_corner[1], "click", 1)
        poll(f"{name} to close", lambda: not self.windows(name))

    def expect_readout(self, screen_point, pixel, colour):
        x, y = screen_point
        self.xdotool("mousemove", x, y)
        wanted = "Isletrix Position: %d;%d  Color: 0x%X" % (pixel[0], pixel[1],
                                                          colour[2] << 16 | colour[1] << 8 | colour[0])
        poll(f"readout {wanted!r}", lambda: self.title(self.main) == wanted)

    def stroke(self, origin, zoom, x):
        """Drags down column x from LINE_TOP to LINE_END in picture pixels."""
        at = lambda py: (origin[0] + x * zoom + zoom // 2, origin[1] + py * zoom + zoom // 2)
        self.expect_readout(at(LINE_TOP), (x, LINE_TOP), tuple(self.current[LINE_TOP, x]))
        args = ["mousedown", 1]
        for py in range(LINE_TOP + 5, LINE_END + 1, 5):
            args += ["sleep", 0.03, "mousemove", *at(py)]
        args += ["sleep", 0.05, "mouseup", 1]
        self.xdotool(*args)

    def click_tool_button(self, index, origin):
        # Tool buttons are 23 pixels wide, left to right from the window's
        # left edge, on the bar just above the picture.
        left = self.geometry(self.main)[0]
        self.xdotool("mousemove", left + 23 * index + 12, origin[1] - 14, "click", 1)

    def run(self):
        self.start_display()
        self.app = self.start([self.program, self.picture], stderr=open(os.path.join(self.out_dir, "program.log"), "w"))
        # Its only button, "All right", at the lower right; Escape and Enter
        # leave the box open.
        self.dismiss("^About Isletrix$", button_from_corner=(38, 14))
        self.main = poll("main window", lambda: self.windows("^Isletrix"))[0]

        # Opened: the sample with its black frame, at 1:1.
        self.current = self.framed()
        origin = self.wait_shown("the opened picture", self.current, name="opened")
        self.stroke(origin, 1, FIRST_LINE_X)
        drawn = self.with_line(self.current, FIRST_LINE_X)
        self.wait_shown("the first line", drawn, at=origin, name="first-line")

        # Undo is the Edit menu's "Undo1" on Ctrl+Z; its name is in the
        # program as UTF-8 (from the form) or UTF-16 (from the code).
        with open(self.program, "rb") as binary:
            content = binary.read()
        has_undo = b"Undo1" in content or "Undo1".encode("utf-16-le") in content
        if has_undo:
            self.xdotool("key", "ctrl+z")
            self.wait_shown("the undone line", self.current, at=origin, name="undone")
        else:
            print("NOTE: the program has no Undo command; the undo step is skipped")
            self.current = drawn

        # Room for the zoomed picture, then zoom in: the view's middle is
        # kept, and the whole picture fits, so it stays at the same place.
        self.xdotool("windowsize", self.main, 640, 480)
        poll("the window to grow", lambda: self.geometry(self.main)[2:] == (640, 480))
        origin = self.wait_shown("the resized window", self.current, name="resized")
        self.xdotool("key", "ctrl+plus")
        self.wait_shown("the zoomed picture", self.zoomed(self.current), at=origin, name="zoomed")

        self.stroke(origin, ZOOM, SECOND_LINE_X)
        self.current = self.with_line(self.current, SECOND_LINE_X)
        self.wait_shown("the zoomed line", self.zoomed(self.current), at=origin, name="zoomed-line")

        # Search: the result box, then the colours on the screen.
        self.click_tool_button(0, origin)
        poll("the result box", lambda: self.windows("^Information$"))
        self.screenshot("result-box")
        self.dismiss("^Information$", "Return")
        screen = self.screenshot("counted")
        h, w = self.height * ZOOM, self.width * ZOOM
        shown = screen[origin[1]:origin[1] + h:ZOOM, origin[0]:origin[0] + w:ZOOM]
        if not (self.zoomed(shown) == screen[origin[1]:origin[1] + h, origin[0]:origin[0] + w]).all():
            raise Failure("the counted picture is not drawn in sharp squares")
        cells = self.check_coloured(shown, self.current, "screen")
        expected_cells = 2 if has_undo else 3
        if cells != expected_cells:
            raise Failure(f"{cells} cells, expected {expected_cells}")

        # Save: the dialog, a typed name, and the file as shown.
        saved = os.path.join(self.work, "counted.bmp")
        self.click_tool_button(2, origin)
        dialog = poll("the save dialog", lambda: self.windows("^Save$"))[0]
        self.xdotool("windowactivate", "--sync", dialog)
        self.screenshot("save-dialog")
        self.xdotool("type", "--delay", 20, saved)
        self.xdotool("key", "Return")
        poll("the saved file", lambda: os.path.exists(saved) and os.path.getsize(saved) > 0)
        poll("the save dialog to close", lambda: not self.windows("^Save$"))
        file_picture = np.array(Image.open(saved).convert("RGB"))
        if not (file_picture == shown).all():
            raise Failure("the saved picture differs from the one shown")
        self.check_coloured(file_picture, self.current, "saved file")
        if self.app.poll() is not None:
            raise Failure(f"the program ended with {self.app.returncode}")
        print(f"PASS: {cells} cells shown and saved; undo {'checked' if has_undo else 'skipped'}")


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if missing:
        print(f"SKIP: missing {', '.join(missing)}")
        return SKIP
    program, sample = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    out_dir = sys.argv[3] if len(sys.argv) > 3 else None
    keep = out_dir is not None
    if keep:
        os.makedirs(out_dir, exist_ok=True)
    # Stop cleanly on ctest's timeout too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    # One retry: a slow machine may miss a step once.
    for attempt in (1, 2):
        directory = out_dir if keep else tempfile.mkdtemp(prefix="isletrix-e2e-shots-")
        session = Session(program, sample, directory)
        try:
            session.run()
            return 0
        except Failure as failure:
            print(f"attempt {attempt} failed: {failure} (screenshots in {directory})")
        finally:
            session.stop()
            if not keep:
                shutil.rmtree(directory, ignore_errors=True)
    return 1


if __name__ == "__main__":
    sys.exit(main())
