#!/usr/bin/env python3
"""The include check fails on includes and CMake lists planted in a scratch copy of the tree, and
passes on it before they are planted."""
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from check_includes import LOOPS_TO_BREAK  # noqa: E402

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

LOOP = "include each other in a loop"

# Groups of files that together must make the check fail with the given words in its output.
FAULTS = [
    # Floor plans of the shields, the services and the platform.
    ([("shields/filters/planted.cpp", '#include "shields/lists/engine_set.h"\n')],
     "a floor above its own"),
    ([("shields/cleaning/planted.cpp", '#include "shields/https_upgrade/site_config.h"\n')],
     "a floor above its own"),
    ([("shields/filters/planted.h", '#include "shields/api/content_rules.h"\n')],
     "beside its own on the same floor"),
    ([("services/cookies/planted.cpp", '#include "services/sealed/sealed_file.h"\n')],
     "beside its own on the same floor"),
    ([("services/notices/planted.cpp", '#include "services/downloads/downloads.h"\n')],
     "a floor above its own"),
    ([("shields/nowhere/planted.cpp", "int x;\n")], "no place in the floor plan"),
    ([("services/planted.cpp", "int x;\n")], "no place in the floor plan"),
    ([("platform/wayland/planted.cpp", "int x;\n")], "no place in the floor plan"),
    # Loops between top folders, and inside one without a plan.
    ([("engine/planted.cpp", '#include "docs/api/doc_callers.h"\n')], LOOP),
    ([("offline/planted.cpp", '#include "docs/api/doc_callers.h"\n')], LOOP),
    ([("core/planted.h", '#include "core/commands/planted.h"\n'),
      ("core/commands/planted.h", '#include "core/planted.h"\n')], LOOP),
    # A target that includes another one it does not list.
    ([("engine/planted.cpp", '#include "shields/api/content_rules.h"\n')],
     "qm_engine does not list qm_shields_api"),
    ([("app/planted.h", '#include "platform/gtk/facilities.h"\n')],
     "qm_app does not list qm_platform_gtk"),
]

# Edits of a CMake list, as (file, pattern, replacement), that must make the check fail with
# the given words in its output.
EDITS = [
    ("engine/CMakeLists.txt", r"(qm_library\(qm_engine\b[^)]*?\bDEPS)", r"\1 qm_docs_api",
     "qm_engine lists qm_docs_api, but none of its files include it"),
    ("CMakeLists.txt", r"(qm_api\(qm_engine_api\b[^)]*?\bDEPS)", r"\1 qm_core",
     "qm_engine_api lists qm_core, but none of its files include it"),
    ("shields/filters/CMakeLists.txt", r"(qm_library\(qm_shields_filters\b[^)]*?) qm_util\b",
     r"\1", "qm_shields_filters does not list qm_util"),
    ("CMakeLists.txt", r"\Z", "qm_api(qm_nowhere_api)\n", "src/nowhere/api/, which is not there"),
] + [
    # A loop still to be broken that no longer closes one is taken out of the list.
    (rel, r'#\s*include\s*"' + re.escape(inc) + '"', "", "closes no loop now")
    for rel, inc in sorted(LOOPS_TO_BREAK)
]


def check(root: pathlib.Path) -> int:
    return subprocess.run([sys.executable, str(CHECK), str(root)], capture_output=True).returncode


def output(root: pathlib.Path) -> str:
    run = subprocess.run([sys.executable, str(CHECK), str(root)], capture_output=True, text=True)
    return run.stdout if run.returncode else ""


def plant_files(copy: pathlib.Path, files, words: str):
    """Writes the files, answers what is wrong when the check does not fail with `words`."""
    made = []
    for name, text in files:
        planted = copy / name
        made += [d for d in reversed(planted.parents) if not d.exists()]
        planted.parent.mkdir(parents=True, exist_ok=True)
        planted.write_text(text)
    out = output(copy)
    for name, _ in files:
        (copy / name).unlink()
    for d in reversed(made):
        d.rmdir()
    if words not in out:
        return f"{[n for n, _ in files]} does not fail with {words!r}: {out or 'it passes'}"
    return None


def edit_list(copy: pathlib.Path, name: str, pattern: str, replacement: str, words: str):
    """Edits one file, answers what is wrong when the check does not fail with `words`."""
    path = copy / name
    before = path.read_text()
    after = re.sub(pattern, replacement, before, count=1)
    if after == before:
        return f"{name}: {pattern!r} is not there to edit"
    path.write_text(after)
    out = output(copy)
    path.write_text(before)
    if words not in out:
        return f"{name} edited with {pattern!r} does not fail with {words!r}: {out or 'it passes'}"
    return None


def stale_loop_entry(copy: pathlib.Path):
    """A loop listed as still to break that closes none fails the check, so that the list only
    shrinks: the check run with such an entry added to its list."""
    scripts = copy.parent / "scripts"
    scripts.mkdir()
    for script in (CHECK, CHECK.with_name("target_deps.py")):
        shutil.copy(script, scripts / script.name)
    planted = scripts / CHECK.name
    text = planted.read_text()
    entry = '("docs/docs_program.h", "engine/api/doc_routes.h")'
    after = re.sub(r"^LOOPS_TO_BREAK = .*$", "LOOPS_TO_BREAK = {" + entry + "}", text, count=1,
                   flags=re.M)
    if after == text:
        return "LOOPS_TO_BREAK is not there to plant an entry in"
    planted.write_text(after)
    run = subprocess.run([sys.executable, str(planted), str(copy)], capture_output=True, text=True)
    if run.returncode == 0 or "closes no loop now" not in run.stdout:
        return f"{entry} listed as a loop to break does not fail: {run.stdout or 'it passes'}"
    return None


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
        for files, words in FAULTS:
            failures.append(plant_files(copy, files, words))
        for name, pattern, replacement, words in EDITS:
            failures.append(edit_list(copy, name, pattern, replacement, words))
        failures.append(stale_loop_entry(copy))
        if check(copy) != 0:
            failures.append("the copy fails once the plants are gone")
    failures = [f for f in failures if f]
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
