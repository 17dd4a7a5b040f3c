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
# seeds each, at 11025 and 48000 Hz, pass2png also with --no-smoothing; fine detail, row
# steadiness and mid-grey under the wedges on a clean pass; the first line shown under a
# tone, clipping and silence; the rows' levels through a fade; the first good line of a
# pass rising out of noise (truth_measure --rows); the rows kept of a pass inside an hour
# of noise.
#
# aptdec: $APTDEC, else ../peers/build/aptdec beside the clone, else built once under
# build/peers from the tarball in ../shared/peers.
# Usage: bench/versus_aptdec.sh [build-dir] [recording.wav] [runs] (SPEED=0: the pictures
# only; QUALITY=0: the speed only)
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

if [ "${SPEED:-1}" != 0 ]; then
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
fi

[ "${QUALITY:-1}" = 0 ] && exit 0

# One synthetic pass through both decoders: the figures of truth_measure, one line each
# (pass2png also with --no-smoothing: "sharp"). ROWS=1: truth_measure --rows as well.
measure() {  # rate options
    "$bin/aptsynth" m.wav "$1" "noaa,truth=m.pgm,$2" >/dev/null
    rm -f out/m.png out/s.png out/a.png
    "$bin/pass2png" m.wav out/m.png 2>/dev/null || true
    "$bin/pass2png" m.wav out/s.png --no-smoothing 2>/dev/null || true
    "$aptdec" -i r -d out -o a.png m.wav >/dev/null 2>&1 || true
    for who in ours:m sharp:s peer:a; do
        local f=out/${who#*:}.png
        echo "${who%:*} $( [ -f $f ] && "$bin/truth_measure" m.pgm $f || echo none)"
        [ "${ROWS:-0}" = 1 ] && echo "${who%:*} $( [ -f $f ] && "$bin/truth_measure" --rows m.pgm $f 2>/dev/null || echo none)"
    done
    return 0
}
field() { sed -n "s/.*$1=\([-0-9.]*\).*/\1/p"; }
mean_of() {  # who field: the mean of that field over the lines of that decoder on stdin
    grep "^$1 " | field "$2" | awk '{ s += $1; n += 1 } END { printf "%.3f", n ? s / n : 0 }'
}
list_of() {  # who field: that field of each line of that decoder on stdin
    grep "^$1 " | field "$2" | tr '\n' ' ' | sed 's/ $//'
}

echo "== correlation with the lines sent (mean of eight seeds; 300 lines; sharp: --no-smoothing)"
for rate in 11025 48000; do
    for noise in 0.1 0.3 0.5 0.7; do
        all=$(for seed in 1 2 3 4 5 6 7 8; do measure $rate "lines=300,noise=$noise,seed=$seed"; done)
        printf '%5d Hz, noise %s: pass2png %s, sharp %s, aptdec %s\n' $rate $noise \
            "$(echo "$all" | mean_of ours corr)" "$(echo "$all" | mean_of sharp corr)" \
            "$(echo "$all" | mean_of peer corr)"
    done
done

echo "== a clean pass (fine detail hp, row wobble and mid-grey spread under the wedges, grey levels)"
measure 11025 "lines=600,seed=4"
measure 48000 "lines=600,seed=4" | sed 's/^/48000 Hz: /'
echo "== the first line shown (first) and rows kept before and after the pass"
for case in "noise=0.7,seed=5" "tone=1800,seed=7" "tone=2900,seed=7" "clip=12,seed=8" \
            "silence=10,seed=9"; do
    echo "-- $case at 11025 Hz"
    measure 11025 "lines=300,$case"
done
echo "== a 10 dB fade: for good (over 5 s halfway), and back (over 4 s and over 20 s)"
echo "   (wobble: the worst row's level off the truth)"
for case in fade=10 dip=10,dipat=60,diplen=4 dip=10,dipat=60,diplen=20; do
    echo "-- $case at 11025 Hz"
    measure 11025 "lines=300,seed=4,$case"
done
echo "== a pass rising out of noise: the first good line (truth_measure --rows start=;"
echo "   seeds 1-4; -1: no such line; rise in seconds, 20 s of noise before)"
for rise in 30 60 120; do
    for noise in 0.1 0.3 0.5; do
        all=$(for seed in 1 2 3 4; do
            ROWS=1 measure 11025 "lines=360,rise=$rise,noise=$noise,pad=20,seed=$seed" | grep start=
        done)
        printf 'rise %3d s, noise %s: pass2png %s; sharp %s; aptdec %s\n' $rise $noise \
            "$(echo "$all" | list_of ours start)" "$(echo "$all" | list_of sharp start)" \
            "$(echo "$all" | list_of peer start)"
    done
done
