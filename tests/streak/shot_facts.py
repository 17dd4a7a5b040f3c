# Facts about a screenshot of streak's capture screen, printed for the test to read.
#   shot_facts.py drawn PATH     the rightmost column and lowest row drawn below row 20
#   shot_facts.py colours PATH   the size, then every colour as r,g,b
import sys

from PIL import Image


def main():
    what, path = sys.argv[1], sys.argv[2]
    if what == "drawn":
        im = Image.open(path).convert("L")
        w, h = im.size
        p = im.load()
        xs = [x for x in range(w) if any(p[x, y] for y in range(20, h))]
        ys = [y for y in range(20, h) if any(p[x, y] for x in range(w))]
        print(max(xs), max(ys))
    elif what == "colours":
        im = Image.open(path).convert("RGB")
        print(*im.size)
        print(" ".join("%d,%d,%d" % c for c in sorted(set(im.getdata()))))
    else:
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
