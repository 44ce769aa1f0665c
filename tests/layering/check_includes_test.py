#!/usr/bin/env python3
"""The include check fails on includes planted in a scratch copy of the tree, and passes on it
before they are planted."""
import pathlib
import shutil
import subprocess
import sys
import tempfile

CHECK = pathlib.Path(__file__).with_name("check_includes.py")

# (file to write, its text): each one alone must make the check fail.
PLANTS = [
    ("browser/model/planted.cpp", '#include "browser/tabs/tabs.h"\n'),    # up a floor
    ("browser/storage/planted.h", '#include "browser/windows/layout.h"\n'),
    ("browser/windows/planted.cpp", '#include "browser/opening/browser_windows.h"\n'),
    ("browser/tabs/planted.cpp", '#include "browser/desktop_browser_runtime.h"\n'),  # a top file
    ("browser/nowhere/planted.cpp", '#include "browser/model/labels.h"\n'),  # no place in the plan
    ("browser/nowhere/alone.cpp", "int x;\n"),
    ("util/planted.cpp", '#include "core/app.h"\n'),                   # up a layer
    ("shell/tray/planted.cpp", '#include "browser/state/browser_ui.h"\n'),  # past the api/
    ("shell/shortcuts/planted.cpp", '#include "shell/tray/badge.h"\n'),
    ("shell/tray/planted.h", '#include "shell/startup/startup.h"\n'),
]


def check(root: pathlib.Path) -> int:
    return subprocess.run([sys.executable, str(CHECK), str(root)], capture_output=True).returncode


def main() -> int:
    src = pathlib.Path(sys.argv[1])
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        copy = pathlib.Path(tmp) / "src"
        shutil.copytree(src, copy, ignore=shutil.ignore_patterns("*.js", "*.html", "*.css"))
        if check(copy) != 0:
            failures.append("the unchanged copy fails")
        for name, text in PLANTS:
            planted = copy / name
            planted.parent.mkdir(parents=True, exist_ok=True)
            planted.write_text(text)
            if check(copy) == 0:
                failures.append(f"{name} with {text.strip()!r} passes")
            planted.unlink()
            if not any(planted.parent.iterdir()):
                planted.parent.rmdir()
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
