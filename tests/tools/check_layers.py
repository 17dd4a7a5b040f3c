# Fails when a folder includes a header of a folder it must not depend on: each library
# sees only the layers below it (README, "Architecture"). Inside pc/, the core that every
# program links sees neither the signal side nor SDL: those belong to the adaptor and
# window parts, which only the programs that use them link.
#   check_layers.py SOURCE_DIR
import pathlib
import re
import sys

ALLOWED = {
    "orbit": set(),
    "map": {"orbit"},
    "kit": {"pc"},
    "core": {"kit", "pc"},
    "capture": {"core", "kit", "pc"},
    "display": {"capture", "core", "kit", "pc"},
    "shell": {"display", "capture", "core", "kit", "pc"},
    "streak": {"capture", "core", "kit", "pc"},
    "exporters": {"core", "pc"},
    "depix": {"pc"},
    "tintset": {"display", "capture", "core", "kit", "pc"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/', re.M)

# pc/ files outside the core, and what only they may include.
PC_PARTS = {"adaptors", "monitor/window.cpp", "monitor/keymap.cpp", "include/pc/adaptor_cards.h"}
PC_PART_ONLY = re.compile(r'^\s*#\s*include\s+(<SDL[^>]*>|"signal/[^"]*"|"pc/adaptor_cards\.h")',
                          re.M)


def sources(folder):
    return [p for p in sorted(folder.rglob("*")) if p.suffix in (".cpp", ".h")]


def main():
    root = pathlib.Path(sys.argv[1])
    wrong = []
    for folder, allowed in ALLOWED.items():
        for path in sources(root / folder):
            for used in INCLUDE.findall(path.read_text(errors="replace")):
                if used != folder and used not in allowed:
                    wrong.append(f"{path.relative_to(root)} includes {used}/")
    for path in sources(root / "pc"):
        rel = path.relative_to(root / "pc").as_posix()
        if any(rel == part or rel.startswith(part + "/") for part in PC_PARTS):
            continue
        for header in PC_PART_ONLY.findall(path.read_text(errors="replace")):
            wrong.append(f"pc/{rel} includes {header}, which only the adaptor or window part may")
    for line in wrong:
        print(line)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
