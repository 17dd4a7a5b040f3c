#!/usr/bin/env bash
# Makes the pictures of doc/products.md from a synthetic pass with real telemetry: one
# picture of each pass2png product, halved in size, into doc/img/.
#   scripts/product_pictures.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${1:-build}/bin"
out=doc/img
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

"$bin/aptsynth" "$work/pass.wav" 11025 noaa,lines=480,seed=11,sat=19
"$bin/aptsynth" "$work/noisy.wav" 11025 noaa,lines=480,seed=11,sat=19,noise=0.12
p() { "$bin/pass2png" "$@" > /dev/null; }
p "$work/pass.wav" "$work/grid.png"
p "$work/pass.wav" "$work/temperature.png" --temperature
p "$work/pass.wav" "$work/false-colour.png" --false-colour
p "$work/pass.wav" "$work/equalise.png" --equalise
p "$work/pass.wav" "$work/stretch.png" --stretch
p "$work/noisy.wav" "$work/noisy.png"
p "$work/noisy.wav" "$work/denoise.png" --denoise
p "$work/pass.wav" "$work/precipitation.png" --precipitation
p "$work/pass.wav" "$work/crop-telemetry.png" --crop-telemetry
p "$work/pass.wav" "$work/rotate.png" --rotate

/usr/bin/python3 - "$work" "$out" <<'PY'
import sys
from PIL import Image

work, out = sys.argv[1], sys.argv[2]
for name in ["grid", "temperature", "false-colour", "equalise", "stretch", "noisy", "denoise",
             "precipitation", "crop-telemetry", "rotate"]:
    im = Image.open(f"{work}/{name}.png")
    # The legend's labels stay sharp at half size only if the picture is halved whole.
    im = im.resize((im.width // 2, im.height // 2), Image.LANCZOS)
    im.save(f"{out}/{name}.png", optimize=True)
    print(f"{out}/{name}.png {im.width}x{im.height}")
PY
