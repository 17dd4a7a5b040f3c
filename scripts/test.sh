#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
scripts/setup.sh "$build" -DSTATION_WERROR=ON "$@"
# Every test passes at its first try: a real-time test takes its slack from what it
# measured, never from a second run.
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
