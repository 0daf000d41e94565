#!/usr/bin/env python3
"""Checks that includes only point down the layers:

    uefi -> contracts -> support -> drivers (auth, smbios) -> platform

  - uefi/ includes nothing of ours outside uefi/;
  - contracts/ includes only uefi/ (and contracts/);
  - support/ includes only uefi/, contracts/ (and support/);
  - auth/ and smbios/ never include each other, nor platform/;
  - nothing but test code (tests/, and the benchmark and fuzz programs in
    bench/ and fuzz/, which drive the drivers in the host firmware as the
    tests do) includes tests/;
  - inside a driver, its sub-folders keep their order (ORDER): the prompt
    driver's base routines, then its prompts, then its screens, then the
    installed operations and the entry; a file includes its own sub-layer
    and the ones before it;
  - inside every folder, its sub-folders and its own files include each
    other one way only: no include cycle runs through a sub-folder. Files
    count by name without extension (X.h and X.cpp are one unit), a
    sub-folder as a whole.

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
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tool_help  # noqa: E402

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
# Sub-layers inside a driver, lowest first. A file belongs to the longest
# entry its path lies in.
ORDER = {
    "auth": ("auth/base", "auth", "auth/screens", "auth/service"),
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


def sub_layer(path):
    """The ORDER entry path lies in (longest match), or None."""
    best = None
    for entry in ORDER.get(top_folder(path), ()):
        if path.startswith(entry + "/") and (best is None or len(entry) > len(best)):
            best = entry
    return best


def order_offence(path, target):
    """Why path must not include target by its driver's ORDER, or None."""
    layer, included = sub_layer(path), sub_layer(target)
    if layer is None or included is None or top_folder(path) != top_folder(target):
        return None
    order = ORDER[top_folder(path)]
    if order.index(included) <= order.index(layer):
        return None
    return f"{layer}/ never includes {included}/ (" + " -> ".join(order) + ")"


def unit(folder, path):
    """What path counts as inside folder: its sub-folder ("folder/sub/") or
    its name without extension ("folder/Name")."""
    rest = path[len(folder) + 1:] if folder else path
    if "/" in rest:
        return (f"{folder}/" if folder else "") + rest.split("/", 1)[0] + "/"
    return os.path.splitext(path)[0]


def folders_of(path):
    parts = path.split("/")[:-1]
    return [""] + ["/".join(parts[:i]) for i in range(1, len(parts) + 1)]


def strongly_connected(graph):
    """The strongly connected components of graph ({node: set of nodes}) with
    more than one node, each as a set."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    counter = [0]

    def visit(node):
        # Iterative Tarjan: (node, iterator over its successors).
        work = [(node, iter(sorted(graph.get(node, ()))))]
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        while work:
            current, successors = work[-1]
            advanced = False
            for succ in successors:
                if succ not in index:
                    index[succ] = low[succ] = counter[0]
                    counter[0] += 1
                    stack.append(succ)
                    on_stack.add(succ)
                    work.append((succ, iter(sorted(graph.get(succ, ())))))
                    advanced = True
                    break
                if succ in on_stack:
                    low[current] = min(low[current], index[succ])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[current])
            if low[current] == index[current]:
                component = set()
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.add(member)
                    if member == current:
                        break
                if len(component) > 1:
                    found.append(component)

    nodes = set(graph) | {n for succs in graph.values() for n in succs}
    for node in sorted(nodes):
        if node not in index:
            visit(node)
    return found


def cycle_offences(includes):
    """Includes on a cycle through a sub-folder, inside any folder, as
    {(file, line): why}. includes: (file, line, target) that broke no other
    rule."""
    by_folder = {}
    for path, number, target in includes:
        for folder in folders_of(path):
            if folder and not target.startswith(folder + "/"):
                continue
            source, dest = unit(folder, path), unit(folder, target)
            if source != dest:
                by_folder.setdefault(folder, []).append((path, number, source, dest))
    found = {}
    for folder, edges in by_folder.items():
        graph = {}
        for _, _, source, dest in edges:
            graph.setdefault(source, set()).add(dest)
        for component in strongly_connected(graph):
            if not any(u.endswith("/") for u in component):
                continue  # two files of one folder that use each other
            members = ", ".join(sorted(component))
            where = f"{folder}/" if folder else "the root"
            for path, number, source, dest in edges:
                if source in component and dest in component:
                    found.setdefault((path, number), f"one direction inside {where}: {members} include each other")
    return found


def check(root):
    """Every offending include as (file, line number, include text, why)."""
    found = []
    clean = []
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
                why = offence(layer, top_folder(target)) or order_offence(path, target)
                if why:
                    found.append((path, number, match.group(1), why))
                else:
                    clean.append((path, number, target, match.group(1)))
    cycles = cycle_offences([(path, number, target) for path, number, target, _ in clean])
    for path, number, _, text in clean:
        if (path, number) in cycles:
            found.append((path, number, text, cycles[(path, number)]))
    return sorted(found)


def main(argv):
    parser = tool_help.parser(__doc__, 'tools/check_layers.py')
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
