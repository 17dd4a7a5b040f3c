#!/usr/bin/env bash
# Weak passes through the whole station: synthetic NOAA passes at rising noise are
# captured by streak /n (the capture engine's own line search) in virtual time, and each
# capture is scored: did it lock within the pass's first 20 lines (all the asked-for lines
# captured), and in what share of its lines does sync A stay where the lock put it.
# Usage: bench/weak_passes.sh [build-dir] [noise levels...]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
streak=${STREAK:-$build/bin/streak}
shift || true
levels=("$@")
[ ${#levels[@]} -gt 0 ] || levels=(0 0.1 0.2 0.3 0.4 0.5 0.55 0.6)
for tool in streak aptsynth; do
    [ -x "$build/bin/$tool" ] || { echo "build $build/bin/$tool first" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf '%-6s %-6s %-8s %s\n' rate noise captured in_place
for rate in 11025 48000; do
    for noise in "${levels[@]}"; do
        "$build/bin/aptsynth" pass.wav "$rate" "noaa,lines=140,noise=$noise,seed=3" >/dev/null
        rm -f cap.dat cap.hst
        STATION_DISPLAY=none STATION_SPEED=max STATION_SIGNAL=pass.wav \
            "$streak" /n /l120 cap.dat >/dev/null 2>err.txt || true
        squelch=$(grep -c "no APT signal" err.txt || true)
        /usr/bin/python3 - "$rate" "$noise" "$squelch" <<'PY'
import math, os, sys
rate, noise, squelch = sys.argv[1], sys.argv[2], sys.argv[3]
data = open("cap.dat", "rb").read() if os.path.exists("cap.dat") else b""
L = 2400
lines = len(data) // L
# Sync A at 4800 per second: seven cycles of 1040 Hz after four low words.
t = []
for i in range(40):
    w = int((i + 0.5) * 4160 / 4800)
    t.append(1.0 if 4 <= w < 32 and (w - 4) % 4 < 2 else -1.0)
m = sum(t) / len(t)
t = [v - m for v in t]
def best(line):
    b, at = -2.0, 0
    for i in range(0, L - 40):
        seg = line[i:i + 40]
        s = sum(a * c for a, c in zip(t, seg))
        if s > b:
            b, at = s, i
    return at
if lines == 0:
    print(f"{rate:<6} {noise:<6} {0:<8} {'-':<8} {'squelched' if squelch != '0' else ''}")
    sys.exit(0)
pos = [best(data[k * L:(k + 1) * L]) for k in range(lines)]
where = max(set(pos), key=pos.count)
ok = sum(1 for p in pos if abs(p - where) <= 3)
print(f"{rate:<6} {noise:<6} {lines:<8} {100.0 * ok / lines:<8.1f}")
PY
    done
done
