#!/usr/bin/env bash
# Runs the quick suite (every test but the live ones) with the calendar set to days that
# once broke it: the first of a month, early in the morning, and New Year's Day. Only the
# calendar moves: the monotonic clock and the files' own times stay real (libfaketime
# would otherwise shift every stat() result as well).
# Usage: scripts/test_dates.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-${BUILD_DIR:-build}}
command -v faketime >/dev/null || { echo "faketime is missing (Debian package faketime)" >&2; exit 1; }
export FAKETIME_DONT_FAKE_MONOTONIC=1 NO_FAKE_STAT=1
# libfaketime opens a descriptor of its own before main, so a child started with its
# standard input closed finds descriptor 0 taken: that test cannot be arranged under it.
exclude='^Sources\.PipeRefuses(AClosedStandardInput|AStandardInputThatWasClosedAtStart)$'
for when in "2027-02-01 10:00:00" "2027-03-01 00:30:00" "2027-01-01 03:00:00" \
            "2028-02-29 23:59:30"; do
  echo "== suite on $when"
  faketime -f "@$when" ctest --test-dir "$build" -LE live -E "$exclude" \
      --output-on-failure -j"$(nproc)" >"$build/test_dates.log" 2>&1 ||
    { cat "$build/test_dates.log"; exit 1; }
  tail -n 3 "$build/test_dates.log" | head -n 1
done
