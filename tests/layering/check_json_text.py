#!/usr/bin/env python3
"""Every JSON text in src/ is written through util::json_text, which never throws on bytes that
are not UTF-8; a bare dump() of outside text aborts the program."""
import pathlib
import re
import sys

DUMP = re.compile(r"(\.|->)\s*dump\s*\(")
HELPER = "util/json_text.cpp"


def faults(root: pathlib.Path):
    for f in sorted(root.rglob("*")):
        if f.suffix not in (".h", ".cpp") or f.relative_to(root).as_posix() == HELPER:
            continue
        for n, line in enumerate(f.read_text(errors="replace").splitlines(), 1):
            if DUMP.search(line.split("//")[0]):
                yield f"src/{f.relative_to(root).as_posix()}:{n}: dump() outside util::json_text"


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    if len(sys.argv) > 2 and sys.argv[2] == "--planted":
        # The check itself: a planted bare dump() must be found, and the helper's own is not.
        import tempfile
        with tempfile.TemporaryDirectory() as d:
            tmp = pathlib.Path(d)
            (tmp / "util").mkdir()
            (tmp / "util/json_text.cpp").write_text("return v.dump(-1);\n")
            (tmp / "a.cpp").write_text("auto t = j\n    .dump();\nauto u = p->dump(2);\n")
            found = list(faults(tmp))
            if len(found) != 2 or not all(x.startswith("src/a.cpp") for x in found):
                print("the check missed a planted dump():", found)
                return 1
        return 0
    bad = list(faults(root))
    for line in bad:
        print(line)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
