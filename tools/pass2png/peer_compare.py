#!/usr/bin/python3
"""Compares two pictures of the same pass, ours and another decoder's, both on the
2080-word grid: the normalised cross-correlation of their overlapping rows, at the
alignment given and at the best small shift of rows and columns.

usage: peer_compare.py OURS.png THEIRS.png
"""
import sys

import math

from PIL import Image


def rows(path):
    im = Image.open(path).convert("L")
    w, h = im.size
    data = list(im.getdata())
    return [data[y * w:(y + 1) * w] for y in range(h)]


def ncc(pairs):
    n = len(pairs)
    ma = sum(a for a, _ in pairs) / n
    mb = sum(b for _, b in pairs) / n
    sab = sum((a - ma) * (b - mb) for a, b in pairs)
    saa = sum((a - ma) ** 2 for a, _ in pairs)
    sbb = sum((b - mb) ** 2 for _, b in pairs)
    return sab / math.sqrt(saa * sbb)


def overlap(a, b, dy, dx):
    pairs = []
    for y in range(len(a)):
        if 0 <= y + dy < len(b):
            ra, rb = a[y], b[y + dy]
            for x in range(len(ra)):
                if 0 <= x + dx < len(rb):
                    pairs.append((ra[x], rb[x + dx]))
    return pairs


def main():
    ours, theirs = rows(sys.argv[1]), rows(sys.argv[2])
    print(f"ours {len(ours[0])}x{len(ours)}, theirs {len(theirs[0])}x{len(theirs)}")
    print(f"as laid out: ncc {ncc(overlap(ours, theirs, 0, 0)):.4f}")
    best = max((ncc(overlap(ours, theirs, dy, dx)), dy, dx)
               for dy in range(-2, 3) for dx in range(-4, 5))
    print(f"best shift: rows {best[1]:+d}, columns {best[2]:+d}, ncc {best[0]:.4f}")


if __name__ == "__main__":
    main()
