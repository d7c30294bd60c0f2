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

import os
import shutil
import sys
from collections import deque

from x_session import Failure, Image, XSession, main_with, np, poll

# Sample colours (RGB) and where the neck is: columns 80..100, narrowest at 90.
BLACK = (0, 0, 0)
WHITE = (255, 255, 255)
BACKGROUND = (30, 90, 60)
FIRST_LINE_X = 90
SECOND_LINE_X = 88
LINE_TOP, LINE_END = 30, 70  # the end pixel itself is not drawn
ZOOM = 2


class Session(XSession):
    """The neck sample opened, edited, counted and saved."""

    def __init__(self, program, sample, out_dir):
        super().__init__(program, out_dir)
        self.picture = os.path.join(self.work, "neck.bmp")
        shutil.copyfile(sample, self.picture)
        self.sample = np.array(Image.open(sample).convert("RGB"))
        self.height, self.width = self.sample.shape[:2]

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

    def run(self):
        self.start_display()
        self.app = self.start_program(self.picture)
        self.main = self.dismiss_about()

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

        # Search: the result box, then the colours on the screen. The Cells
        # panel opens beside the picture: the window may move to keep it on
        # the screen, and the picture with it.
        before = self.geometry(self.main)
        # The tool bar lies just above the picture.
        self.click_tool_button(0, origin[1] - 14)
        poll("the result box", lambda: self.windows("^Information$"))
        self.screenshot("result-box")
        self.dismiss("^Information$", "Return")
        after = self.settled_geometry()
        origin = (origin[0] + after[0] - before[0], origin[1] + after[1] - before[1])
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
        self.click_tool_button(2, origin[1] - 14)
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
    return main_with(__doc__, 2, Session)


if __name__ == "__main__":
    sys.exit(main())
