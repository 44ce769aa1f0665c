"""The qm_* libraries a CMake target lists, held against the ones its files include.

A target owns the files under the folder of the CMakeLists.txt that declares it with qm_library,
less its SKIP entries (a skipped .cpp takes its header along: both belong to a program); a
qm_api target qm_<name>_api owns src/<name>/api/. A nested target owns its folder before the one
around it. Each target lists (DEPS and PRIVATE_DEPS) exactly the qm_* targets whose files its own
files include: one it never includes is a dependency nobody needs, one it includes unlisted
links only by the luck of another target's list.
"""
import pathlib
import re

CALL = re.compile(r"\b(qm_library|qm_api)\s*\(([^)]*)\)", re.S)
KEYWORDS = {"CORE", "DEPS", "PRIVATE_DEPS", "SKIP"}


class Target:
    def __init__(self, name, folder, cmake, deps, skips):
        self.name = name
        self.folder = folder  # relative to src/, "" for src/ itself
        self.cmake = cmake  # the CMakeLists.txt that declares it, relative to src/
        self.deps = deps
        self.skips = skips

    def contains(self, rel: str) -> bool:
        return not self.folder or rel.startswith(self.folder + "/")

    def skips_file(self, rel: str) -> bool:
        inner = rel[len(self.folder) + 1:] if self.folder else rel
        for s in self.skips:
            if inner == s or inner.startswith(s + "/"):
                return True
            if s.endswith(".cpp") and inner == s[: -len(".cpp")] + ".h":
                return True
        return False


def targets(root: pathlib.Path):
    """Every qm_library and qm_api declared in the CMakeLists.txt files under root."""
    found = []
    for cmake in sorted(root.rglob("CMakeLists.txt")):
        text = "\n".join(line.split("#", 1)[0] for line in cmake.read_text().splitlines())
        here = cmake.parent.relative_to(root).as_posix()
        here = "" if here == "." else here
        for kind, args in CALL.findall(text):
            words = args.split()
            if not words or "$" in words[0]:
                continue
            lists = {k: [] for k in KEYWORDS}
            key = None
            for w in words[1:]:
                if w in KEYWORDS:
                    key = w
                elif key:
                    lists[key].append(w)
            name = words[0]
            if kind == "qm_api":
                folder = name[len("qm_"): -len("_api")] + "/api"
            else:
                folder = here
            deps = {d for d in lists["DEPS"] + lists["PRIVATE_DEPS"] if d.startswith("qm_")}
            found.append(Target(name, folder, cmake.relative_to(root).as_posix(), deps,
                                lists["SKIP"]))
    return found


def owner(all_targets, rel: str):
    """The target whose sources hold the file, or None (a program's file, or none at all)."""
    around = [t for t in all_targets if t.contains(rel)]
    if not around:
        return None
    nearest = max(around, key=lambda t: len(t.folder))
    return None if nearest.skips_file(rel) else nearest


def faults(root: pathlib.Path, includes):
    """Why the lists do not match; `includes` holds (file, included file) pairs under root."""
    all_targets = targets(root)
    bad = []
    for t in all_targets:
        if not (root / t.folder).is_dir():
            bad.append(f"src/{t.cmake}: {t.name} names src/{t.folder}/, which is not there")
    used = {t.name: {} for t in all_targets}
    for rel, inc in includes:
        here, there = owner(all_targets, rel), owner(all_targets, inc)
        if here and there and here is not there:
            used[here.name].setdefault(there.name, (rel, inc))
    for t in all_targets:
        for dep in sorted(t.deps - used[t.name].keys()):
            bad.append(f"src/{t.cmake}: {t.name} lists {dep}, but none of its files include it")
        for dep in sorted(used[t.name].keys() - t.deps):
            rel, inc = used[t.name][dep]
            bad.append(f"src/{t.cmake}: {t.name} does not list {dep}, which src/{rel} includes"
                       f" (\"{inc}\")")
    return bad
