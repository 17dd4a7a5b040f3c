"""Makes doc/map-example.png: a synthetic NOAA 19 pass over western Europe whose scene is
land and sea where the Earth has them, with pass2png's map drawn over it.

  /usr/bin/python3 scripts/map-picture.py BUILD_DIR OUT.png

How: pass2png draws the map over a pass of plain sea; the sea is then filled from a few
points known to be sea, walled by the drawn coast; what it does not reach is land. That
scene goes through aptsynth and pass2png again, the map drawn from the orbit once more.
"""
import os
import subprocess
import sys
import tempfile
from collections import deque

from PIL import Image

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "map"))
import scene_peer  # noqa: E402  (the test's own forward projection, to find the seeds)

from sgp4.api import Satrec, WGS72  # noqa: E402

TLE = os.path.join(ROOT, "tests", "orbit", "noaa.tle")
START = "2021-10-03T08:34:30Z"
START_UNIX = 1633250070
ROWS = 1000
WORDS, FIRST_A = 909, 86
SEA_POINTS = [(45, -20), (57, 3), (40, 5), (70, 0), (60, -15), (55, 18), (45, -5), (50, -10)]


def run(*args):
    subprocess.run(args, check=True)


def nearest_pixel(rows, lat, lon):
    """(squared distance in degrees, row, word) of the pixel nearest a place."""
    best = None
    for step, around in ((20, None), (1, 20)):
        if around:
            r_range = range(max(0, best[1] - around), min(len(rows), best[1] + around + 1))
            w_range = range(max(0, best[2] - around), min(WORDS, best[2] + around + 1))
        else:
            r_range, w_range = range(0, len(rows), step), range(0, WORDS, step)
        for r in r_range:
            for w in w_range:
                la, lo = rows[r].ground(w)
                d = (la - lat) ** 2 + (lo - lon) ** 2
                if best is None or d < best[0]:
                    best = (d, r, w)
    return best


def main():
    build, out = sys.argv[1], sys.argv[2]
    bin_dir = os.path.join(build, "bin")
    with tempfile.TemporaryDirectory() as tmp:
        blank = os.path.join(tmp, "blank.raw")
        open(blank, "wb").write(bytes([40]) * (ROWS * WORDS))
        wav = os.path.join(tmp, "pass.wav")
        walls_png = os.path.join(tmp, "walls.png")
        run(os.path.join(bin_dir, "aptsynth"), wav, "11025", "noaa,lines=%d,scene=%s" % (ROWS, blank))
        run(os.path.join(bin_dir, "pass2png"), wav, walls_png, "--tle=" + TLE, "--satellite=19", "--start=" + START)
        walls = Image.open(walls_png).convert("RGB")
        height = walls.size[1]
        px = walls.load()
        wall = [[px[FIRST_A + w, r] == (255, 230, 0) for w in range(WORDS)] for r in range(height)]

        lines = [l.strip() for l in open(TLE) if l.strip()]
        sat = Satrec.twoline2rv(lines[7], lines[8], WGS72)
        rows = [scene_peer.Row(sat, START_UNIX + 0.5 * r + 0.25) for r in range(height)]
        sea = [[False] * WORDS for _ in range(height)]
        todo = deque()
        for lat, lon in SEA_POINTS:
            d, r, w = nearest_pixel(rows, lat, lon)
            if d < 0.01 and not wall[r][w]:  # in the picture, not past its edge
                todo.append((r, w))
        while todo:
            r, w = todo.popleft()
            if r < 0 or r >= height or w < 0 or w >= WORDS or sea[r][w] or wall[r][w]:
                continue
            sea[r][w] = True
            todo.extend(((r + 1, w), (r - 1, w), (r, w + 1), (r, w - 1)))
        scene = bytearray()
        for r in range(ROWS):
            rr = min(r, height - 1)
            scene.extend(40 if sea[rr][w] else 150 for w in range(WORDS))
        scene_path = os.path.join(tmp, "scene.raw")
        open(scene_path, "wb").write(scene)
        run(os.path.join(bin_dir, "aptsynth"), wav, "11025", "noaa,lines=%d,scene=%s" % (ROWS, scene_path))
        mapped = os.path.join(tmp, "mapped.png")
        run(os.path.join(bin_dir, "pass2png"), wav, mapped, "--tle=" + TLE, "--satellite=19", "--start=" + START)
        picture = Image.open(mapped)
        # Channel A only, at half size: enough to see the coast on the land.
        picture.crop((0, 0, 1040, picture.size[1])).resize((520, picture.size[1] // 2)).save(out)


if __name__ == "__main__":
    main()
