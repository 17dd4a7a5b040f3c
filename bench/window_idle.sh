#!/usr/bin/env bash
# CPU taken by skyvue idling at its menu with its window open and the text cursor
# blinking (goal: under 2% of one core for the whole process, every thread counted).
# Starts a private X server, runs the real program in a scratch folder, checks from the
# screen-state file that the cursor is shown, and measures the process's CPU time over a
# stretch while it waits for a key.
# Usage: bench/window_idle.sh [build-dir] [seconds]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
seconds=${2:-10}
program="$build/bin/skyvue"
[ -x "$program" ] || { echo "build $program first" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "Xvfb is needed" >&2; exit 2; }
work=$(mktemp -d)
exec 3< <(exec Xvfb -displayfd 1 -screen 0 1600x1200x24 -nolisten tcp 2>/dev/null)
read -r display <&3
xvfb=$!  # the process substitution is the X server itself
pid=
trap '[ -n "$pid" ] && kill $pid 2>/dev/null; kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
cpu_ns() {  # every thread's run time so far
    local total=0 t
    for t in /proc/"$1"/task/*/schedstat; do total=$((total + $(cut -d' ' -f1 "$t"))); done
    echo "$total"
}
cd "$work"
DISPLAY=:$display STATION_DISPLAY=window STATION_MOUSE=yes STATION_SCREEN="$work/screen" \
    "$program" >/dev/null 2>"$work/err" &
pid=$!
sleep 3  # drawn and waiting at the menu
kill -0 $pid 2>/dev/null || { echo "skyvue ended early:" >&2; cat "$work/err" >&2; exit 2; }
# Cursor start line at byte 24 of the screen state: bit 5 hides the cursor.
start=$(od -An -tu1 -j24 -N1 "$work/screen" | tr -d ' ')
mode=$(od -An -tu1 -j12 -N1 "$work/screen" | tr -d ' ')
cursor=shown
(( start & 32 )) && cursor=hidden
a=$(cpu_ns $pid)
sleep "$seconds"
b=$(cpu_ns $pid)
awk -v ns=$((b - a)) -v s="$seconds" -v c="$cursor" -v m="$mode" \
    'BEGIN { printf "skyvue idle at its menu (mode %d, cursor %s), window open: %.2f%% of one core over %d s\n", m, c, ns / (s * 1e7), s }'
