# Fails when a program that needs neither the window nor the signal side loads their
# libraries after all: the exporters and depix start lean. With --audio-files, the audio
# file libraries are allowed (tools on signal/dsp that read or write recordings), the
# window and the sound servers still not.
#   check_lean_link.py [--audio-files] BIN_DIR PROGRAM...
import re
import subprocess
import sys

WINDOW_AND_SOUND = re.compile(r"SDL2|pulse|X11|xcb|wayland|asound", re.I)
AUDIO_FILES = re.compile(r"sndfile|FLAC|vorbis|opus", re.I)


def main():
    args = sys.argv[1:]
    audio_files = args[:1] == ["--audio-files"]
    if audio_files:
        args = args[1:]
    bin_dir, programs = args[0], args[1:]
    wrong = []
    for program in programs:
        out = subprocess.run(["ldd", f"{bin_dir}/{program}"], capture_output=True, text=True)
        if out.returncode != 0:
            wrong.append(f"{program}: ldd failed: {out.stderr.strip()}")
            continue
        for line in out.stdout.splitlines():
            if WINDOW_AND_SOUND.search(line) or (not audio_files and AUDIO_FILES.search(line)):
                wrong.append(f"{program} loads {line.split()[0]}")
    for line in wrong:
        print(line)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
