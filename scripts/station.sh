#!/usr/bin/env bash
# Installs what is missing, builds, and runs the station program in ./station-data
# (its configuration, curve library, captures and exports live there). Arguments are
# passed on to skyvue.
#
# With a display, skyvue opens its window. Without one (and with no STATION_KEYS or
# STATION_DISPLAY of your own) it runs a short headless tour instead: a synthetic pass
# captured, shown and exported, with screenshots in station-data/shots/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh" "$root/build"
mkdir -p "$root/station-data"
cd "$root/station-data"
# skyvue never creates its curve library; a new station starts with ours.
[ -e CURVE.DAT ] || cp "$root/build/bin/CURVE.DAT" CURVE.DAT

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${STATION_DISPLAY:-}${STATION_KEYS:-}" ]; then
  shots="$root/station-data/shots"
  mkdir -p "$shots"
  sed "s#@SHOTS@#$shots#g" "$root/tools/station-demo.keys" > "$shots/tour.keys"
  echo "No display here: running a headless tour of the station on the synthetic pass."
  STATION_DISPLAY=none STATION_SPEED=max STATION_KEYS="$shots/tour.keys" \
    "$root/build/bin/skyvue" "$@"
  echo "Screenshots:"
  ls -1 "$shots"/*.png
  echo "Capture: $root/station-data/SAT.DAT   Export: $(ls -1 "$root"/station-data/SAT*.GIF | tail -1)"
  exit 0
fi
exec "$root/build/bin/skyvue" "$@"
