#!/usr/bin/env bash
# Makes the pictures of doc/walkthrough.md again: builds, runs the headless tour
# (tools/station-demo.keys) on the synthetic pass in a folder of its own and copies its
# screenshots into doc/img/. Run it after a change to what the station draws.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh" "$root/build" >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/shots"
cp "$root/build/bin/CURVE.DAT" "$work/"
sed "s#@SHOTS@#$work/shots#g" "$root/tools/station-demo.keys" > "$work/tour.keys"
(cd "$work" && STATION_DISPLAY=none STATION_SPEED=max STATION_SIGNAL=synth \
  STATION_CLOCK=12:00:00 STATION_KEYS="$work/tour.keys" "$root/build/bin/skyvue" >/dev/null)
mkdir -p "$root/doc/img"
rm -f "$root/doc/img"/*.png
cp "$work/shots"/*.png "$root/doc/img/"
ls -1 "$root/doc/img"
