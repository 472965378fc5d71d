#!/usr/bin/env python3
"""Fails on an #include that goes against the order of the layers.

Every #include "..." of the product folders and of tests/, bench/ and fuzz/ is
read; the including file and the included one are each mapped to their unit
(the folder of one library, UNITS below) and its layer. A unit may include:
  - its own files,
  - every unit of a layer below its own,
  - the units of its own layer that SIBLINGS names for it, and no other.
tests/, bench/ and fuzz/ are above every product layer and may include
anything (the product's libraries and the test support); no product folder
includes them.

Each arrow against the order is printed as
    <file>:<line>: <unit> -> <unit> (<included path>)
and the script ends with status 1; with none it prints nothing and ends with
0. Includes of generated headers (found in no source folder) and of system
headers (<...>) are not arrows.

The script also checks that VISTREL_ALL_MODULES in CMakeLists.txt names the
product units bottom first (each one after the units it may include) and
that the README's Layout lists the top-level folders in the order of LAYERS.

Usage: scripts/check-includes.py [--root DIR] [--list]
  --list  prints every arrow between units with its count (the graph), then
          the arrows against the order, as above.
"""
import argparse
import collections
import os
import re
import sys

# The layers, bottom first, each with its units (a unit is a folder and all
# below it that no other unit claims). Read top-down in reverse, this is the
# README's Layout.
LAYERS = [
    ("core", ["core"]),
    ("transport", ["transport"]),
    ("session", ["session"]),
    ("platform", ["platform/imagekit", "platform/device", "platform/devicelink",
                  "platform/remoteapi", "platform/handheld"]),
    ("stream", ["stream/capture", "stream/intake", "stream/link"]),
    ("qtprogram", ["qtprogram"]),
    ("agent", ["agent"]),
    ("viewer", ["viewer/imaging", "viewer/deploy", "viewer/video", "viewer"]),
    ("tests", ["tests", "bench", "fuzz"]),
]

# The includes allowed between units of one layer: unit -> units it may include.
SIBLINGS = {
    "platform/remoteapi": {"platform/devicelink"},
    "platform/handheld": {"platform/devicelink"},
    "stream/link": {"stream/intake"},
    "viewer": {"viewer/imaging", "viewer/deploy", "viewer/video"},
    "tests": {"bench", "fuzz"},
    "bench": {"tests", "fuzz"},
    "fuzz": {"tests", "bench"},
}

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def unit_of(path):
    """The unit of a path relative to the root (the longest folder that
    matches), or None outside every unit."""
    best = None
    for _, units in LAYERS:
        for unit in units:
            if (path == unit or path.startswith(unit + "/")) and (
                    best is None or len(unit) > len(best)):
                best = unit
    return best


LAYER_OF = {unit: index for index, (_, units) in enumerate(LAYERS) for unit in units}


def allowed(source, target):
    if source == target:
        return True
    if LAYER_OF[target] < LAYER_OF[source]:
        return True
    return LAYER_OF[target] == LAYER_OF[source] and target in SIBLINGS.get(source, set())


def resolve(root, including, name):
    """The included file's path relative to root, or None when it is no
    source file (a generated header)."""
    local = os.path.normpath(os.path.join(os.path.dirname(including), name))
    if os.path.isfile(os.path.join(root, local)):
        return local
    rooted = os.path.normpath(name)
    if os.path.isfile(os.path.join(root, rooted)):
        return rooted
    return None


def sources(root):
    for top in sorted({unit.split("/")[0] for _, units in LAYERS for unit in units}):
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(folder, name), root)


def cmake_problems(root):
    """VISTREL_ALL_MODULES must be the product units, each after every unit
    it may include."""
    path = os.path.join(root, "CMakeLists.txt")
    text = open(path, encoding="utf-8").read()
    found = re.search(r"set\(VISTREL_ALL_MODULES\s+([^)]*)\)", text)
    if not found:
        return ["CMakeLists.txt: no VISTREL_ALL_MODULES"]
    modules = found.group(1).split()
    product = [u for name, units in LAYERS if name != "tests" for u in units]
    problems = []
    for unit in product:
        if unit not in modules:
            problems.append(f"CMakeLists.txt: VISTREL_ALL_MODULES lacks {unit}")
    for module in modules:
        if module not in LAYER_OF:
            problems.append(f"CMakeLists.txt: VISTREL_ALL_MODULES names {module}, "
                            "which is no unit of scripts/check-includes.py")
    known = [m for m in modules if m in LAYER_OF]
    for later_index, later in enumerate(known):
        for earlier in known[:later_index]:
            if allowed(earlier, later) and not allowed(later, earlier):
                problems.append(f"CMakeLists.txt: VISTREL_ALL_MODULES names {earlier} before "
                                f"{later}, which {earlier} may include")
    return problems


def readme_problems(root):
    """The README's Layout names the top-level folders in the order of LAYERS
    (bottom first, so top-down in the file)."""
    path = os.path.join(root, "README.md")
    if not os.path.isfile(path):
        return []
    text = open(path, encoding="utf-8").read()
    section = re.search(r"^## Layout\n(.*?)(?=^#)", text, re.S | re.M)
    if not section:
        return ["README.md: no Layout section"]
    listed = re.findall(r"^    ([a-z_]+)/", section.group(1), re.M)
    wanted = [name for name, _ in LAYERS if name != "tests"]
    order = [name for name in listed if name in wanted]
    if order != wanted:
        return [f"README.md: the Layout lists {' '.join(order)}; the layers are "
                f"{' '.join(wanted)}"]
    return []


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(__file__), ".."))
    parser.add_argument("--list", action="store_true")
    options = parser.parse_args()
    root = os.path.abspath(options.root)

    against = []
    graph = collections.Counter()
    for path in sources(root):
        source = unit_of(path)
        if source is None:
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as file:
            for number, line in enumerate(file, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                included = resolve(root, path, match.group(1))
                target = unit_of(included) if included else None
                if target is None:
                    continue
                if source != target:
                    graph[(source, target)] += 1
                if not allowed(source, target):
                    against.append(f"{path}:{number}: {source} -> {target} ({match.group(1)})")

    if options.list:
        for (source, target), count in sorted(graph.items()):
            mark = "" if allowed(source, target) else "   AGAINST THE ORDER"
            print(f"{source} -> {target}: {count}{mark}")
        print()
    problems = against + cmake_problems(root) + readme_problems(root)
    for problem in problems:
        print(problem)
    if against:
        print(f"{len(against)} include(s) against the order of the layers "
              "(scripts/check-includes.py says which may include which)", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
