#!/usr/bin/env bash
# CPU taken by a program idling with its window open (goal: under 5% of a core).
# Starts a private X server, opens the window in each kind of mode, and measures the
# process's CPU time over a few seconds while the program waits for a key.
# Usage: bench/window_idle.sh [build-dir] [seconds]
set -euo pipefail
build=${1:-build}
seconds=${2:-5}
probe="$build/bin/pc_windowprobe"
[ -x "$probe" ] || { echo "build $probe first (target pc_windowprobe)" >&2; exit 2; }
screen=$(mktemp)
exec 3< <(exec Xvfb -displayfd 1 -screen 0 1600x1200x24 -nolisten tcp 2>/dev/null)
read -r display <&3
xvfb=$!  # the process substitution is the X server itself
trap 'kill $xvfb 2>/dev/null; rm -f "$screen"' EXIT
cpu_ns() {  # every thread's run time so far
    local total=0 t
    for t in /proc/"$1"/task/*/schedstat; do total=$((total + $(cut -d' ' -f1 "$t"))); done
    echo "$total"
}
for mode in 3 12 2E; do
    DISPLAY=:$display STATION_DISPLAY=window STATION_MOUSE=yes STATION_SCREEN=$screen \
        "$probe" "$mode" >/dev/null 2>&1 &
    pid=$!
    sleep 2  # drawn and waiting
    a=$(cpu_ns $pid)
    sleep "$seconds"
    b=$(cpu_ns $pid)
    kill $pid
    wait $pid 2>/dev/null || true
    awk -v m="$mode" -v ns=$((b - a)) -v s="$seconds" \
        'BEGIN { printf "mode %-3s idle with window: %.2f%% of a core\n", m, ns / (s * 1e7) }'
done
