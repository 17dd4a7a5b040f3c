# Writes the pictures the decoder tests read: GIF files from PIL, PPM files for netpbm's
# encoder. Each picture comes from a fixed seed, so every run writes the same bytes.
#   make_pictures.py KIND PATH
import random
import sys


def pil_picture(kind):
    from PIL import Image

    if kind == "pil-1x1":
        random.seed(5)
        im = Image.new("P", (1, 1), 7)
        im.putpalette(list(range(256)) * 3)
    elif kind == "pil-noise-256":
        random.seed(5)
        im = Image.new("P", (640, 480))
        im.putdata([random.randrange(256) for _ in range(640 * 480)])
        im.putpalette([random.randrange(256) for _ in range(768)])
    elif kind == "pil-gradient":
        random.seed(5)
        im = Image.new("L", (1024, 768))
        im.putdata([(x // 4 + y // 3) % 256 for y in range(768) for x in range(1024)])
    elif kind == "pil-16":
        random.seed(5)
        im = Image.new("P", (37, 11))
        im.putdata([random.randrange(16) for _ in range(37 * 11)])
        im.putpalette([random.randrange(256) for _ in range(48)])
    elif kind == "pil-damage-source":
        random.seed(9)
        im = Image.new("P", (40, 30))
        im.putdata([random.choice([1, 2, 2, 3, 200]) for _ in range(1200)])
    else:
        return None
    return im


def ppm_bytes(kind):
    if kind == "ppm-2":
        random.seed(3)
        pixels = sum(
            ([200, 10, 90] if random.random() < 0.5 else [0, 255, 0] for _ in range(61 * 23)), []
        )
        return b"P6\n61 23\n255\n" + bytes(pixels)
    if kind == "ppm-8":
        random.seed(4)
        pixels = sum(
            ([random.choice([0, 128, 255]) for _ in range(3)] for _ in range(200 * 120)), []
        )
        return b"P6\n200 120\n255\n" + bytes(pixels)
    return None


def main():
    kind, path = sys.argv[1], sys.argv[2]
    im = pil_picture(kind)
    if im is not None:
        im.save(path, interlace=False)
        return 0
    data = ppm_bytes(kind)
    if data is None:
        print("unknown picture " + kind, file=sys.stderr)
        return 2
    with open(path, "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
