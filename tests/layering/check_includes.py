#!/usr/bin/env python3
"""Fails when a source folder includes a folder it may not.

Layers from the bottom: util, platform, config, core, services, the subsystems, app. A folder may
include its own layer and those below; a subsystem reaches another one only through its api/
folder, and an api/ header includes nothing above core. A platform backend includes the platform
interfaces and its own folder, never another backend.

Inside a top folder that has a floor plan (FLOORS), each subfolder includes only its own and the
ones below it; the files directly in the top folder have a floor of their own in the plan. Folders
that share a floor (a tuple in the plan) include none of each other. A subfolder missing from the
plan fails, so a new folder gets its place on purpose.

No top folders include each other in a loop (an api/ folder counts as its subsystem's), nor do the
subfolders of a top folder without a plan. And each CMake target lists the qm_* targets its files
include, no more and no fewer (target_deps.py).
"""
import pathlib
import re
import sys

import target_deps

SUBSYSTEMS = ["shell", "browser", "shields", "docs", "offline", "local", "engine"]
BELOW_CORE = ["util/", "platform/", "config/", "core/", "build_settings.h"]

TOP = "(top)"  # the files directly in a top folder
FLOORS = {
    # The browser: its record and storage at the bottom, features in the middle, then what the
    # pages and menus call, and at the top the files that build and route it.
    "browser": ["api", "model", "storage", "state", "settings", "bookmarks", "lang", "import",
                "pages", "remote", "omnibox", "downloads", "windows", "session", "navigation",
                "tabs", "opening", "pageops", "commands", "menu", "selftest", TOP],
    # The shell: its settings and state (with the shell's app that carries them) at the bottom;
    # the tray routes its menu to the actions below it; start-up joins them all.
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
    "shell": ["settings", "windows", "updates", "shortcuts", "tray", "commands", "startup", TOP],
    # The local document host: its transport (sockets, requests, answers) at the bottom, the
    # routes over it, the engine proxy, the files API and its registry, the WOPI host on that
    # registry; the program that starts them on top.
    "local": ["api", "transport", "routes", "proxy", "files", "wopi", TOP],
    # The shields: their api faces and the filter engine (a library of its own) side by side at
    # the bottom, the lists and their engines over the filters, URL cleaning over the lists, the
    # HTTPS upgrade over the cleaning; the runtime that holds them, then the content filter
    # updates that compile rules for it.
    "shields": [("api", "filters"), "lists", "cleaning", "https_upgrade", TOP, "content_blocking"],
    # The platform: the interfaces at the bottom, the backends side by side over them.
    "platform": [TOP, ("linux", "gtk", "fake")],
    # The services stand side by side; the downloads tell through the notices.
    "services": [("app_pages", "cookies", "notices", "sealed", "secure_store", "window_state"),
                 "downloads"],
}

# Include loops between top folders that are still to be broken, as (file, include) pairs that
# close them. Each must still close a loop, so that the list only shrinks.
LOOPS_TO_BREAK = set()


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
    name = subfolder(path)
    for i, entry in enumerate(plan):
        if name == entry or (isinstance(entry, tuple) and name in entry):
            return i
    return -1


def subfolder(path: str):
    """The folder right under the top folder, or TOP for a file directly in it."""
    parts = path.split("/")
    return parts[1] if len(parts) > 2 else TOP


def floor_faults(rel: str, inc: str):
    """Why `rel` may not include `inc` under its top folder's floor plan; None when it may."""
    here = floor(rel)
    if here is None or here < 0 or inc.split("/")[0] != rel.split("/")[0]:
        return None
    there = floor(inc)
    if there is not None and there > here:
        return f"src/{rel}: includes \"{inc}\", a floor above its own"
    if there == here and subfolder(inc) != subfolder(rel):
        return f"src/{rel}: includes \"{inc}\", a folder beside its own on the same floor"
    return None


def loops(edges):
    """The include loops of a graph {node: {node it includes: (file, include)}}, each as the
    sorted nodes of one strongly connected part with more than one node."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in sorted(edges.get(v, {})):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            part = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                part.append(w)
                if w == v:
                    break
            if len(part) > 1:
                found.append(sorted(part))

    for v in sorted(edges):
        if v not in index:
            visit(v)
    return found


def loop_faults(includes):
    """Loops between top folders, and between the subfolders of a top folder without a plan."""
    tops, every_top, inside = {}, {}, {}
    for rel, inc in includes:
        a, b = rel.split("/")[0], inc.split("/")[0]
        if a != b:
            every_top.setdefault(a, {}).setdefault(b, (rel, inc))
            if (rel, inc) not in LOOPS_TO_BREAK:
                tops.setdefault(a, {}).setdefault(b, (rel, inc))
        elif a not in FLOORS and subfolder(rel) != subfolder(inc):
            graph = inside.setdefault(a, {})
            graph.setdefault(subfolder(rel), {}).setdefault(subfolder(inc), (rel, inc))
    bad = []
    for name, graph in [("src", tops)] + [(f"src/{t}", g) for t, g in sorted(inside.items())]:
        for part in loops(graph):
            bad.append("\n".join(
                [f"{name}: {', '.join(part)} include each other in a loop, for example:"] +
                [f"  src/{graph[a][b][0]} includes \"{graph[a][b][1]}\""
                 for a in part for b in part if b in graph.get(a, {})]))
    looped = {v: set(part) for part in loops(every_top) for v in part}
    for rel, inc in sorted(LOOPS_TO_BREAK):
        if (rel, inc) not in includes or inc.split("/")[0] not in looped.get(rel.split("/")[0], ()):
            bad.append(f"src/{rel} including \"{inc}\" closes no loop now: take it out of "
                       "LOOPS_TO_BREAK")
    return bad


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    global PLATFORM_INTERFACES
    # The interface headers directly in platform/ (not in a backend folder).
    PLATFORM_INTERFACES = sorted(p.name for p in (root / "platform").glob("*.h"))
    bad = []
    includes = set()  # (file, the file it includes), both under root
    for f in sorted(root.rglob("*")):
        if f.suffix not in (".h", ".cpp"):
            continue
        rel = f.relative_to(root).as_posix()
        here = rel.rsplit("/", 1)[0] + "/"
        for inc in INCLUDE.findall(f.read_text(errors="replace")):
            if "/" not in inc and inc != "build_settings.h":
                inc = here + inc  # a file beside this one
            if (root / inc).is_file():
                includes.add((rel, inc))
            rules = allowed(rel)
            if rules is None:
                continue
            fault = floor_faults(rel, inc)
            if fault:
                bad.append(fault)
                continue
            if inc.startswith(here) and not here.startswith("platform/"):
                continue
            if not any(inc == r or (r.endswith("/") and inc.startswith(r)) for r in rules):
                bad.append(f"src/{rel}: includes \"{inc}\"")
        if allowed(rel) is not None and floor(rel) == -1:
            top = rel.split("/")[0]
            bad.append(f"src/{rel}: its folder has no place in the floor plan of src/{top}/")
    bad += loop_faults(includes)
    bad += target_deps.faults(root, includes)
    for line in bad:
        print(line)
    if bad:
        print(f"{len(bad)} fault(s) in the includes or in the CMake lists")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
