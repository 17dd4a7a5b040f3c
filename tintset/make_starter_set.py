#!/usr/bin/env python3
"""Writes STARTER.DAT, a palette set to begin with, so that a new station has curves to
show its first picture through (skyvue never creates its curve file, and a set saved by
tintset from nothing holds ten black curves).

The file is a curve library: "APT" and a NUL, ten tables of 256 red, green, blue bytes,
then ten names of 12 characters and a NUL. Run it again after changing the curves below.
"""
import sys


def clamp(v):
    return max(0, min(255, int(round(v))))


def grey(f):
    return [(clamp(f(i)),) * 3 for i in range(256)]


def ramp(stops):
    """Colours between (level, (r, g, b)) stops, in straight lines."""
    out = []
    for i in range(256):
        for (a, ca), (b, cb) in zip(stops, stops[1:]):
            if a <= i <= b:
                t = (i - a) / (b - a) if b > a else 0.0
                out.append(tuple(clamp(x + (y - x) * t) for x, y in zip(ca, cb)))
                break
    return out


CURVES = [
    ("Linear", grey(lambda i: i)),
    ("Inverse", grey(lambda i: 255 - i)),
    ("Contrast", grey(lambda i: (i - 60) * 255 / 140)),
    ("Bright", grey(lambda i: 255 * (i / 255) ** 0.6)),
    ("Dark", grey(lambda i: 255 * (i / 255) ** 1.6)),
    ("Clouds", grey(lambda i: 0 if i < 90 else (i - 90) * 255 / 110)),
    ("Posterise", grey(lambda i: (i // 16) * 17)),
    ("Land Sea", ramp([(0, (0, 0, 60)), (70, (20, 60, 160)), (100, (40, 110, 40)),
                       (150, (150, 130, 70)), (190, (200, 200, 200)), (255, (255, 255, 255))])),
    # Infrared: warm (dark) ground in reds, cold (bright) cloud tops in blues and white.
    ("Thermal", ramp([(0, (60, 0, 0)), (50, (255, 0, 0)), (110, (255, 255, 0)),
                      (160, (0, 200, 0)), (210, (0, 0, 255)), (255, (255, 255, 255))])),
    ("Rainbow", ramp([(0, (0, 0, 0)), (40, (80, 0, 120)), (90, (0, 0, 255)),
                      (140, (0, 200, 0)), (190, (255, 255, 0)), (230, (255, 0, 0)),
                      (255, (255, 255, 255))])),
]


def main(path):
    assert len(CURVES) == 10
    data = bytearray(b"APT\0")
    for _, table in CURVES:
        assert len(table) == 256
        for rgb in table:
            data += bytes(rgb)
    for name, _ in CURVES:
        assert len(name) <= 12
        data += name.encode("ascii").ljust(12, b" ") + b"\0"
    assert len(data) == 7814
    with open(path, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "STARTER.DAT")
