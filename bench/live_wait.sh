#!/usr/bin/env bash
# CPU that waiting takes in real time (goal: at most 1% of one core, every thread
# counted): streak's level meter and its NOAA search on a silent card (`none`) and on a
# pipe that brings nothing (a squelched receiver), its delayed start (/tHH:MM two hours
# on), and skyvue at its menu in a window when Xvfb is there. Each runs headless in a
# scratch folder and is measured over a stretch, as ps would over it.
# Usage: bench/live_wait.sh [build-dir] [seconds]   (default 60 s each)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
seconds=${2:-60}
for tool in streak skyvue; do
    [ -x "$build/bin/$tool" ] || { echo "build $build/bin/$tool first" >&2; exit 2; }
done
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
cd "$work"
cpu_ns() {  # every thread's run time so far
    local total=0 t
    for t in /proc/"$1"/task/*/schedstat; do total=$((total + $(cut -d' ' -f1 "$t"))); done
    echo "$total"
}
# measure NAME PID: the share of one core PID takes over the stretch, after a settling second.
measure() {
    sleep 1
    kill -0 "$2" 2>/dev/null || { echo "$1: ended early" >&2; return; }
    local a b
    a=$(cpu_ns "$2")
    sleep "$seconds"
    b=$(cpu_ns "$2")
    awk -v n="$1" -v ns=$((b - a)) -v s="$seconds" 'BEGIN { printf "%-44s %6.2f%% of one core over %d s\n", n, ns / (s * 1e7), s }'
    kill "$2" 2>/dev/null || true
    wait "$2" 2>/dev/null || true
}
export STATION_SPEED=1 STATION_DISPLAY=none
STATION_SIGNAL=none "$build/bin/streak" >/dev/null 2>&1 &
pids+=($!); measure "streak level meter, no signal" $!
STATION_SIGNAL=none "$build/bin/streak" M.DAT /n >/dev/null 2>&1 &
pids+=($!); measure "streak NOAA search, no signal" $!
# A pipe whose writer is there but sends nothing: a receiver squelched by its own gate.
mkfifo quiet
sleep $((seconds + 30)) >quiet &
pids+=($!)
STATION_SIGNAL=pipe:48000 "$build/bin/streak" Q.DAT /n <quiet >/dev/null 2>&1 &
pids+=($!); measure "streak NOAA search, a pipe that brings nothing" $!
STATION_SIGNAL=none "$build/bin/streak" T.DAT /n "/t$(date -d '+2 hour' +%H:%M)" >/dev/null 2>&1 &
pids+=($!); measure "streak /t, waiting for its start time" $!
if command -v Xvfb >/dev/null; then
    exec 3< <(exec Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null)
    read -r display <&3
    pids+=($!)
    DISPLAY=:$display STATION_DISPLAY=window STATION_SIGNAL=none "$build/bin/skyvue" \
        >/dev/null 2>&1 &
    pids+=($!); measure "skyvue at its menu in a window" $!
fi
