#!/usr/bin/env bash
# streak beside aptdec, whole process, on 12 minutes of a real recording at 11025 and
# 48000 Hz: best of several runs in one hyperfine run per rate, then each program's peak
# memory. Goal: streak at least 6 times faster at both rates, and no more memory.
# aptdec is built once under build/peers from the tarball in ../shared/peers (it is a
# peer for measuring only: nothing of it goes into the station).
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
[ -x "$build/bin/streak" ] || { echo "build $build/bin/streak first" >&2; exit 2; }
[ -f "$clip" ] || { echo "no recording $clip" >&2; exit 2; }

aptdec=$build/peers/build/aptdec
if [ ! -x "$aptdec" ]; then
    tarball=$(ls "$peers"/aptdec-*.tar.gz | head -1)
    mkdir -p "$build/peers"
    tar -xzf "$tarball" -C "$build/peers"
    cmake -S "$build/peers" -B "$build/peers/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    ninja -C "$build/peers/build" >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# 12 minutes of the clip, looped.
seconds=$(soxi -D "$clip")
repeats=$(awk -v s="$seconds" 'BEGIN { r = int(720 / s + 0.999) - 1; print (r < 0 ? 0 : r) }')
for rate in 11025 48000; do
    sox -G "$clip" -r $rate -b 16 -c 1 pass$rate.wav repeat "$repeats" trim 0 720
done
mkdir -p out

export STATION_DISPLAY=none STATION_SPEED=max
for rate in 11025 48000; do
    echo "== $rate Hz, $(soxi -d pass$rate.wav)"
    hyperfine --warmup 1 --runs "$runs" --export-json "t$rate.json" \
        -n streak "STATION_SIGNAL=pass$rate.wav $build/bin/streak /n /l1440 out/s$rate.dat" \
        -n aptdec "$aptdec -i r -d out -o a$rate.png pass$rate.wav" >/dev/null
    /usr/bin/python3 - "$rate" <<'PY'
import json, sys
r = json.load(open(f"t{sys.argv[1]}.json"))["results"]
best = {x["command"]: min(x["times"]) for x in r}
print(f"best of {len(r[0]['times'])}: streak {best['streak']:.3f} s, aptdec {best['aptdec']:.3f} s,"
      f" aptdec / streak = {best['aptdec'] / best['streak']:.2f}")
PY
    for who in streak aptdec; do
        if [ $who = streak ]; then
            cmd=(env STATION_SIGNAL=pass$rate.wav "$build/bin/streak" /n /l1440 out/s$rate.dat)
        else
            cmd=("$aptdec" -i r -d out -o a$rate.png pass$rate.wav)
        fi
        kb=$(/usr/bin/time -v "${cmd[@]}" 2>&1 >/dev/null | awk -F: '/Maximum resident/ { print $2 + 0 }')
        echo "peak memory $who: $kb KB"
    done
done
