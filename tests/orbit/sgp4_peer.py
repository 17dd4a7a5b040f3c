"""The peer for our orbits: Debian's python3-sgp4, with its own sidereal time and look
angles written here (not ours), printed for a test to compare.

  sgp4_peer.py positions TLEFILE START_MIN STOP_MIN STEP_MIN
      per set and step: "CATALOG MINUTES X Y Z" (TEME, km), or "CATALOG MINUTES error N"
  sgp4_peer.py verification SGP4-VER.TLE
      the same for the near-Earth cases of the verification set at their own steps
  sgp4_peer.py passes TLEFILE LAT LON HEIGHT_M FROM_UNIX HOURS MIN_EL
      per pass, its crossings found to the second: "CATALOG AOS LOS" (unix seconds)
"""
import math
import sys

from sgp4.api import Satrec, WGS72

A, F = 6378.137, 1 / 298.257223563


def sets(path):
    lines = [l.rstrip("\n") for l in open(path) if l.strip() and not l.startswith("#")]
    i = 0
    while i < len(lines):
        if not lines[i].startswith("1 "):
            i += 1
        yield lines[i], lines[i + 1]
        i += 2


def positions(path, start, stop, step):
    for l1, l2 in sets(path):
        sat = Satrec.twoline2rv(l1, l2, WGS72)
        report(sat, start, stop, step)


def report(sat, start, stop, step):
    m = start
    while m <= stop + 1e-9:
        e, r, _ = sat.sgp4_tsince(m)
        if e:
            print(sat.satnum, m, "error", e)
        else:
            print(sat.satnum, m, *("%.9f" % x for x in r))
        m += step


def verification(path):
    for l1, l2 in sets(path):
        sat = Satrec.twoline2rv(l1[:69], l2[:69], WGS72)
        if 2 * math.pi / sat.no_kozai >= 225:
            continue
        start, stop, step = (float(x) for x in l2[69:].split())
        report(sat, start, stop, step)


def gmst(jd):
    t = (jd - 2451545.0) / 36525.0
    sec = 67310.54841 + (876600 * 3600 + 8640184.812866) * t + 0.093104 * t * t - 6.2e-6 * t ** 3
    return math.radians(sec / 240.0) % (2 * math.pi)


def elevation(sat, lat, lon, h, unix):
    jd = unix / 86400.0 + 2440587.5
    e, r, _ = sat.sgp4(math.floor(jd), jd - math.floor(jd))
    if e:
        return -90.0
    g = gmst(jd)
    x = math.cos(g) * r[0] + math.sin(g) * r[1]
    y = -math.sin(g) * r[0] + math.cos(g) * r[1]
    z = r[2]
    e2 = F * (2 - F)
    la, lo = math.radians(lat), math.radians(lon)
    n = A / math.sqrt(1 - e2 * math.sin(la) ** 2)
    ox = (n + h) * math.cos(la) * math.cos(lo)
    oy = (n + h) * math.cos(la) * math.sin(lo)
    oz = (n * (1 - e2) + h) * math.sin(la)
    dx, dy, dz = x - ox, y - oy, z - oz
    up = math.cos(la) * math.cos(lo) * dx + math.cos(la) * math.sin(lo) * dy + math.sin(la) * dz
    return math.degrees(math.asin(up / math.sqrt(dx * dx + dy * dy + dz * dz)))


def passes(path, lat, lon, height_m, start, hours, min_el):
    # Stepped four seconds at a time, and each step that crosses the horizon again second
    # by second: the same crossings as one-second steps all along (a pass above the horizon
    # for under four seconds aside), at a quarter of the pure-Python propagations.
    coarse = 4
    h = height_m / 1000
    for l1, l2 in sets(path):
        sat = Satrec.twoline2rv(l1, l2, WGS72)
        t, stop = start - 1800, start + hours * 3600
        prev = elevation(sat, lat, lon, h, t)
        aos = None
        while t < stop or aos is not None:
            el = elevation(sat, lat, lon, h, t + coarse)
            if (prev < min_el) != (el < min_el):
                fine_prev = prev
                for k in range(coarse):
                    fine = el if k == coarse - 1 else elevation(sat, lat, lon, h, t + k + 1)
                    if fine_prev < min_el <= fine:
                        aos = t + k + (min_el - fine_prev) / (fine - fine_prev)
                    elif fine < min_el <= fine_prev and aos is not None:
                        los = t + k + (fine_prev - min_el) / (fine_prev - fine)
                        if los > start and aos < stop:
                            print(sat.satnum, "%.3f" % aos, "%.3f" % los)
                        aos = None
                    fine_prev = fine
            prev, t = el, t + coarse


def main():
    mode, args = sys.argv[1], sys.argv[2:]
    if mode == "positions":
        positions(args[0], *(float(a) for a in args[1:4]))
    elif mode == "verification":
        verification(args[0])
    elif mode == "passes":
        passes(args[0], *(float(a) for a in args[1:7]))
    else:
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
