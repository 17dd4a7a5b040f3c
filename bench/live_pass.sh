#!/usr/bin/env bash
# A whole pass in real time, as a station's user runs it: streak records a 12-minute
# synthetic NOAA pass at STATION_SPEED=1 three ways at once, each in a folder of its own:
#   audio   headless, from a sound server of its own (a null sink's monitor, paplay into it)
#   window  the same through a sound server of its own, with the window open under Xvfb
#   pipe    headless, from pipe:48000 fed at the real sample rate, as rtl_fm delivers
# and reports for each: lines written, lines whose sync A is out of place, samples lost,
# the CPU of the whole process (all threads) as a share of one core over the run, and its
# resident memory sampled once a minute. Needs pulseaudio, pulseaudio-utils, sox, xvfb.
# Usage: bench/live_pass.sh [build-dir] [minutes] [runs...]   (default: build 12 audio window pipe)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
minutes=${2:-12}
shift 2 2>/dev/null || shift $#
runs=("$@")
[ ${#runs[@]} -gt 0 ] || runs=(audio window pipe)
bin=$build/bin
for tool in pulseaudio paplay pactl sox Xvfb; do
    command -v $tool >/dev/null || { echo "live_pass: $tool is missing" >&2; exit 2; }
done
[ -x "$bin/streak" ] && [ -x "$bin/aptsynth" ] || { echo "live_pass: build $build first" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/live_pass.XXXXXX")
trap 'rm -rf "$work"' EXIT
pids=()  # what a run started, stopped when the run ends however it ends
stop_mine() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
}

lines=${LIVE_LINES:-$((minutes * 120))}
rate=48000  # rtl_fm's usual rate, a whole number of samples to a line
# Ten seconds more than the capture needs: the sync search and the sound server's start.
"$bin/aptsynth" "$work/pass.wav" $rate "noaa,lines=$((lines + 20)),noise=0.02" >/dev/null
sox "$work/pass.wav" -t raw -e signed -b 16 -c 1 -r $rate "$work/pass.raw"

# Runs a client of the sound server in folder $1.
pulse_env() {
    local dir=$1
    shift
    PULSE_SERVER=unix:$dir/native PULSE_CLIENTCONFIG=$dir/client.conf PULSE_COOKIE=$dir/cookie \
        PULSE_RUNTIME_PATH=$dir/run "$@"
}

# A sound server of its own in folder $1: socket, runtime folder, no system set-up.
start_server() {
    local dir=$1
    mkdir -p "$dir/run"
    cat > "$dir/server.pa" <<EOF
load-module module-native-protocol-unix socket=$dir/native auth-anonymous=1
load-module module-null-sink sink_name=station rate=48000
set-default-sink station
set-default-source station.monitor
EOF
    # Its clients keep their cookie and runtime folder here too, not in the user's home.
    printf 'autospawn = no\ncookie-file = %s/cookie\n' "$dir" > "$dir/client.conf"
    HOME=$dir XDG_RUNTIME_DIR=$dir/run PULSE_RUNTIME_PATH=$dir/run \
        pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes \
        --use-pid-file=no -F "$dir/server.pa" > "$dir/server.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do
        pulse_env "$dir" pactl info >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "live_pass: the sound server in $dir did not start" >&2
    return 1
}

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
rss_kb() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }

# Follows process $2 until it ends; writes the figures of run $1 to $3.
watch_run() {
    local name=$1 pid=$2 out=$3 hz start t0 t1 c1 rss=()
    hz=$(getconf CLK_TCK)
    t0=$(date +%s.%N)
    start=$(cpu_ticks "$pid")
    local next=$(($(date +%s) + 60))
    c1=$start
    while kill -0 "$pid" 2>/dev/null; do
        if [ "$(date +%s)" -ge $next ]; then
            rss+=("$(rss_kb "$pid")")
            next=$((next + 60))
        fi
        c1=$(cpu_ticks "$pid")
        [ "$c1" = 0 ] || t1=$(date +%s.%N)
        sleep 1
    done
    awk -v n="$name" -v c=$((c1 - start)) -v hz="$hz" -v a="$t0" -v b="${t1:-$t0}" \
        -v r="${rss[*]:-}" 'BEGIN {
            s = b - a; printf "%s: %.0f s, CPU %.2f%% of a core, RSS by minute (KB): %s\n",
                n, s, (s > 0 ? 100 * c / hz / s : 0), r }' > "$out"
}

