#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
scripts/setup.sh "$build" -DSTATION_WERROR=ON "$@"
# Every test passes at its first try: a real-time test takes its slack from what it
# measured, never from a second run. The real-time tests run after the rest, on a machine
# not kept busy by them: beside a full core's work per test (the sanitizer builds' quick
# tests), a sound card's capture once came out with a line a sample off.
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" -LE live
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" -L live
