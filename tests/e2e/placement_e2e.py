#!/usr/bin/python3
"""The real Isletrix window on a 1600 x 1000 screen under a window manager
stays whole on the screen as a user opens a micrograph, shows the Threshold
panel and counts.

Writes a 16-bit TIFF micrograph of 800 x 600 (a 12-bit camera's levels:
bright discs on a dark, uneven background), opens it from the command line,
dismisses the About box, turns on the threshold from the tool bar, counts,
and checks after each step that the window with its frame lies inside the
screen. After the count both panels are shown beside the picture.

  placement_e2e.py PROGRAM [OUTPUT_DIR]

Exit status 77 when Xvfb, openbox, xdotool, xwininfo, xprop, import or the
Python modules are missing (the test is then skipped).
"""

import os
import sys

from x_session import Failure, Image, XSession, main_with, np, poll

SCREEN = (1600, 1000)
WIDTH, HEIGHT = 800, 600
# The tool bar's buttons, 23 pixels apart, below the menu bar.
SEARCH, THRESHOLD = 0, 4
TOOL_BAR_MIDDLE = 33


def micrograph(path):
    """Discs at 2500-4095 over a background ramping 100-600, with noise."""
    rng = np.random.default_rng(7)
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH]
    samples = 100 + 500 * x / WIDTH + rng.normal(0, 20, (HEIGHT, WIDTH))
    discs = 0
    for cy in range(60, HEIGHT - 30, 120):
        for cx in range(60, WIDTH - 30, 120):
            inside = (x - cx) ** 2 + (y - cy) ** 2 <= 40 ** 2
            samples[inside] = rng.integers(2500, 4096)
            discs += 1
    Image.fromarray(np.clip(samples, 0, 4095).astype(np.uint16)).save(path)
    return discs


class Session(XSession):
    def __init__(self, program, out_dir):
        super().__init__(program, out_dir, SCREEN)
        self.picture = os.path.join(self.work, "micrograph.tif")
        self.discs = micrograph(self.picture)

    def expect_on_screen(self, when):
        x, y, w, h = self.frame_geometry(self.main)
        if x < 0 or y < 0 or x + w > SCREEN[0] or y + h > SCREEN[1]:
            self.screenshot(f"{when}-off-screen")
            raise Failure(f"{when}: the window lies at {x},{y} {w}x{h}, past the {SCREEN[0]}x{SCREEN[1]} screen")
        print(f"{when}: window at {x},{y} {w}x{h}")
        return w, h

    def tool_button(self, index):
        self.click_tool_button(index, self.geometry(self.main)[1] + TOOL_BAR_MIDDLE)

    def run(self):
        self.start_display()
        self.start_program(self.picture)
        self.main = self.dismiss_about()
        self.settled_geometry()
        self.screenshot("opened")
        width, _ = self.expect_on_screen("opened")

        # The Threshold panel opens beside the picture: the window widens.
        self.tool_button(THRESHOLD)
        poll("the threshold panel", lambda: self.geometry(self.main)[2] > width)
        self.settled_geometry()
        self.screenshot("threshold")
        self.expect_on_screen("threshold panel shown")

        before = self.geometry(self.main)[2]
        self.tool_button(SEARCH)
        poll("the result box", lambda: self.windows("^Information$"))
        self.dismiss("^Information$", "Return")
        poll("the cells panel", lambda: self.geometry(self.main)[2] > before)
        self.settled_geometry()
        self.screenshot("counted")
        self.expect_on_screen("counted")
        print("PASS: the window stays on the screen")


def main():
    return main_with(__doc__, 1, Session)


if __name__ == "__main__":
    sys.exit(main())
