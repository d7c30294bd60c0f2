#!/usr/bin/python3
"""The real Isletrix window counts a micrograph bigger than the plain count's
800 x 600 under a threshold, as isletrix-count counts it, and shows the
result box only once the painting is done.

Writes a 1349 x 1030 grey micrograph of round nuclei (grey as RGB, a BMP of
4 MB, read off the interface thread), opens it from the command line,
dismisses the About box, turns the threshold on from the tool bar, and
counts. When the result box appears the screen is taken: the picture shown
behind it, with the status bar, must be what shows after the box is closed
(painted, no cell left white), and the picture saved afterwards must hold
as many cells as isletrix-count finds in the file.

  big_search_e2e.py PROGRAM ISLETRIX_COUNT [OUTPUT_DIR]

Exit status 77 when Xvfb, openbox, xdotool, xwininfo, xprop, import or the
Python modules are missing (the test is then skipped).
"""

import os
import subprocess
import sys
import time

from x_session import Failure, Image, XSession, main_with, np, poll

SCREEN = (1600, 1000)
WIDTH, HEIGHT = 1349, 1030
# The tool bar's buttons, 23 pixels apart, below the menu bar.
SEARCH, SAVE, THRESHOLD = 0, 2, 4
TOOL_BAR_MIDDLE = 33
# Below the tool bar: the picture, the panels beside it and the status bar.
BELOW_TOOL_BAR = 50


def micrograph(path, nuclei=46):
    """Round nuclei of radius 10 to 18 with soft edges, none touching, on a
    dark, noisy, gently graded ground."""
    rng = np.random.default_rng(11)
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH]
    samples = 15 + 20 * x / WIDTH + rng.normal(0, 3, (HEIGHT, WIDTH))
    centres = []
    while len(centres) < nuclei:
        cx, cy = rng.uniform(30, WIDTH - 30), rng.uniform(30, HEIGHT - 30)
        if all((cx - a) ** 2 + (cy - b) ** 2 > 60 ** 2 for a, b in centres):
            centres.append((cx, cy))
    for cx, cy in centres:
        radius = rng.uniform(10, 18)
        d = np.hypot(x - cx, y - cy)
        samples += np.clip((radius - d) / 1.5 + 0.5, 0, 1) * rng.uniform(100, 200)
    grey = np.clip(samples, 0, 255).astype(np.uint8)
    Image.fromarray(np.stack([grey] * 3, axis=2)).save(path, format="BMP")


def coloured(pixels):
    """Pixels neither grey, black nor white: a counted cell's colour."""
    return ~((pixels[..., 0] == pixels[..., 1]) & (pixels[..., 1] == pixels[..., 2]))


class Session(XSession):
    def __init__(self, program, counter, out_dir):
        super().__init__(program, out_dir, SCREEN)
        self.picture = os.path.join(self.work, "nuclei.bmp")
        micrograph(self.picture)
        printed = subprocess.run([counter, "--threshold", "auto", self.picture], capture_output=True, text=True,
                                 check=True).stdout.strip().splitlines()[-1]
        self.expected = int(printed.rsplit(" ", 1)[1])

    def tool_button(self, index):
        self.click_tool_button(index, self.geometry(self.main)[1] + TOOL_BAR_MIDDLE)

    def settled_screen(self, what, quiet=1.0):
        """The screen once it has not changed for `quiet` seconds."""
        last = [self.screenshot(), time.monotonic()]

        def still():
            now = self.screenshot()
            if not (now == last[0]).all():
                last[:] = [now, time.monotonic()]
            return time.monotonic() - last[1] >= quiet
        poll(what, still, timeout=60)
        return last[0]

    def run(self):
        self.start_display()
        self.app = self.start_program(self.picture)
        self.main = self.dismiss_about()
        self.settled_geometry()
        self.tool_button(THRESHOLD)
        preview = self.settled_screen("the threshold's preview")
        Image.fromarray(preview).save(os.path.join(self.out_dir, "01-preview.png"))

        self.tool_button(SEARCH)
        box = poll("the result box", lambda: self.windows("^Information$"), interval=0.02)[0]
        at_box = self.screenshot("result-box")
        bx, by, bw, bh = self.frame_geometry(box)
        self.dismiss("^Information$", "Return")
        after = self.settled_screen("the counted picture")
        Image.fromarray(after).save(os.path.join(self.out_dir, "02-counted.png"))

        # The window below its tool bar, the box left out: the picture, the
        # left-out grey and the status bar stood as they are now.
        x, y, w, h = self.geometry(self.main)
        region = np.zeros(at_box.shape[:2], bool)
        region[y + BELOW_TOOL_BAR:y + h, x:x + w] = True
        region[max(by, 0):by + bh, max(bx, 0):bx + bw] = False
        changed = (at_box != after).any(axis=2) & region
        if changed.any():
            ys, xs = np.nonzero(changed)
            raise Failure(f"{changed.sum()} pixels changed after the result box closed, "
                          f"within x {xs.min()}-{xs.max()}, y {ys.min()}-{ys.max()}")
        # The picture: left of the panels, where the columns are mostly the
        # black around the cells; above the scroll bar and status bar.
        top, bottom = y + BELOW_TOOL_BAR, y + h - 40
        # (The panels may be wider after the count: the Cells panel shows.)
        black = ((preview[top:bottom] == 0).all(axis=2).mean(axis=0) > 0.5) \
            & ((after[top:bottom] == 0).all(axis=2).mean(axis=0) > 0.5)
        right = x + 3
        while right < x + w and black[right]:
            right += 1
        picture = np.zeros_like(region)
        picture[top:bottom, x + 3:right] = True
        picture &= region
        white = lambda pixels: (pixels == 255).all(axis=2)
        if not (white(preview) & picture).any() or (coloured(preview) & picture).any():
            raise Failure("the preview does not show white cells on black")
        if not (coloured(at_box) & picture).any() or (white(at_box) & picture).any():
            raise Failure("cells still white, or none painted, when the result box appeared")

        # Saved: every cell in a colour of its own, as many as isletrix-count finds.
        saved = os.path.join(self.work, "counted.bmp")
        self.tool_button(SAVE)
        dialog = poll("the save dialog", lambda: self.windows("^Save$"))[0]
        self.xdotool("windowactivate", "--sync", dialog)
        # Over the name the dialog proposes.
        self.xdotool("key", "ctrl+a")
        self.xdotool("type", "--delay", 20, saved)
        self.xdotool("key", "Return")
        poll("the saved file", lambda: os.path.exists(saved) and os.path.getsize(saved) > 0)
        poll("the save dialog to close", lambda: not self.windows("^Save$"))
        pixels = np.array(Image.open(saved).convert("RGB")).reshape(-1, 3)
        colours = {tuple(c) for c in np.unique(pixels, axis=0)} - {(0, 0, 0)}
        if any(c == (255, 255, 255) for c in colours):
            raise Failure("a cell is still white in the saved picture")
        if len(colours) != self.expected:
            raise Failure(f"{len(colours)} cells counted, isletrix-count finds {self.expected}")
        if self.app.poll() is not None:
            raise Failure(f"the program ended with {self.app.returncode}")
        print(f"PASS: {self.expected} cells, as isletrix-count; the box came after the painting")


def main():
    return main_with(__doc__, 2, Session)


if __name__ == "__main__":
    sys.exit(main())
