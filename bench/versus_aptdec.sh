#!/usr/bin/env bash
# pass2png and streak beside aptdec, a peer decoder (for measuring only: nothing of it goes
# into the station).
#
# Speed: the whole process on 1 and 12 minutes of a real recording (looped) at 11025 and
# 48000 Hz, best of several runs in one hyperfine run each; then peak memory of each
# program at 12 minutes, and of pass2png on an hour (a 10-minute pass inside noise).
# Goals: pass2png at least 10 times faster than aptdec, its memory flat with length
# (an hour under 32 MB).
#
# Pictures (unless QUALITY=0): synthetic passes (aptsynth) against the lines that were
# sent (bench/truth_measure): correlation of the picture channels at noise 0.1..0.7, eight
# seeds each, at 11025 and 48000 Hz; fine detail, row steadiness and mid-grey under the
# wedges on a clean pass; the first line shown under a tone, clipping, silence and a rise
# out of noise; the rows kept of a pass inside an hour of noise.
#
# aptdec: $APTDEC, else ../peers/build/aptdec beside the clone, else built once under
# build/peers from the tarball in ../shared/peers.
# Usage: bench/versus_aptdec.sh [build-dir] [recording.wav] [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
clip=${2:-$root/../shared/recordings/noaa19-48k-10s.wav}
runs=${3:-5}
peers=${PEERS:-$root/../shared/peers}
for tool in hyperfine sox; do
    command -v $tool >/dev/null || { echo "$tool is needed" >&2; exit 2; }
done
for program in streak pass2png aptsynth truth_measure; do
    [ -x "$build/bin/$program" ] || { echo "build $build/bin/$program first" >&2; exit 2; }
done
[ -f "$clip" ] || { echo "no recording $clip" >&2; exit 2; }

aptdec=${APTDEC:-$root/../peers/build/aptdec}
if [ ! -x "$aptdec" ]; then
    aptdec=$build/peers/build/aptdec
    if [ ! -x "$aptdec" ]; then
        tarball=$(ls "$peers"/aptdec-*.tar.gz | head -1)
        mkdir -p "$build/peers"
        tar -xzf "$tarball" -C "$build/peers"
        cmake -S "$build/peers" -B "$build/peers/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
        ninja -C "$build/peers/build" >/dev/null
    fi
fi
bin=$build/bin

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p out
export STATION_DISPLAY=none STATION_SPEED=max

peak_kb() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F: '/Maximum resident/ { print $2 + 0 }'; }

echo "== speed (best of $runs)"
seconds=$(soxi -D "$clip")
for minutes in 1 12; do
    length=$((minutes * 60))
    repeats=$(awk -v s="$seconds" -v l="$length" 'BEGIN { r = int(l / s + 0.999) - 1; print (r < 0 ? 0 : r) }')
    for rate in 11025 48000; do
        wav=pass${minutes}m$rate.wav
        sox -G "$clip" -r $rate -b 16 -c 1 "$wav" repeat "$repeats" trim 0 $length
        hyperfine --warmup 1 --runs "$runs" --export-json "t.json" \
            -n pass2png "$bin/pass2png $wav out/p.png" \
            -n streak "STATION_SIGNAL=$wav $bin/streak /n /l$((minutes * 130)) out/s.dat" \
            -n aptdec "$aptdec -i r -d out -o a.png $wav" >/dev/null 2>&1
        /usr/bin/python3 - "$minutes" "$rate" <<'PY'
import json, sys
r = json.load(open("t.json"))["results"]
best = {x["command"]: min(x["times"]) for x in r}
print(f"{sys.argv[1]:>2} min at {sys.argv[2]:>5} Hz: pass2png {best['pass2png']:.3f} s, "
      f"streak {best['streak']:.3f} s, aptdec {best['aptdec']:.3f} s; "
      f"aptdec / pass2png = {best['aptdec'] / best['pass2png']:.1f}, "
      f"aptdec / streak = {best['aptdec'] / best['streak']:.1f}")
PY
    done
done
for rate in 11025 48000; do
    wav=pass12m$rate.wav
    echo "peak memory, 12 min at $rate Hz: pass2png $(peak_kb "$bin/pass2png" $wav out/p.png) KB," \
         "streak $(peak_kb env STATION_SIGNAL=$wav "$bin/streak" /n /l1600 out/s.dat) KB," \
         "aptdec $(peak_kb "$aptdec" -i r -d out -o a.png $wav) KB"
done
"$bin/aptsynth" hour.wav 11025 noaa,lines=1200,noise=0.3,seed=3,pad=1500,truth=hour.pgm
echo "peak memory, an hour at 11025 Hz: pass2png $(peak_kb "$bin/pass2png" hour.wav out/hour.png) KB"
echo "  the hour's picture: $("$bin/truth_measure" hour.pgm out/hour.png)"

[ "${QUALITY:-1}" = 0 ] && exit 0

# One synthetic pass through both decoders: the figures of truth_measure, one line each.
measure() {  # rate options
    "$bin/aptsynth" m.wav "$1" "noaa,truth=m.pgm,$2" >/dev/null
    rm -f out/m.png out/a.png
    "$bin/pass2png" m.wav out/m.png 2>/dev/null || true
    "$aptdec" -i r -d out -o a.png m.wav >/dev/null 2>&1 || true
    echo "ours $( [ -f out/m.png ] && "$bin/truth_measure" m.pgm out/m.png || echo none)"
    echo "peer $( [ -f out/a.png ] && "$bin/truth_measure" m.pgm out/a.png || echo none)"
}
field() { sed -n "s/.*$1=\([-0-9.]*\).*/\1/p"; }

echo "== correlation with the lines sent (mean of eight seeds; 300 lines)"
for rate in 11025 48000; do
    for noise in 0.1 0.3 0.5 0.7; do
        ours=0 peer=0
        for seed in 1 2 3 4 5 6 7 8; do
            out=$(measure $rate "lines=300,noise=$noise,seed=$seed")
            ours=$(awk -v a="$ours" -v b="$(echo "$out" | grep ^ours | field corr)" 'BEGIN { print a + (b == "" ? 0 : b) / 8 }')
            peer=$(awk -v a="$peer" -v b="$(echo "$out" | grep ^peer | field corr)" 'BEGIN { print a + (b == "" ? 0 : b) / 8 }')
        done
        printf '%5d Hz, noise %s: pass2png %.3f, aptdec %.3f\n' $rate $noise "$ours" "$peer"
    done
done

echo "== a clean pass (fine detail hp, row wobble and mid-grey spread under the wedges, grey levels)"
measure 11025 "lines=600,seed=4"
echo "== the first line shown (first) and rows kept before and after the pass"
for case in "noise=0.7,seed=5" "tone=1800,seed=7" "tone=2900,seed=7" "clip=12,seed=8" \
            "silence=10,seed=9" "rise=60,noise=0.1,pad=20,seed=4"; do
    echo "-- $case at 11025 Hz"
    measure 11025 "lines=300,$case"
done
