#!/usr/bin/env python3
"""Checks that includes only point down the layers:

    uefi -> contracts -> support -> drivers (auth, smbios) -> platform

  - uefi/ includes nothing of ours outside uefi/;
  - contracts/ includes only uefi/ (and contracts/);
  - support/ includes only uefi/, contracts/ (and support/);
  - auth/ and smbios/ never include each other, nor platform/;
  - nothing but test code (tests/, and the benchmark and fuzz programs in
    bench/ and fuzz/, which drive the drivers in the host firmware as the
    tests do) includes tests/.

An include is resolved as the compiler does for a quoted include: next to
the including file first, then from the project root. Its layer is the
first folder of the path it resolves to; an include that names nothing of
ours (a system header) is left alone. Build folders (those holding a
CMakeCache.txt) and hidden folders are not scanned.

    check_layers.py [--root DIR]

Exit status 0 when every include keeps to the layers, 1 with one line per
offending include ("file:line: #include "..." : why") otherwise.
"""

import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')

# Layers that may include only the folders listed (their own among them).
ONLY = {
    "uefi": {"uefi"},
    "contracts": {"uefi", "contracts"},
    "support": {"uefi", "contracts", "support"},
}
# Folders a layer must never include.
NEVER = {
    "auth": {"smbios", "platform"},
    "smbios": {"auth", "platform"},
}
TESTS = "tests"
# Host-only programs that build on the tests' fixtures.
TEST_SIDE = {TESTS, "bench", "fuzz"}


def source_files(root):
    """Project-relative paths of every source file, in a stable order."""
    for directory, subdirs, files in os.walk(root):
        subdirs[:] = sorted(
            d for d in subdirs
            if not d.startswith(".") and not os.path.exists(os.path.join(directory, d, "CMakeCache.txt")))
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(directory, name), root).replace(os.sep, "/")


def top_folder(path):
    return path.split("/", 1)[0] if "/" in path else ""


def resolve(root, including, target):
    """The project-relative path a quoted include names, or None when it
    names nothing of ours."""
    beside = os.path.normpath(os.path.join(os.path.dirname(including), target)).replace(os.sep, "/")
    if not beside.startswith("../") and os.path.isfile(os.path.join(root, beside)):
        return beside
    from_root = os.path.normpath(target).replace(os.sep, "/")
    if from_root.startswith("../"):
        return None
    folder = top_folder(from_root)
    # Generated headers (string ids, image paths) exist only in the build
    # folder; the folder they are named under is still one of ours.
    if folder and os.path.isdir(os.path.join(root, folder)):
        return from_root
    return None


def offence(layer, included_layer):
    """Why a file of layer must not include one of included_layer, or None."""
    if included_layer == TESTS and layer not in TEST_SIDE:
        return "nothing but test code includes tests/"
    if layer in ONLY and included_layer not in ONLY[layer]:
        allowed = sorted(ONLY[layer] - {layer})
        if not allowed:
            return f"{layer}/ includes nothing of ours"
        return f"{layer}/ includes only " + " and ".join(f"{a}/" for a in allowed)
    if included_layer in NEVER.get(layer, ()):
        return f"{layer}/ never includes {included_layer}/"
    return None


def check(root):
    """Every offending include as (file, line number, include text, why)."""
    found = []
    for path in source_files(root):
        layer = top_folder(path)
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
            for number, line in enumerate(source, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = resolve(root, path, match.group(1))
                if target is None:
                    continue
                why = offence(layer, top_folder(target))
                if why:
                    found.append((path, number, match.group(1), why))
    return found


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--root", default=os.path.dirname(here), help="project root (default: this tool's parent)")
    args = parser.parse_args(argv)
    found = check(os.path.abspath(args.root))
    for path, number, target, why in found:
        print(f'{path}:{number}: #include "{target}": {why}')
    if found:
        print(f"{len(found)} include(s) against the layers", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
