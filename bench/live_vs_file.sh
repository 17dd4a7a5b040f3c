#!/usr/bin/env bash
# The live path against the file path on the same weak passes: a synthetic NOAA pass is
# captured by streak /n in virtual time once read as a recording and once fed through
# pipe:RATE (STATION_SPEED=max, so nothing is dropped), and each capture is scored: the
# first line from which sync A stays in place (within 3 samples of where most lines have
# it), its share of such lines, and the picture's correlation with the file path's capture
# (rows lined up by their content, columns by sync A); for the pass rising out of the
# noise, also the line of the pass each capture starts at (against a capture of the same
# pass without noise).
# Usage: bench/live_vs_file.sh [build-dir] [rate:noise...]   (default 11025:0.5 48000:0.7
# 11025:aos; `aos` is a pass rising out of noise over its first 100 lines); LIVE_SEEDS="1 2 3 4"
# chooses the seeds
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
shift || true
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(11025:0.5 48000:0.7 11025:aos)
for tool in streak aptsynth; do
    [ -x "$build/bin/$tool" ] || { echo "build $build/bin/$tool first" >&2; exit 2; }
done
command -v sox >/dev/null || { echo "sox is needed" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf '%-6s %-5s %-4s %-6s %-5s %-10s %-9s %-11s %s\n' rate noise seed path lines from_line in_place correlation start
for c in "${cases[@]}"; do
    rate=${c%%:*} noise=${c#*:}
    for seed in ${LIVE_SEEDS:-1 2 3 4}; do
        if [ "$noise" = aos ]; then
            # A pass rising out of the noise: the signal from nothing to full over its
            # first 100 lines, under noise of 0.3 throughout.
            "$build/bin/aptsynth" clean.wav "$rate" "noaa,lines=240,seed=$seed" >/dev/null
            /usr/bin/python3 - "$rate" "$seed" <<'PY'
import random, struct, sys, wave
rate, seed = int(sys.argv[1]), int(sys.argv[2])
w = wave.open("clean.wav", "rb")
n = w.getnframes()
x = struct.unpack("<%dh" % n, w.readframes(n))
rnd = random.Random(seed)
ramp = 100 * rate / 2.0
y = [max(-32767, min(32767, int(v * min(1.0, i / ramp) + rnd.gauss(0, 0.3) * 32768)))
     for i, v in enumerate(x)]
o = wave.open("pass.wav", "wb")
o.setnchannels(1); o.setsampwidth(2); o.setframerate(rate)
o.writeframes(struct.pack("<%dh" % n, *y))
PY
        else
            "$build/bin/aptsynth" pass.wav "$rate" "noaa,lines=240,noise=$noise,seed=$seed" >/dev/null
        fi
        rm -f file.dat file.hst pipe.dat pipe.hst clean.dat clean.hst
        if [ "$noise" = aos ]; then
            STATION_DISPLAY=none STATION_SPEED=max STATION_SIGNAL=clean.wav \
                "$build/bin/streak" /n /l230 clean.dat >/dev/null 2>&1 || true
        fi
        STATION_DISPLAY=none STATION_SPEED=max STATION_SIGNAL=pass.wav \
            "$build/bin/streak" /n /l200 file.dat >/dev/null 2>&1 || true
        sox pass.wav -t raw -e signed -b 16 -c 1 - |
            STATION_DISPLAY=none STATION_SPEED=max STATION_SIGNAL=pipe:$rate \
                "$build/bin/streak" /n /l200 pipe.dat >/dev/null 2>&1 || true
        /usr/bin/python3 - "$rate" "$noise" "$seed" <<'PY'
import os, sys
rate, noise, seed = sys.argv[1:4]
L = 2400
def lines_of(name):
    d = open(name, "rb").read() if os.path.exists(name) else b""
    return [d[k * L:(k + 1) * L] for k in range(len(d) // L)]
t = []
for i in range(40):
    w = int((i + 0.5) * 4160 / 4800)
    t.append(1.0 if 4 <= w < 32 and (w - 4) % 4 < 2 else -1.0)
m = sum(t) / len(t)
t = [v - m for v in t]
def sync_at(line):
    b, at = -1e18, 0
    for i in range(0, L - 40):
        s = sum(a * c for a, c in zip(t, line[i:i + 40]))
        if s > b:
            b, at = s, i
    return at
def score(rows):
    pos = [sync_at(r) for r in rows]
    where = max(set(pos), key=pos.count)
    good = [abs(p - where) <= 3 for p in pos]
    # The first line from which sync A stays put (at most one line in ten astray after).
    first = next((k for k in range(len(good))
                  if sum(good[k:k + 10]) >= min(9, len(good) - k)), len(good))
    return where, first, 100.0 * sum(good) / len(good)
def corr(a, b):
    n = len(a)
    ma, mb = sum(a) / n, sum(b) / n
    va = sum((x - ma) ** 2 for x in a)
    vb = sum((y - mb) ** 2 for y in b)
    if va == 0 or vb == 0:
        return 0.0
    return sum((x - ma) * (y - mb) for x, y in zip(a, b)) / (va * vb) ** 0.5
ref = lines_of("file.dat")
ref_sync = score(ref)[0] if ref else 0
def picture(rows, sync):
    # Each row from its sync A, every fourth sample, as a plain list.
    return [[r[(sync + i) % L] for i in range(0, L, 4)] for r in rows]
ref_pic = picture(ref, ref_sync) if ref else []
clean = lines_of("clean.dat")
clean_pic = picture(clean, score(clean)[0]) if clean else []
def start_of(pic):
    # The shift that best lines the capture's rows up with the clean pass's, from rows
    # where the pass has risen: the line of the pass its first row holds.
    if not clean_pic or len(pic) < 90:
        return "-"
    best = (-2.0, 0)
    for shift in range(0, 151):
        a, b = [], []
        for k in range(40, 90, 2):
            if k + shift < len(clean_pic):
                a += pic[k][::2]
                b += clean_pic[k + shift][::2]
        if len(a) > 1000:
            best = max(best, (corr(a, b), shift))
    return str(best[1])
for path, name in (("file", "file.dat"), ("pipe", "pipe.dat")):
    rows = lines_of(name)
    if not rows:
        print(f"{rate:<6} {noise:<5} {seed:<4} {path:<6} {0:<5} {'-':<10} {'-':<9} {'-':<11} -")
        continue
    sync, first, share = score(rows)
    pic = picture(rows, sync)
    # Rows lined up by their content: the shift with the best correlation of a middle stretch.
    best = (-2.0, 0)
    for shift in range(-40, 41):
        a, b = [], []
        for k in range(40, min(len(pic), len(ref_pic)) - 40, 4):
            j = k + shift
            if 0 <= j < len(ref_pic):
                a += pic[k]
                b += ref_pic[j]
        if a:
            best = max(best, (corr(a, b), shift))
    shift = best[1]
    a, b = [], []
    for k in range(len(pic)):
        if 0 <= k + shift < len(ref_pic):
            a += pic[k]
            b += ref_pic[k + shift]
    print(f"{rate:<6} {noise:<5} {seed:<4} {path:<6} {len(rows):<5} {first:<10} "
          f"{share:<9.1f} {corr(a, b):<11.3f} {start_of(pic)}")
PY
    done
done
