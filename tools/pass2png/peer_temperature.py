#!/usr/bin/python3
"""Compares pass2png's temperatures with a peer decoder's temperature picture of the same
pass: ours from --temperature-values (kelvin x 100 a pixel), theirs a colour picture whose
palette index i stands for -100 + 160 i / 255 degrees Celsius (aptdec's -i t). The
peer's palette is read from its C source, where it is a string of \\x escapes.

usage: peer_temperature.py OURS_VALUES.png THEIRS.png PEER_PALETTE.c [ROWS COLUMNS]
With ROWS and COLUMNS, their picture is taken that far shifted (as peer_compare.py finds
for the raw grids); without, the shift that agrees best.
"""
import re
import sys

from PIL import Image


def palette(source):
    text = open(source, encoding="latin-1").read()
    start = text.index("TempPalette")
    body = text[start:text.index("};", start)]
    data = bytes(int(h, 16) for h in re.findall(r"\\x([0-9a-fA-F]{1,2})", body))
    return [tuple(data[3 * i:3 * i + 3]) for i in range(256)]


def main():
    ours_img = Image.open(sys.argv[1])
    theirs_img = Image.open(sys.argv[2]).convert("RGB")
    pal = palette(sys.argv[3])
    cache = {}

    def celsius(rgb):
        if rgb not in cache:
            best = min(range(256), key=lambda i: sum((a - b) ** 2 for a, b in zip(pal[i], rgb)))
            cache[rgb] = -100 + 160 * best / 255
        return cache[rgb]

    w, h = ours_img.size
    tw, th = theirs_img.size
    ours = list(ours_img.getdata())
    theirs = list(theirs_img.getdata())
    print(f"ours {w}x{h}, theirs {tw}x{th}")

    def diffs(dy, dx, step):
        out = []
        for y in range(0, h, step):
            ty = y + dy
            if not 0 <= ty < th:
                continue
            for x in range(0, w, step):
                tx = x + dx
                if 0 <= tx < tw and ours[y * w + x] > 0:
                    out.append(celsius(theirs[ty * tw + tx]) - (ours[y * w + x] / 100 - 273.15))
        return out

    def median_abs(d):
        a = sorted(abs(v) for v in d)
        return a[len(a) // 2]

    if len(sys.argv) > 5:
        best = (0, int(sys.argv[4]), int(sys.argv[5]))
    else:
        best = min(((median_abs(diffs(dy, dx, 7)), dy, dx) for dy in range(-8, 9) for dx in range(-8, 9)))
    d = sorted(diffs(best[1], best[2], 1))
    a = sorted(abs(v) for v in d)
    print(f"best shift: rows {best[1]:+d}, columns {best[2]:+d}")
    print(f"theirs - ours (K): median {d[len(d) // 2]:+.2f}, |median| {a[len(a) // 2]:.2f}, "
          f"95th percentile of |difference| {a[len(a) * 95 // 100]:.2f}, pixels {len(d)}")


if __name__ == "__main__":
    main()
