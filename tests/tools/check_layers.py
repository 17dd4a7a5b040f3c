# Fails when a folder includes a header of a folder it must not depend on: each library
# sees only the layers below it (README, "Architecture").
#   check_layers.py SOURCE_DIR
import pathlib
import re
import sys

ALLOWED = {
    "kit": {"pc"},
    "core": {"kit", "pc"},
    "capture": {"core", "kit", "pc"},
    "display": {"capture", "core", "kit", "pc"},
    "shell": {"display", "capture", "core", "kit", "pc"},
    "streak": {"capture", "core", "kit", "pc"},
    "exporters": {"core", "pc"},
    "tintset": {"display", "capture", "core", "kit", "pc"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/', re.M)


def main():
    root = pathlib.Path(sys.argv[1])
    wrong = []
    for folder, allowed in ALLOWED.items():
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".cpp", ".h"):
                continue
            for used in INCLUDE.findall(path.read_text(errors="replace")):
                if used != folder and used not in allowed:
                    wrong.append(f"{path.relative_to(root)} includes {used}/")
    for line in wrong:
        print(line)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
