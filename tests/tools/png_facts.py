"""Facts about a PNG as another reader (PIL) sees them, printed for a test to read.

  png_facts.py mode PATH   the image mode (L, RGB, ...)
  png_facts.py text PATH   the text chunks as key=value, sorted, joined by |
"""
import sys

from PIL import Image


def main():
    what, path = sys.argv[1], sys.argv[2]
    image = Image.open(path)
    if what == "mode":
        print(image.mode)
    elif what == "text":
        print("|".join(k + "=" + v for k, v in sorted(image.text.items())))
    else:
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
