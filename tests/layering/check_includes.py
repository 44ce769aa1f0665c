#!/usr/bin/env python3
"""Fails when a source folder includes a folder it may not.

Layers from the bottom: util, platform, config, core, services, the subsystems, app. A folder may
include its own layer and those below; a subsystem reaches another one only through its api/
folder, and an api/ header includes nothing above core. A platform backend includes the platform
interfaces and its own folder, never another backend.

Inside a top folder that has a floor plan (FLOORS), each subfolder includes only its own and the
ones below it; the files directly in the top folder have a floor of their own in the plan. A subfolder
missing from the plan fails, so a new folder gets its place on purpose.
"""
import pathlib
import re
import sys

SUBSYSTEMS = ["shell", "browser", "shields", "docs", "offline", "local", "engine"]
BELOW_CORE = ["util/", "platform/", "config/", "core/", "build_settings.h"]

TOP = "(top)"  # the files directly in a top folder
FLOORS = {
    # The browser: its record and storage at the bottom, features in the middle, then what the
    # pages and menus call, and at the top the files that build and route it.
    "browser": ["api", "model", "storage", "state", "settings", "bookmarks", "lang", "import",
                "pages", "remote", "omnibox", "downloads", "windows", "session", "navigation",
                "tabs", "opening", "pageops", "commands", "menu", "selftest", TOP],
    # The shell: its few top files (the shell's app and what the subsystems hand it) at the
    # bottom; the tray routes its menu to the actions below it; start-up joins them all.
    # The documents: their record at the bottom, the recent list, the page script, opening, the
    # windows that carry it out, the tabbed windows, writing back to disk, printing, exports, the
    # watching of files on disk, closing and quitting, the menus, then the commands; the program
    # that builds them on top.
    "docs": ["api", "state", "recent", "page", "opening", "windows", "tabs", "writeback",
             "print", "export", "disk", "closing", "menu", "commands", TOP],
    # The engine: its record and the pack folder at the bottom, the process and the pack download
    # on it, the pack window's face, and the program that joins them on top.
    "engine": ["api", "state", "process", "pack", "window", TOP],
    # The offline documents: the state and its stores at the bottom, the service requests, the
    # pass that uses both, the answers to documents and the conflict answers over the pass, the
    # session gate; the program that builds them on top.
    "offline": ["api", "state", "transfers", "sync", "answers", "conflicts", "gate", TOP],
    "shell": [TOP, "settings", "windows", "updates", "shortcuts", "tray", "commands", "startup"],
    # The local document host: its transport (sockets, requests, answers) at the bottom, the
    # routes over it, the engine proxy, the files API and its registry, the WOPI host on that
    # registry; the program that starts them on top.
    "local": ["api", "transport", "routes", "proxy", "files", "wopi", TOP],
}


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


def floor(path: str):
    """The floor of a file or an include path inside a top folder with a plan, else None."""
    parts = path.split("/")
    plan = FLOORS.get(parts[0])
    if plan is None:
        return None
    name = parts[1] if len(parts) > 2 else TOP
    return plan.index(name) if name in plan else -1


def floor_faults(rel: str, inc: str):
    """Why `rel` may not include `inc` under its top folder's floor plan; None when it may."""
    here = floor(rel)
    if here is None or here < 0 or inc.split("/")[0] != rel.split("/")[0]:
        return None
    there = floor(inc)
    if there is not None and there > here:
        return f"src/{rel}: includes \"{inc}\", a floor above its own"
    return None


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
        if floor(rel) == -1:
            bad.append(f"src/{rel}: its folder has no place in the floor plan of src/{rel.split('/')[0]}/")
        here = rel.rsplit("/", 1)[0] + "/"
        for inc in INCLUDE.findall(f.read_text(errors="replace")):
            if "/" not in inc and inc != "build_settings.h":
                inc = here + inc  # a file beside this one
            fault = floor_faults(rel, inc)
            if fault:
                bad.append(fault)
                continue
            if inc.startswith(here) and not here.startswith("platform/"):
                continue
            if not any(inc == r or (r.endswith("/") and inc.startswith(r)) for r in rules):
                bad.append(f"src/{rel}: includes \"{inc}\"")
    for line in bad:
        print(line)
    if bad:
        print(f"{len(bad)} include(s) run up a layer, up a floor, or past another subsystem's api/")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
