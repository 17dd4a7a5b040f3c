#!/usr/bin/env bash
# Builds the GIF decoder's libFuzzer target with clang under the address and
# undefined-behaviour sanitizers, replays the seed corpus, then fuzzes for a while
# (FUZZ_SECONDS, default 60). Any crash, hang, leak or out-of-bounds access fails it.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DSTATION_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target depix_fuzz

# Replay: every seed must decode (or be refused) cleanly.
"$build"/bin/depix_fuzz -runs=0 fuzz/corpus

# Fuzz in a scratch copy so the committed seeds stay as they are.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp fuzz/corpus/* "$work"/
"$build"/bin/depix_fuzz -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=16384 -print_final_stats=1 "$work"
