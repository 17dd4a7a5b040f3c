#!/usr/bin/env python3
"""Writes tintset.scr, the help screen shown in tintset's help window.

The file is a screen image: top row, left column, bottom row, right column, then a
character byte and an attribute byte for every cell, row by row. Run it again after
changing the text below.
"""
import sys

TOP, LEFT, BOTTOM, RIGHT = 3, 4, 15, 29
TEXT_ATTR, KEY_ATTR = 0x1F, 0x1E
LINES = [
    "",
    "   PALETTE SET KEYS",
    "",
    " F1  Load a palette set",
    " F2  Save the palette set",
    " F3  Import a .PAL palette",
    "     into a curve slot",
    " F4  Export a curve slot",
    "     as a .PAL palette",
    " F5  End the program",
    "",
    " Esc leaves a list or a",
    " file picker unchanged",
]

def main(path):
    width = RIGHT - LEFT + 1
    assert len(LINES) == BOTTOM - TOP + 1
    out = bytearray([TOP, LEFT, BOTTOM, RIGHT])
    for line in LINES:
        assert len(line) <= width, line
        line = line.ljust(width)
        for col, ch in enumerate(line):
            is_key = line[1:3] in ("F1", "F2", "F3", "F4", "F5") and 1 <= col <= 2
            out += bytes([ord(ch), KEY_ATTR if is_key else TEXT_ATTR])
    with open(path, "wb") as f:
        f.write(out)

if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tintset.scr")
