#!/usr/bin/python3
"""Save in the real Isletrix window, as a user does it from the keyboard.

Opens a copy of a sample picture from the command line, dismisses the About
box, counts with F5 and saves with Ctrl+S three times through Qt's own file
dialog:

  1. Enter at once: the name proposed is the open picture's, "-counted.png"
     beside it, and a PNG of the counted picture is written;
  2. the BMP filter chosen and a name typed without an extension: a BMP of
     that name with ".bmp";
  3. the PNG filter chosen again and another bare name: a PNG with ".png".

  save_e2e.py PROGRAM PICTURE [OUTPUT_DIR]

Exit status 77 when Xvfb, openbox, xdotool, xwininfo, xprop, import or the
Python modules are missing (the test is then skipped).
"""

import os
import shutil
import sys

from x_session import Failure, Image, XSession, main_with, np, poll

SCREEN = (1600, 1000)
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def signature(path):
    with open(path, "rb") as f:
        return f.read(8)


class Session(XSession):
    def __init__(self, program, sample, out_dir):
        super().__init__(program, out_dir, SCREEN)
        self.folder = os.path.join(self.work, "pictures")
        os.mkdir(self.folder)
        self.picture = os.path.join(self.folder, "sample.bmp")
        shutil.copy(sample, self.picture)

    def key(self, *keys):
        self.xdotool("key", "--clearmodifiers", *keys)

    def save_dialog(self):
        self.xdotool("windowactivate", "--sync", self.main)
        self.key("ctrl+s")
        window = poll("the Save dialog", lambda: self.windows("^Save$"))[0]
        self.xdotool("windowactivate", "--sync", window)
        return window

    def choose_filter(self, window, letter):
        """Picks the file type by its first letter: the combo box sits at the
        dialog's bottom, right of its label, and takes the focus on a click."""
        x, y, w, h = self.geometry(window)
        self.screenshot(f"dialog-before-{letter}")
        self.xdotool("mousemove", x + w // 2, y + h - 22, "click", 1)
        # A click opens the list; the letter and Enter choose from it.
        self.key(letter)
        self.key("Return")

    def type_name(self, name):
        # "File name:" takes the focus back from the file type with Alt+N.
        self.key("alt+n")
        self.key("ctrl+a")
        self.xdotool("type", "--delay", "30", name)

    def finish(self, window, written, kind):
        self.key("Return")
        poll("the Save dialog to close", lambda: not self.windows("^Save$"))
        path = os.path.join(self.folder, written)
        poll(written, lambda: os.path.exists(path) and os.path.getsize(path) > 0)
        head = signature(path)
        if kind == "PNG" and head != PNG_SIGNATURE:
            raise Failure(f"{written} is no PNG: {head!r}")
        if kind == "BMP" and head[:2] != b"BM":
            raise Failure(f"{written} is no BMP: {head!r}")
        print(f"{written}: {kind}")
        return path

    def run(self):
        self.start_display()
        self.start_program(self.picture)
        self.main = self.dismiss_about()
        self.settled_geometry()

        self.xdotool("windowactivate", "--sync", self.main)
        self.key("F5")
        poll("the result box", lambda: self.windows("^Information$"))
        self.dismiss("^Information$", "Return")

        # 1. The proposal as it stands.
        window = self.save_dialog()
        self.screenshot("proposed")
        counted = self.finish(window, "sample-counted.png", "PNG")
        colours = len(np.unique(np.array(Image.open(counted).convert("RGB")).reshape(-1, 3), axis=0))
        if colours < 3:
            raise Failure(f"the saved picture has {colours} colours: not the counted one")

        # 2. and 3. A filter chosen, a name typed bare.
        for letter, typed, kind in (("B", "as-bmp", "BMP"), ("P", "as-png", "PNG")):
            window = self.save_dialog()
            self.choose_filter(window, letter)
            self.xdotool("windowactivate", "--sync", window)
            self.type_name(typed)
            self.screenshot(f"typed-{typed}")
            self.finish(window, typed + "." + kind.lower(), kind)
            stray = [n for n in os.listdir(self.folder) if n.startswith(typed) and n != typed + "." + kind.lower()]
            if stray:
                raise Failure(f"also written: {stray}")
        print("PASS: Save writes the format the filter chose, under the name proposed for the picture open")


def main():
    return main_with(__doc__, 2, Session)


if __name__ == "__main__":
    sys.exit(main())
