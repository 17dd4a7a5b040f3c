# Fails when a folder includes a header of a folder it must not depend on: each library
# sees only the layers below it (doc/development.md, "Architecture"). Inside pc/, the core that every
# program links sees neither the signal side nor SDL: those belong to the adaptor and
# window parts, which only the programs that use them link. signal/dsp, at the bottom,
# uses no threads, no sound or file library and no settings.
#   check_layers.py SOURCE_DIR
import pathlib
import re
import sys

# folder: the include prefixes it may use besides its own (a folder's own prefix is its
# name, or PREFIX below for the signal side's two libraries).
ALLOWED = {
    "signal/dsp": set(),
    "signal/sources": {"dsp"},
    "pc": {"sources", "dsp"},
    "orbit": set(),
    "map": {"orbit"},
    "kit": {"pc"},
    "core": {"kit", "pc"},
    "capture": {"core", "kit", "pc", "dsp"},  # dsp: the APT line constants
    "display": {"capture", "core", "kit", "pc"},
    "shell": {"display", "capture", "core", "kit", "pc"},
    "streak": {"capture", "core", "kit", "pc"},
    "exporters": {"core", "pc"},
    "depix": {"pc"},
    "tintset": {"display", "capture", "core", "kit", "pc"},
}
PREFIX = {"signal/dsp": "dsp", "signal/sources": "sources"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/', re.M)

# pc/ files outside the core, and what only they may include.
PC_PARTS = {"adaptors", "monitor/window.cpp", "monitor/keymap.cpp", "include/pc/adaptor_cards.h"}
PC_PART_ONLY = re.compile(
    r'^\s*#\s*include\s+(<SDL[^>]*>|"(?:sources|dsp)/[^"]*"|"pc/adaptor_cards\.h")', re.M)
# What signal/dsp must not use: threads, the sound and file libraries, the environment.
DSP_NEVER = re.compile(r'^\s*#\s*include\s+<(SDL[^>]*|sndfile\.h|thread|mutex|atomic|'
                       r'condition_variable|future|pthread\.h|semaphore)>|\bgetenv\b', re.M)


def sources(folder):
    return [p for p in sorted(folder.rglob("*")) if p.suffix in (".cpp", ".h")]


def main():
    root = pathlib.Path(sys.argv[1])
    wrong = []
    for folder, allowed in ALLOWED.items():
        for path in sources(root / folder):
            for m in INCLUDE.finditer(path.read_text(errors="replace")):
                used = m.group(1)
                # A header beside the file (a subfolder of its own) is its folder's.
                if (path.parent / m.group(0).split('"')[1]).exists():
                    continue
                if used != PREFIX.get(folder, folder) and used not in allowed:
                    wrong.append(f"{path.relative_to(root)} includes {used}/")
    for path in sources(root / "pc"):
        rel = path.relative_to(root / "pc").as_posix()
        if any(rel == part or rel.startswith(part + "/") for part in PC_PARTS):
            continue
        for header in PC_PART_ONLY.findall(path.read_text(errors="replace")):
            wrong.append(f"pc/{rel} includes {header}, which only the adaptor or window part may")
    for path in sources(root / "signal" / "dsp"):
        for m in DSP_NEVER.finditer(path.read_text(errors="replace")):
            wrong.append(f"{path.relative_to(root)} uses {m.group(0).strip()}, which dsp must not")
    for line in wrong:
        print(line)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
