"""A virtual X server (Xvfb) with a window manager (openbox) for driving the
real Isletrix program as a user would: start it, find its windows, act with
xdotool, read true positions with xwininfo and look at screenshots.

Scripts exit with SKIP when a tool or Python module is missing.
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

SKIP = 77
TOOLS = ["Xvfb", "openbox", "xdotool", "xwininfo", "xprop", "import"]
TIMEOUT = 20.0

try:
    import numpy as np
    from PIL import Image
except ImportError as missing:
    print(f"SKIP: {missing}")
    sys.exit(SKIP)


class Failure(Exception):
    pass


def missing_tools():
    return [tool for tool in TOOLS if shutil.which(tool) is None]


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


class XSession:
    """One X server, window manager and program, and the means to act on them."""

    def __init__(self, program, out_dir, screen=(1024, 768)):
        self.program = program
        self.out_dir = out_dir
        self.screen_size = screen
        self.work = tempfile.mkdtemp(prefix="isletrix-e2e-")
        self.processes = []
        self.shot_number = 0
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
        width, height = self.screen_size
        self.start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
                    "-nolisten", "tcp"], pass_fds=(write_end,))
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise Failure("Xvfb did not start")
        self.env["DISPLAY"] = f":{number}"
        self.start(["openbox", "--sm-disable"])
        # The window manager is up once it owns the screen's selection.
        poll("openbox", lambda: "_NET_SUPPORTING_WM_CHECK" in self.x(["xprop", "-root"], check=False))

    def start_program(self, *args):
        return self.start([self.program, *args],
                          stderr=open(os.path.join(self.out_dir, "program.log"), "w"))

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
        """The window's inside: x, y, width, height on the screen."""
        info = self.x(["xwininfo", "-id", str(window)])
        get = lambda key: int(re.search(key + r":\s+(-?\d+)", info).group(1))
        return get("Absolute upper-left X"), get("Absolute upper-left Y"), get("Width"), get("Height")

    def settled_geometry(self, window=None, quiet=0.5):
        """The window's inside once it has stopped moving for `quiet` seconds."""
        window = window or self.main
        last = [self.geometry(window), time.monotonic()]

        def still():
            now = self.geometry(window)
            if now != last[0]:
                last[:] = [now, time.monotonic()]
            return now if time.monotonic() - last[1] >= quiet else None
        return poll("the window to settle", still)

    def frame_geometry(self, window):
        """The window with the window manager's frame around it."""
        x, y, w, h = self.geometry(window)
        out = self.x(["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"], check=False)
        extents = [int(n) for n in re.findall(r"\d+", out.split("=", 1)[-1])] if "=" in out else []
        left, right, top, bottom = extents if len(extents) == 4 else (0, 0, 0, 0)
        return x - left, y - top, w + left + right, h + top + bottom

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

    def dismiss_about(self):
        # Its only button, "All right", at the lower right; Escape and Enter
        # leave the box open.
        self.dismiss("^About Isletrix$", button_from_corner=(38, 14))
        return poll("main window", lambda: self.windows("^Isletrix"))[0]

    def click_tool_button(self, index, middle_y):
        """Clicks a tool button: 23 pixels wide each, left to right from the
        main window's left edge, on the bar whose middle is at `middle_y`."""
        left = self.geometry(self.main)[0]
        self.xdotool("mousemove", left + 23 * index + 12, middle_y, "click", 1)


def run_twice(session_of, out_dir):
    """Runs a session, and once more if it fails: a slow machine may miss a
    step once. Returns the exit status."""
    missing = missing_tools()
    if missing:
        print(f"SKIP: missing {', '.join(missing)}")
        return SKIP
    keep = out_dir is not None
    if keep:
        os.makedirs(out_dir, exist_ok=True)
    # Stop cleanly on ctest's timeout too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    for attempt in (1, 2):
        directory = out_dir if keep else tempfile.mkdtemp(prefix="isletrix-e2e-shots-")
        session = session_of(directory)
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


def main_with(doc, paths, session_of):
    """The scripts' command line: `paths` file paths (made absolute), then
    optionally a folder to keep the screenshots in. session_of(*paths,
    directory) makes a session. Returns the exit status."""
    if len(sys.argv) < 1 + paths:
        print(doc)
        return 2
    given = [os.path.abspath(a) for a in sys.argv[1:1 + paths]]
    out_dir = sys.argv[1 + paths] if len(sys.argv) > 1 + paths else None
    return run_twice(lambda directory: session_of(*given, directory), out_dir)
