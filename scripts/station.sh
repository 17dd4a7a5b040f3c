#!/usr/bin/env bash
# Installs what is missing, builds, and runs the station program in ./station-data
# (its configuration, captures and exports live there). Any arguments are passed on.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh" "$root/build"
mkdir -p "$root/station-data"
cd "$root/station-data"
exec "$root/build/bin/skyvue" "$@"
