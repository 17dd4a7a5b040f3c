#!/usr/bin/env bash
# Writes what the station makes of a fixed set of signals into OUT_DIR, one folder per
# run (capture file, histogram file, standard output and error, exit status), so that two
# builds can be compared byte for byte: `diff -r OUT_A OUT_B`.
# The signals: recordings given as arguments (each also resampled to 11025 and 8000 Hz
# with sox), synthetic passes (weak, drifting, Doppler, a fade) as WAV files and as the
# synth: source, a raw replay of a capture, and the pipe, each captured by streak headless
# in virtual time, unlocked and phase-locked (/p, not the pipe); pass2png's picture of each recording.
# Usage: bench/same_outputs.sh BUILD_DIR OUT_DIR [RECORDING.wav ...]
set -euo pipefail
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
shift 2
recordings=()
for r in "$@"; do recordings+=("$(cd "$(dirname "$r")" && pwd)/$(basename "$r")"); done
command -v sox >/dev/null || { echo "needs sox" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export STATION_DISPLAY=none STATION_SPEED=max
unset STATION_DEMOD STATION_KEYS STATION_SCREEN

# sox without dither and with its fixed random numbers: the same bytes every run.
resample() { sox -R "$1" -D "${@:2}"; }

# capture NAME SIGNAL [streak arguments...]: one streak run in a folder of its own. A file
# is named by a link in the run's folder, so that messages do not name the work folder.
capture() {
    local name=$1 signal=$2
    shift 2
    local dir="$out/$name"
    rm -rf "$dir"
    mkdir -p "$dir"
    case $signal in
        /*) ln -s "$signal" "$dir/$(basename "$signal")"; signal=$(basename "$signal") ;;
        raw:/*) ln -s "${signal#raw:}" "$dir/in.raw"; signal=raw:in.raw ;;
    esac
    (cd "$dir" && set +e
     STATION_SIGNAL=$signal "$build/bin/streak" "$@" PASS.DAT </dev/null >stdout.txt 2>stderr.txt
     echo $? >status.txt)
    find "$dir" -type l -delete
}

# A pipe: the audio as signed 16-bit PCM on standard input.
capture_pipe() {
    local name=$1 wav=$2 rate=$3
    shift 3
    local dir="$out/$name"
    rm -rf "$dir"
    mkdir -p "$dir"
    (cd "$dir" && set +e
     resample "$wav" -t raw -e signed -b 16 -c 1 -r "$rate" - |
         STATION_SIGNAL=pipe:$rate "$build/bin/streak" "$@" PASS.DAT >stdout.txt 2>stderr.txt
     echo $? >status.txt)
}

picture() {
    local name=$1 input=$2
    local dir="$out/$name"
    rm -rf "$dir"
    mkdir -p "$dir"
    ln -s "$input" "$dir/$(basename "$input")"
    (cd "$dir" && set +e
     "$build/bin/pass2png" "$(basename "$input")" pass.png </dev/null >stdout.txt 2>stderr.txt
     echo $? >status.txt)
    find "$dir" -type l -delete
}

wavs=()
for r in "${recordings[@]}"; do
    base=$(basename "$r" .wav)
    cp "$r" "$work/$base.wav"
    wavs+=("$work/$base.wav")
    for rate in 11025 8000; do
        resample "$r" -r "$rate" "$work/$base-$rate.wav"
        wavs+=("$work/$base-$rate.wav")
    done
done

synth_specs=(
    "weak:noaa,lines=120,noise=0.45,seed=3"
    "drift:noaa,lines=120,noise=0.05,drift=300,seed=5"
    "doppler:noaa,lines=120,noise=0.1,doppler=80,phase=700,seed=9"
    "fade:noaa,lines=120,noise=0.05,fade=12,seed=2"
    "meteor:meteor,lines=60,noise=0.05,seed=4"
)
for spec in "${synth_specs[@]}"; do
    name=${spec%%:*}
    options=${spec#*:}
    for rate in 48000 11025 8000; do
        "$build/bin/aptsynth" "$work/synth-$name-$rate.wav" "$rate" "$options" >/dev/null
        cp "$work/synth-$name-$rate.wav" "$out/aptsynth-$name-$rate.wav"
        wavs+=("$work/synth-$name-$rate.wav")
    done
done

for wav in "${wavs[@]}"; do
    base=$(basename "$wav" .wav)
    capture "$base-n" "$wav" /n /l2000
    capture "$base-np" "$wav" /n /p /l2000
    case $base in *meteor*) capture "$base-m" "$wav" /m /l2000 ;; esac
    picture "$base-png" "$wav"
done
# The demodulator's settings on a weak pass.
for mode in wide narrow; do
    STATION_DEMOD=$mode capture "demod-$mode-n" "$work/synth-weak-11025.wav" /n /l2000
done
# The synth: source itself, unlocked (drift shows) and locked.
capture "synthsrc-drift-n" "synth:noaa,lines=150,noise=0.1,drift=200,doppler=50,seed=7" /n /l2000
capture "synthsrc-drift-np" "synth:noaa,lines=150,noise=0.1,drift=200,doppler=50,seed=7" /n /p /l2000
capture "synthsrc-meteor-m" "synth:meteor,lines=80,seed=7" /m /l2000
# A raw replay of a capture made above.
raw=$out/synth-doppler-11025-n/PASS.DAT
capture "raw-n" "raw:$raw" /n /l2000
capture "raw-np" "raw:$raw" /n /p /l2000
# The pipe, unlocked: a locked card reads the period the pipe's reader has measured by
# then, which depends on how far ahead of the card that thread happens to be.
for wav in "$work/synth-drift-11025.wav" "$work/synth-weak-48000.wav" "${wavs[0]}"; do
    capture_pipe "pipe-$(basename "$wav" .wav)-n" "$wav" 11025 /n /l2000
done
capture_pipe "pipe-8000-n" "$work/synth-doppler-8000.wav" 8000 /n /l2000
echo "$(ls "$out" | wc -l) runs in $out"
