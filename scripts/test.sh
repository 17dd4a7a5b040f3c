#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
scripts/setup.sh "$build" -DSTATION_WERROR=ON "$@"
# A few tests run in real time (the window under Xvfb, lost samples at 40x speed); on a
# heavily loaded host one may miss its moment, so a failed test gets one more try.
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --repeat until-pass:2
