#!/usr/bin/env python3
"""Checks that every target declares what its code includes: a source file
of a target that includes a header of another target's code (X.h beside
the X.cpp that target compiles) must link that target, directly or through
the targets it links. Otherwise the include builds only while every program
that uses the target happens to link the other one too.

The targets, their sources and what they link come from CMake's file API:
the codemodel of each build tree given. The top CMakeLists.txt writes the
query at configure time, and CMake answers a query from the next run on,
so a tree without an answer yet is configured once more here (--cmake). Header-only code (uefi/, contracts/, any header without
a .cpp beside it) belongs to no target here and is not checked. A source
file's includes are its own and those of its header (X.h beside X.cpp),
resolved as the compiler resolves a quoted include: next to the including
file, then from the project root.

    check_target_includes.py --root DIR --build BUILD [--build BUILD...] [--cmake CMAKE]

Exit status 0 when every include is declared, 1 with one line per include
that is not ("file:line: #include "...": <target> does not link <owner>"),
2 when a build tree has no codemodel even then.
"""

import argparse
import glob
import json
import os
import re
import subprocess
import sys
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tool_help  # noqa: E402

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
CONDITIONAL = re.compile(r"^\s*#\s*(if|ifdef|ifndef|elif|else|endif)\b\s*(.*?)\s*(//.*)?$")
DEFINED = re.compile(r"^(!?)\s*(?:defined\s*\(\s*(\w+)\s*\)|defined\s+(\w+)|(\w+))$")
CODE_SUFFIXES = (".cpp", ".cc", ".c")


class NoCodemodel(Exception):
    pass


def load_targets(build, cmake=None):
    """{target name: (set of project-relative sources, set of linked target
    names, {source: set of defined macro names})} of one build tree."""
    reply = os.path.join(build, ".cmake", "api", "v1", "reply")
    indexes = sorted(glob.glob(os.path.join(reply, "index-*.json")))
    query = os.path.join(build, ".cmake", "api", "v1", "query", "codemodel-v2")
    if not indexes and cmake and os.path.exists(os.path.join(build, "CMakeCache.txt")) and os.path.exists(query):
        subprocess.run([cmake, build], check=False, capture_output=True)
        indexes = sorted(glob.glob(os.path.join(reply, "index-*.json")))
    if not indexes:
        raise NoCodemodel("%s has no CMake file API reply: configure it again" % build)
    with open(indexes[-1]) as handle:
        index = json.load(handle)
    models = [o for o in index["objects"] if o["kind"] == "codemodel"]
    if not models:
        raise NoCodemodel("%s has no codemodel in its file API reply" % build)
    with open(os.path.join(reply, models[0]["jsonFile"])) as handle:
        codemodel = json.load(handle)
    source_root = codemodel["paths"]["source"]
    targets, names = {}, {}
    for entry in codemodel["configurations"][0]["targets"]:
        with open(os.path.join(reply, entry["jsonFile"])) as handle:
            target = json.load(handle)
        names[target["id"]] = target["name"]
        groups = [{d["define"].split("=", 1)[0] for d in group.get("defines", [])}
                  for group in target.get("compileGroups", [])]
        sources, defines = set(), {}
        for source in target.get("sources", []):
            path = source["path"]
            if os.path.isabs(path):
                if not path.startswith(source_root + os.sep):
                    continue  # generated in the build tree
                path = os.path.relpath(path, source_root)
            path = path.replace(os.sep, "/")
            sources.add(path)
            if "compileGroupIndex" in source:
                defines[path] = groups[source["compileGroupIndex"]]
        targets[target["name"]] = (sources, [d["id"] for d in target.get("dependencies", [])], defines)
    return {name: (sources, {names[i] for i in deps if i in names}, defines)
            for name, (sources, deps, defines) in targets.items()}


def closure(targets, name):
    """The targets `name` links, directly or through others."""
    seen, todo = set(), [name]
    while todo:
        for linked in targets[todo.pop()][1]:
            if linked not in seen and linked in targets:
                seen.add(linked)
                todo.append(linked)
    return seen


def resolve(root, including, target):
    beside = os.path.normpath(os.path.join(os.path.dirname(including), target)).replace(os.sep, "/")
    if not beside.startswith("../") and os.path.isfile(os.path.join(root, beside)):
        return beside
    from_root = os.path.normpath(target).replace(os.sep, "/")
    if not from_root.startswith("../") and os.path.isfile(os.path.join(root, from_root)):
        return from_root
    return None


def condition(text, defines):
    """True or False for a condition on whether one macro is defined (a
    macro that is defined counts as true), None for anything else."""
    match = DEFINED.match(text)
    if not match:
        return None
    name = match.group(2) or match.group(3) or match.group(4)
    value = name in defines
    return not value if match.group(1) else value


def includes(root, path, defines):
    """(line number, include text, resolved path) of a file's quoted includes
    of our files that the preprocessor keeps with these macros defined. A
    branch whose condition is not a plain "is it defined" counts as kept."""
    try:
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as handle:
            lines = handle.readlines()
    except OSError:
        return
    stack = []  # [kept, any earlier branch of this #if taken]
    for number, line in enumerate(lines, 1):
        directive = CONDITIONAL.match(line)
        if directive:
            kind, text = directive.group(1), directive.group(2)
            outer = all(kept for kept, _ in stack)
            if kind in ("if", "ifdef", "ifndef"):
                value = condition(text if kind == "if" else ("!" if kind == "ifndef" else "") + text, defines)
                kept = outer and value is not False
                stack.append([kept, value is True])
            elif stack and kind == "elif":
                value = condition(text, defines)
                stack[-1][0] = outer and not stack[-1][1] and value is not False
                stack[-1][1] = stack[-1][1] or value is True
            elif stack and kind == "else":
                stack[-1][0] = outer and not stack[-1][1]
            elif stack and kind == "endif":
                stack.pop()
            continue
        if not all(kept for kept, _ in stack):
            continue
        match = INCLUDE.match(line)
        if match:
            resolved = resolve(root, path, match.group(1))
            if resolved is not None:
                yield number, match.group(1), resolved


def code_of(header):
    stem = os.path.splitext(header)[0]
    return [stem + suffix for suffix in CODE_SUFFIXES]


def check(root, targets):
    owners = {}
    for name, (sources, _, _) in targets.items():
        for source in sources:
            if source.endswith(CODE_SUFFIXES):
                owners.setdefault(source, set()).add(name)
    problems = set()
    for name, (sources, _, defines) in sorted(targets.items()):
        linked = closure(targets, name) | {name}
        for source in sorted(s for s in sources if s.endswith(CODE_SUFFIXES)):
            own_header = os.path.splitext(source)[0] + ".h"
            for path in (source, own_header):
                for number, text, header in includes(root, path, defines.get(source, set())):
                    owning = set()
                    for code in code_of(header):
                        owning |= owners.get(code, set())
                    if owning and not owning & linked:
                        problems.add('%s:%d: #include "%s": %s does not link %s'
                                     % (path, number, text, name, " or ".join(sorted(owning))))
    return sorted(problems)


def main(argv):
    parser = tool_help.parser(__doc__, 'tools/check_target_includes.py --build build --build build/firmware')
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--build", action="append", required=True, help="a configured build tree")
    parser.add_argument("--cmake", help="CMake, to configure a tree once more that has no answer yet")
    args = parser.parse_args(argv)
    problems = []
    try:
        for build in args.build:
            problems += check(args.root, load_targets(build, args.cmake))
    except NoCodemodel as error:
        print("check_target_includes: %s" % error, file=sys.stderr)
        return 2
    for problem in sorted(set(problems)):
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
