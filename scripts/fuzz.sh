#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang under the address and undefined-behaviour
# sanitizers, the whole tree instrumented for coverage, in its own build directory;
# replays every seed corpus (fuzz/corpus/<target>/), then fuzzes each target for
# FUZZ_SECONDS (default 10). Any crash, hang, leak or out-of-bounds access fails it.
# FUZZ_TARGETS="depix keyscript" limits the run to some targets.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-fuzz}
seconds=${FUZZ_SECONDS:-10}
all_targets="depix station_config curve_library histogram palette_text keyscript
  synth_options settings screen_state recording tle"
targets=${FUZZ_TARGETS:-$all_targets}

for tool in clang clang++; do
  if ! command -v "$tool" >/dev/null; then
    echo "fuzz.sh: $tool is needed (apt-get install clang)" >&2
    exit 1
  fi
done
instrument="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
instrument="$instrument -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DSTATION_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS="$instrument" \
  -DCMAKE_CXX_FLAGS="$instrument" >/dev/null
binaries=()
for t in $targets; do binaries+=("${t}_fuzz"); done
cmake --build "$build" --target "${binaries[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for t in $targets; do
  bin="$build/bin/${t}_fuzz"
  seeds="fuzz/corpus/$t"
  # Replay: every seed must be read (or refused) cleanly.
  "$bin" -runs=0 "$seeds" 2>"$work/$t.replay" || { cat "$work/$t.replay" >&2; exit 1; }
  # Fuzz in a scratch copy so the committed seeds stay as they are; findings land in the
  # scratch directory too, and the log names them.
  mkdir -p "$work/$t"
  cp "$seeds"/* "$work/$t"/
  if ! "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
      -artifact_prefix="$work/$t-" -print_final_stats=1 "$work/$t" 2>"$work/$t.log"; then
    cat "$work/$t.log" >&2
    for found in "$work/$t"-*; do
      [ -e "$found" ] && echo "fuzz.sh: $t: finding kept in build dir as $(basename "$found")" >&2 \
        && cp "$found" "$build/"
    done
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t.log")
  echo "fuzz.sh: $t: ${runs:-?} inputs in ${seconds} s, clean"
done
