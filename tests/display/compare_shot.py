"""Compares an exported GIF with a screenshot of the screen it was taken from.

Usage: compare_shot.py GIF PNG GIF2RGB_OUTPUT
Both decoders must give the screenshot's pixels. The screenshot and the GIF may widen the
DAC's six bits to eight differently, so colours are compared in their top six bits.
"""
import sys

from PIL import Image

gif_path, png_path, raw_path = sys.argv[1:4]
gif = Image.open(gif_path).convert("RGB")
png = Image.open(png_path).convert("RGB")
if gif.size != png.size:
    print(f"size {gif.size} != {png.size}")
    sys.exit(1)
g, p = gif.tobytes(), png.tobytes()
raw = open(raw_path, "rb").read()
if len(raw) != len(p):
    print(f"giflib gave {len(raw)} bytes, the screen has {len(p)}")
    sys.exit(1)
for name, data in (("PIL", g), ("giflib", raw)):
    bad = sum(1 for a, b in zip(data, p) if (a >> 2) != (b >> 2))
    if bad:
        print(f"{name}: {bad} of {len(p)} colour bytes differ")
        sys.exit(1)
distinct = len(set(zip(p[0::3], p[1::3], p[2::3])))
print(f"match, {distinct} colours")
sys.exit(0 if distinct > 8 else 2)
