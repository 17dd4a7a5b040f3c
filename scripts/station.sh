#!/usr/bin/env bash
# Installs what is missing, builds, sets up a station folder and runs the station
# program there (its configuration, curve library, captures and exports live in it).
#
#   scripts/station.sh [DIR]          DIR: any folder, made if missing (default
#                                     station-data/ in the project)
#   scripts/station.sh --setup [DIR]  only set the folder up: it gets the starting curve
#                                     library CURVE.DAT unless it has one
#
# With a display, skyvue opens its window. Without one (and with no STATION_KEYS or
# STATION_DISPLAY of your own) it runs a short headless tour instead: a synthetic pass
# captured, shown and exported, with screenshots in DIR/shots/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
setup_only=no
case "${1:-}" in
  --setup) setup_only=yes; shift ;;
  -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  -*) echo "station.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
esac
if [ $# -gt 1 ]; then echo "station.sh: one folder at most (see --help)" >&2; exit 2; fi
dir="${1:-$root/station-data}"
mkdir -p "$dir"
dir="$(cd "$dir" && pwd)"
"$root/scripts/setup.sh" "$root/build"
cd "$dir"
# skyvue never creates its curve library; a new station starts with ours.
if [ ! -e CURVE.DAT ]; then
  cp "$root/build/bin/CURVE.DAT" CURVE.DAT
  echo "Station folder $dir set up with the starting curve library CURVE.DAT."
fi
[ "$setup_only" = yes ] && exit 0

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${STATION_DISPLAY:-}${STATION_KEYS:-}" ]; then
  shots="$dir/shots"
  mkdir -p "$shots"
  sed "s#@SHOTS@#$shots#g" "$root/tools/station-demo.keys" > "$shots/tour.keys"
  echo "No display here: running a headless tour of the station on the synthetic pass."
  STATION_DISPLAY=none STATION_SPEED=max STATION_KEYS="$shots/tour.keys" "$root/build/bin/skyvue"
  echo "Screenshots:"
  ls -1 "$shots"/*.png
  echo "Capture: $dir/SAT.DAT   Export: $(ls -1 "$dir"/SAT*.GIF | tail -1)"
  exit 0
fi
exec "$root/build/bin/skyvue"
