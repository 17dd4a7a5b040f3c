"""A scene for a synthetic pass, placed on the Earth by a forward projection of its own:
the satellite from python3-sgp4, the scan written here from the geometry an APT line
has (not from the station's code). Islands are drawn where the test wants coastline at
the swath's centre and edges.

  scene_peer.py TLEFILE START_UNIX ROWS SCENE.RAW ISLANDS.TXT
      SCENE.RAW: ROWS x 909 bytes, channel A, land 200 and sea 40
      ISLANDS.TXT: the islands' outlines, "LAT LON" a line, a blank line after each

The geometry: row r is scanned at START + 0.5 r + 0.25 s, in a plane square to the
satellite's velocity in TEME through the Earth's centre; word w looks (454 - w) / 454 x
55.4 degrees to the right of nadir; the ray meets the WGS-84 ellipsoid, which turns with
sidereal time (IAU 1982).
"""
import math
import sys

from sgp4.api import Satrec, WGS72

A, F = 6378.137, 1 / 298.257223563
B = A * (1 - F)
WORDS = 909


def gmst(jd):
    t = (jd - 2451545.0) / 36525.0
    sec = 67310.54841 + (876600 * 3600 + 8640184.812866) * t + 0.093104 * t * t - 6.2e-6 * t ** 3
    return math.radians(sec / 240.0) % (2 * math.pi)


def norm(v):
    n = math.sqrt(sum(x * x for x in v))
    return [x / n for x in v]


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def geodetic(x, y, z):
    e2 = F * (2 - F)
    p = math.hypot(x, y)
    lat = math.atan2(z, p * (1 - e2))
    for _ in range(10):
        n = A / math.sqrt(1 - e2 * math.sin(lat) ** 2)
        lat = math.atan2(z + n * e2 * math.sin(lat), p)
    return math.degrees(lat), math.degrees(math.atan2(y, x))


class Row:
    def __init__(self, sat, t):
        jd = t / 86400.0 + 2440587.5
        _, r, v = sat.sgp4(math.floor(jd), jd - math.floor(jd))
        self.g = gmst(jd)
        self.r = r
        self.z = norm([-c for c in r])
        vz = sum(a * b for a, b in zip(v, self.z))
        self.x = norm([a - vz * b for a, b in zip(v, self.z)])
        self.y = cross(self.z, self.x)

    def ground(self, w):
        ang = math.radians((454 - w) / 454 * 55.4)
        d = [math.cos(ang) * a + math.sin(ang) * b for a, b in zip(self.z, self.y)]
        k = A / B
        ps = [self.r[0], self.r[1], self.r[2] * k]
        ds = [d[0], d[1], d[2] * k]
        qa = sum(c * c for c in ds)
        qb = 2 * sum(a * b for a, b in zip(ps, ds))
        qc = sum(c * c for c in ps) - A * A
        s = (-qb - math.sqrt(qb * qb - 4 * qa * qc)) / (2 * qa)
        x, y, z = (self.r[i] + s * d[i] for i in range(3))
        c, sn = math.cos(self.g), math.sin(self.g)
        return geodetic(c * x + sn * y, -sn * x + c * y, z)


def inside(lat, lon, poly):
    hit = False
    for (a_lat, a_lon), (b_lat, b_lon) in zip(poly, poly[1:] + poly[:1]):
        if (a_lat > lat) != (b_lat > lat):
            at = a_lon + (lat - a_lat) / (b_lat - a_lat) * (b_lon - a_lon)
            if lon < at:
                hit = not hit
    return hit


def main():
    tle, start, rows, scene_path, islands_path = sys.argv[1:6]
    start, rows = float(start), int(rows)
    lines = [l.strip() for l in open(tle) if l.strip()]
    sat = Satrec.twoline2rv(lines[1], lines[2], WGS72)
    scan = [Row(sat, start + 0.5 * r + 0.25) for r in range(rows)]
    # Diamonds of 1.2 degrees across the middle row at the centre, halfway out and the
    # edges of the swath; their sides slant, so both the along- and across-track errors
    # show.
    islands = []
    for w in (40, 240, 454, 668, 868):
        lat, lon = scan[rows // 2].ground(w)
        c = 0.6
        islands.append([(lat + c, lon), (lat, lon + c / math.cos(math.radians(lat))),
                        (lat - c, lon), (lat, lon - c / math.cos(math.radians(lat)))])
    with open(islands_path, "w") as out:
        for poly in islands:
            for lat, lon in poly + poly[:1]:
                out.write("%.6f %.6f\n" % (lat, lon))
            out.write("\n")
    boxes = [(min(p[0] for p in poly), max(p[0] for p in poly), min(p[1] for p in poly),
              max(p[1] for p in poly)) for poly in islands]
    scene = bytearray([40]) * (rows * WORDS)
    for r, row in enumerate(scan):
        for w in range(WORDS):
            lat, lon = row.ground(w)
            for poly, (la0, la1, lo0, lo1) in zip(islands, boxes):
                if la0 <= lat <= la1 and lo0 <= lon <= lo1 and inside(lat, lon, poly):
                    scene[r * WORDS + w] = 200
    open(scene_path, "wb").write(scene)


if __name__ == "__main__":
    main()
