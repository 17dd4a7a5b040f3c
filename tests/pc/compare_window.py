"""Compares the window's picture, grabbed from the X server, with a headless PNG of the
same screen, placed and scaled as the window places it.

Usage: compare_window.py DISPLAY WINDOW_ID X Y WIDTH HEIGHT PNG
Exit status 0 when every pixel matches and the letterbox is black.
"""
import sys

from PIL import Image, ImageGrab

display, _wid, x, y, w, h, png = sys.argv[1:8]
x, y, w, h = int(x), int(y), int(w), int(h)
shot = ImageGrab.grab(xdisplay=display).convert("RGB").crop((x, y, x + w, y + h))
head = Image.open(png).convert("RGB")
mw, mh = head.size
lw, lh = mw, max(mh, mw * 3 // 4)
s = min(w // lw, h // lh)
if s < 1:
    print("window smaller than the mode")
    sys.exit(2)
dx, dy = (w - mw * s) // 2, (h - mh * s) // 2
want = head.resize((mw * s, mh * s), Image.NEAREST)
got = shot.crop((dx, dy, dx + mw * s, dy + mh * s))
if got.tobytes() != want.tobytes():
    bad = sum(1 for a, b in zip(got.getdata(), want.getdata()) if a != b)
    print("%d pixels differ at scale %d" % (bad, s))
    sys.exit(1)
border = shot.getpixel((0, 0)) if dy > 0 else (0, 0, 0)
if border != (0, 0, 0):
    print("letterbox not black", border)
    sys.exit(1)
