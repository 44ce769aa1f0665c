#!/usr/bin/env python3
"""Fails when a source folder includes a folder it may not.

Layers from the bottom: util, platform, config, core, services, the subsystems, app. A folder may
include its own layer and those below; a subsystem reaches another one only through its api/
folder, and an api/ header includes nothing above core. A platform backend includes the platform
interfaces and its own folder, never another backend.
"""
import pathlib
import re
import sys

SUBSYSTEMS = ["shell", "browser", "shields", "docs", "offline", "local", "engine"]
BELOW_CORE = ["util/", "platform/", "config/", "core/", "build_settings.h"]


def allowed(path: str):
    """The include prefixes a file under src/ may use, most specific folder first."""
    top = path.split("/")[0]
    if path.startswith(("platform/gtk/", "platform/fake/", "platform/linux/")):
        return ["util/", "platform/" + path.split("/")[1] + "/", "build_settings.h"] + [
            "platform/" + p for p in PLATFORM_INTERFACES]
    if top == "util":
        return ["util/", "build_settings.h"]
    if top == "platform":
        return ["util/", "build_settings.h"] + ["platform/" + p for p in PLATFORM_INTERFACES]
    if top == "config":
        return ["util/", "platform/", "config/", "build_settings.h"]
    if top == "core":
        return BELOW_CORE
    if top == "services":
        return BELOW_CORE + ["services/"]
    if top in SUBSYSTEMS:
        own = top + "/"
        if "/api/" in "/" + path:
            return BELOW_CORE + [own + "api/"]
        return BELOW_CORE + ["services/", own] + [s + "/api/" for s in SUBSYSTEMS if s != top]
    if top == "app":
        return None  # the composition root may include everything
    return []


INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    global PLATFORM_INTERFACES
    # The interface headers directly in platform/ (not in a backend folder).
    PLATFORM_INTERFACES = sorted(p.name for p in (root / "platform").glob("*.h"))
    bad = []
    for f in sorted(root.rglob("*")):
        if f.suffix not in (".h", ".cpp"):
            continue
        rel = f.relative_to(root).as_posix()
        rules = allowed(rel)
        if rules is None:
            continue
        here = rel.rsplit("/", 1)[0] + "/"
        for inc in INCLUDE.findall(f.read_text(errors="replace")):
            if "/" not in inc and inc != "build_settings.h":
                inc = here + inc  # a file beside this one
            if inc.startswith(here) and not here.startswith("platform/"):
                continue
            if not any(inc == r or (r.endswith("/") and inc.startswith(r)) for r in rules):
                bad.append(f"src/{rel}: includes \"{inc}\"")
    for line in bad:
        print(line)
    if bad:
        print(f"{len(bad)} include(s) run up a layer or past another subsystem's api/")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