# Lines in the file, where their sync A is against line 0's, samples lost as streak says.
check_capture() {
    local dir=$1
    /usr/bin/python3 - "$dir/PASS.DAT" "$dir/stdout" <<'EOF'
import re, sys
data = open(sys.argv[1], 'rb').read()
out = open(sys.argv[2], 'rb').read().decode('latin-1')
# Sync A's shape at 4800 per second: four low words, seven cycles of 1040 Hz.
shape = [1 if 4 <= w < 32 and (w - 4) % 4 < 2 else -1
         for w in (int((i + 0.5) * 4160 / 4800) for i in range(40))]
mean = sum(shape) / 40
shape = [v - mean for v in shape]
def sync(line):
    # Roughly at the first rise with six more close behind, then where the shape fits
    # best, so that a level that moves does not move the place by a sample.
    rises, low = [], False
    for i, v in enumerate(line):
        if v < 64: low = True
        if v > 192 and low: rises.append(i); low = False
    rough = next((rises[k] for k in range(len(rises) - 6) if rises[k + 6] - rises[k] < 34), -1)
    if rough < 0: return -1
    places = [a for a in range(rough - 9, rough) if 0 <= a and a + 40 <= len(line)]
    return max(places, key=lambda a: sum(s * line[a + i] for i, s in enumerate(shape)), default=-1)
offsets = [sync(data[b:b + 2400]) for b in range(0, len(data) - 2399, 2400)]
lost = re.search(r'([0-9]+) samples lost', out)
# A lost sample moves every later line; a single line a sample off is the place of a
# burst whose start falls between two samples, read through noise.
far = sum(1 for o in offsets if o < 0 or abs(o - offsets[0]) > 1)
near = sum(1 for o in offsets if abs(o - offsets[0]) == 1)
def steady(k): return len(set(offsets[k:k + 4])) == 1
moves = sum(1 for k in range(4, len(offsets) - 3)
            if steady(k - 4) and steady(k) and offsets[k - 1] != offsets[k])
print(f"lines {len(offsets)}, sync A more than a sample from line 0's place in {far}, "
      f"one sample off in {near}, lasting moves {moves}, "
      f"samples lost {lost.group(1) if lost else 0}")
EOF
}

run_one() {
    local name=$1 dir=$work/$1 env=() pid
    mkdir -p "$dir"
    case $name in
        audio | window)
            start_server "$dir"
            env=(PULSE_SERVER=unix:$dir/native PULSE_CLIENTCONFIG=$dir/client.conf
                PULSE_COOKIE=$dir/cookie PULSE_RUNTIME_PATH=$dir/run STATION_SIGNAL=audio
                STATION_SCREEN=$dir/screen.state)
            if [ "$name" = window ]; then
                exec {xfd}< <(exec Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null)
                pids+=($!)
                local display
                read -r display <&$xfd
                env+=(DISPLAY=:$display STATION_DISPLAY=window)
            else
                env+=(STATION_DISPLAY=none)
            fi
            (cd "$dir" && exec env "${env[@]}" STATION_SPEED=1 "$bin/streak" PASS.DAT /n /l$lines \
                > stdout 2> stderr) &
            pid=$!
            sleep 1
            # It is still playing the last seconds when the run stops its server.
            pulse_env "$dir" paplay "$work/pass.wav" 2> "$dir/paplay.err" &
            pids+=($!)
            ;;
        pipe)
            mkfifo "$dir/feed"
            # Twenty milliseconds at a time, on a schedule, as a receiver delivers them.
            /usr/bin/python3 - "$work/pass.raw" "$dir/feed" $rate <<'EOF' &
import sys, time
data = open(sys.argv[1], 'rb').read()
chunk = int(sys.argv[3]) * 2 // 50
with open(sys.argv[2], 'wb', buffering=0) as out:
    start = time.monotonic()
    for k, at in enumerate(range(0, len(data), chunk)):
        delay = start + k / 50 - time.monotonic()
        if delay > 0: time.sleep(delay)
        try: out.write(data[at:at + chunk])
        except BrokenPipeError: break
EOF
            pids+=($!)
            (cd "$dir" && exec env STATION_SIGNAL=pipe:$rate STATION_DISPLAY=none STATION_SPEED=1 \
                STATION_SCREEN="$dir/screen.state" \
                "$bin/streak" PASS.DAT /n /l$lines < feed > stdout 2> stderr) &
            pid=$!
            ;;
        *) echo "live_pass: no run called $name" >&2; return 2 ;;
    esac
    pids+=($pid)
    watch_run "$name" $pid "$dir/figures"
    wait $pid || echo "$name: streak ended with status $?" >> "$dir/figures"
    echo "$(cat "$dir/figures"); $(check_capture "$dir")"
    [ -s "$dir/stderr" ] && sed "s/^/$name stderr: /" "$dir/stderr" | head -5
    return 0
}

echo "live_pass: ${runs[*]}, $minutes minutes ($lines lines) each, at once; started $(date -u +%H:%M:%S)"
for r in "${runs[@]}"; do
    (trap stop_mine EXIT; run_one "$r") > "$work/$r.report" 2>&1 &
done
wait
for r in "${runs[@]}"; do cat "$work/$r.report"; done
