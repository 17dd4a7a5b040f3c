# Fails when a program that needs neither the window nor the signal side loads their
# libraries after all: the exporters and depix start lean.
#   check_lean_link.py BIN_DIR PROGRAM...
import re
import subprocess
import sys

HEAVY = re.compile(r"SDL2|sndfile|pulse|X11|xcb|wayland|asound|FLAC|vorbis|opus", re.I)


def main():
    bin_dir, programs = sys.argv[1], sys.argv[2:]
    wrong = []
    for program in programs:
        out = subprocess.run(["ldd", f"{bin_dir}/{program}"], capture_output=True, text=True)
        if out.returncode != 0:
            wrong.append(f"{program}: ldd failed: {out.stderr.strip()}")
            continue
        for line in out.stdout.splitlines():
            if HEAVY.search(line):
                wrong.append(f"{program} loads {line.split()[0]}")
    for line in wrong:
        print(line)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
