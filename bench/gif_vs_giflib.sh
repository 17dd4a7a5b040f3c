#!/usr/bin/env bash
# lzwout and depix as whole processes against giflib's own programs, on the same
# 1024 x 768 picture, side by side in one hyperfine run on the same machine (goal: ours
# no slower). lzwout reads the picture from the emulated screen (painted by
# stationscreen) and writes its GIF file; gif2rgb -s reads the same picture as RGB bytes
# (and so also picks a colour table) and writes its GIF to a pipe. depix and gif2rgb -1
# decode the GIF lzwout wrote, to a file each. The first pair, with no work to do, is
# the cost of starting a program: what linking lean buys.
# Usage: bench/gif_vs_giflib.sh [build-dir] [runs] [baseline-build-dir]
#   baseline-build-dir: another build whose lzwout and depix run in the same table.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-30}
base=${3:+$(cd "$3" && pwd)}
for tool in lzwout depix stationscreen; do
    [ -x "$build/bin/$tool" ] || { echo "build $build/bin/$tool first" >&2; exit 2; }
done
for tool in hyperfine gif2rgb; do
    command -v "$tool" >/dev/null || { echo "$tool is needed (hyperfine, giflib-tools)" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export STATION_DISPLAY=none STATION_SCREEN="$work/screen.state" STATION_SPEED=max
# The programs' console output (the usage texts of the start-only runs) goes to standard
# output only, as when skyvue starts an exporter, so the painted picture stays on the
# shared screen for every lzwout run.
export STATION_CHILD=1

# A picture like an enlarged pass: smooth bands of grey with noise, 256 levels, and the
# grey DAC (6-bit) an enhancement curve would load.
/usr/bin/python3 - <<'PY'
import random
random.seed(7)
w, h = 1024, 768
rows = bytearray()
for y in range(h):
    for x in range(w):
        v = (x * 255 // w + (y // 96) * 37 + random.randint(-6, 6)) % 256
        rows.append(v)
open("in.pgm", "wb").write(b"P5\n%d %d\n255\n" % (w, h) + rows)
open("in.pal", "wb").write(bytes(i // 4 for i in range(256) for _ in range(3)))
open("in.rgb", "wb").write(bytes(v * 255 // 252 & 0xFC for v in rows for _ in range(3)))
PY
"$build/bin/stationscreen" paint screen.state 6 in.pgm in.pal
"$build/bin/lzwout" PIC.GIF 6
ls -l PIC.GIF

args=(
    -n "lzwout, start only (no arguments)" "$build/bin/lzwout"
    -n "depix, start only (no arguments)" "$build/bin/depix"
    -n "lzwout, screen to GIF" "$build/bin/lzwout OUT.GIF 6"
    -n "giflib gif2rgb -s, RGB to GIF" "gif2rgb -1 -s 1024 768 in.rgb"
    -n "depix, GIF to .dat" "$build/bin/depix PIC.GIF PIC.dat"
    -n "giflib gif2rgb -1, GIF to RGB" "gif2rgb -1 -o PIC.rgb PIC.GIF"
)
if [ -n "$base" ]; then
    args+=(
        -n "baseline lzwout, start only" "$base/bin/lzwout"
        -n "baseline depix, start only" "$base/bin/depix"
        -n "baseline lzwout, screen to GIF" "$base/bin/lzwout BASE.GIF 6"
        -n "baseline depix, GIF to .dat" "$base/bin/depix PIC.GIF BASE.dat"
    )
fi
# Each once, so that a failure shows here: the programs without arguments end with their
# usage and status 255, for which hyperfine is told to ignore exit statuses.
"$build/bin/depix" PIC.GIF PIC.dat >/dev/null
gif2rgb -1 -s 1024 768 in.rgb >PEER.GIF
gif2rgb -1 -o PIC.rgb PIC.GIF
[ "$(stat -c %s PIC.dat)" = $((1024 * 768)) ] || { echo "depix did not decode the picture" >&2; exit 1; }
ls -l PIC.GIF PEER.GIF PIC.dat PIC.rgb
hyperfine -N -i --output=pipe --runs "$runs" --warmup 3 "${args[@]}"
# Every lzwout run encoded the picture painted at the start, not a screen another run
# had drawn over.
"$build/bin/lzwout" AFTER.GIF 6 >/dev/null
cmp -s PIC.GIF AFTER.GIF || { echo "the screen changed under the runs" >&2; exit 1; }
