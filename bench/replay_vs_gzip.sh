#!/usr/bin/env bash
# The capture engine against a plain byte-stream tool: a 1400-line pass already
# demodulated (raw: replay) through streak, and gzip -6 of the same file, side by side in
# one hyperfine run on the same machine (goal: streak no slower than gzip).
# Usage: bench/replay_vs_gzip.sh [build-dir] [runs]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-10}
for tool in streak aptsynth; do
    [ -x "$build/bin/$tool" ] || { echo "build $build/bin/$tool first" >&2; exit 2; }
done
command -v hyperfine >/dev/null || { echo "hyperfine is needed" >&2; exit 2; }
command -v gzip >/dev/null || { echo "gzip is needed" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

export STATION_DISPLAY=none STATION_SPEED=max
# 1440 lines of signal, captured once to the raw samples the replay reads back.
"$build/bin/aptsynth" pass.wav 11025 noaa,lines=1440,noise=0.02 >/dev/null
STATION_SIGNAL=pass.wav "$build/bin/streak" /n /l1440 raw.dat >/dev/null
ls -l raw.dat
hyperfine --runs "$runs" --warmup 2 -N \
    -n "streak /n, 1400-line raw replay" \
    "env STATION_SIGNAL=raw:raw.dat '$build/bin/streak' /n REPLAY.DAT" \
    -n "gzip -6 of the same file" \
    "gzip -6 -kf raw.dat"
ls -l REPLAY.DAT raw.dat.gz
