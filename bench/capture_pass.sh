#!/usr/bin/env bash
# A whole pass captured in virtual time from a 12-minute recording (goal: under 2 s of
# wall time per run, most of it demodulating the recording). Times, in one hyperfine
# run, the two capture programs on the same recording:
#   streak /n          1400 lines, file to CaptureFile and HistogramFile;
#   skyvue F2          the same pass through the level set, the form and real-time
#                      drawing, with a key script;
# and, for scale, streak reading the same pass already demodulated (raw: replay), which
# leaves only the engine: the handler, the sync search, the loop and the drawing.
# Usage: bench/capture_pass.sh [build-dir] [runs]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-5}
for tool in streak skyvue aptsynth; do
    [ -x "$build/bin/$tool" ] || { echo "build $build/bin/$tool first" >&2; exit 2; }
done
command -v hyperfine >/dev/null || { echo "hyperfine is needed" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# 12 minutes: 1440 lines at two a second, at the default recording rate.
"$build/bin/aptsynth" pass.wav 11025 noaa,lines=1440,noise=0.02 >/dev/null
STATION_DISPLAY=none STATION_SPEED=max STATION_SIGNAL=pass.wav "$build/bin/streak" /n \
    /l1440 raw.dat >/dev/null

# skyvue: a station record with NOAA sync and 1400 lines, then F2 through the form.
cat > keys.txt <<'KEYS'
F2
Esc
Enter
Enter
Enter
wait 20000
F4
KEYS
/usr/bin/python3 - <<'PY'
import struct
rec = bytearray(362)
def name(off, s): rec[off:off+len(s)] = s.encode()
def word(off, v): rec[off:off+2] = struct.pack('<h', v)
name(0x000, "SAT.DAT"); name(0x042, "SAT000.GIF"); name(0x082, "CURVE.DAT")
word(0x0C4, 4800); word(0x0C6, 1200); word(0x0CA, 288); word(0x0CE, 1); word(0x0D2, 1)
name(0x0D4, "SAT.DAT"); word(0x114, 120); word(0x116, 4800); word(0x118, 1400)
word(0x11A, 2); word(0x11C, 1); word(0x120, 1); word(0x124, 0x300); word(0x126, 4800)
name(0x12A, "skyvue.img")
open("skyvue.cfg", "wb").write(rec)
PY

export STATION_DISPLAY=none STATION_SPEED=max
hyperfine --runs "$runs" --warmup 1 \
    -n "streak /n, 12-minute recording" \
    "STATION_SIGNAL=pass.wav '$build/bin/streak' /n STRK.DAT" \
    -n "skyvue F2, 12-minute recording" \
    "STATION_SIGNAL=pass.wav STATION_KEYS=keys.txt '$build/bin/skyvue'" \
    -n "streak /n, the same pass demodulated (raw replay)" \
    "STATION_SIGNAL=raw:raw.dat '$build/bin/streak' /n REPLAY.DAT"
ls -l STRK.DAT SAT.DAT REPLAY.DAT STRK.hst SAT.HST
