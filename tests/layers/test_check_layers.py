#!/usr/bin/env python3
"""Runs check_layers.py on trees made for the test: a small tree that keeps
to the layers passes; the same tree with one wrong-way include planted fails
and names the file, the line and the include; and a copy of the project's
own sources with an include planted fails the same way. The real tree is
never written.

    test_check_layers.py --checker tools/check_layers.py --root .
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = None

# A tree in which every layer includes what it may: each file includes the
# layers below it, tests include a test fixture, generated and system
# headers appear where the real tree has them.
CLEAN_TREE = {
    "uefi/UefiBase.h": "#pragma once\n",
    "uefi/Uefi.h": '#pragma once\n#include "UefiBase.h"\n#include "protocols/Pcd.h"\n',
    "uefi/protocols/Pcd.h": '#pragma once\n#include "../UefiBase.h"\n',
    "contracts/DialogService.h": '#pragma once\n#include "uefi/UefiBase.h"\n',
    "contracts/PasswordStore.h": '#pragma once\n#include "contracts/DialogService.h"\n',
    "support/Pool.h": '#pragma once\n#include "uefi/Uefi.h"\n#include "contracts/PasswordStore.h"\n',
    "support/Pool.cpp": '#include "support/Pool.h"\n#include <stdint.h>\n',
    "strings/DriverStrings.h": '#pragma once\n#include "strings/PasswordPromptStringIds.h"\n',
    "auth/Prompt.cpp": ('#include "auth/platform/Guards.h"\n#include "contracts/PasswordStore.h"\n'
                        '#include "strings/DriverStrings.h"\n#include "support/Pool.h"\n'),
    "auth/platform/Guards.h": '#pragma once\n#include "support/Pool.h"\n',
    "smbios/Records.cpp": '#include "contracts/DialogService.h"\n#include "support/Pool.h"\n',
    "platform/host/Double.h": '#pragma once\n#include "auth/platform/Guards.h"\n#include "contracts/PasswordStore.h"\n',
    "platform/qemu/Reference.cpp": '#include "smbios/Records.cpp"\n#include "support/Pool.h"\n',
    "tests/auth/Fixture.h": '#pragma once\n#include "platform/host/Double.h"\n',
    "tests/auth/test_prompt.cpp": '#include "Fixture.h"\n#include "tests/auth/Fixture.h"\n#include "auth/Prompt.cpp"\n',
    "tests/support/test_pool.cpp": '#include "tests/auth/Fixture.h"\n#include "support/Pool.h"\n',
}

# (file planted into, include planted, why the checker must name). The
# include goes after the file's existing lines, so its line number is known.
WRONG_WAY = [
    ("uefi/Uefi.h", "support/Pool.h", "uefi/ includes nothing of ours"),
    ("uefi/protocols/Pcd.h", "../../contracts/DialogService.h", "uefi/ includes nothing of ours"),
    ("contracts/DialogService.h", "support/Pool.h", "contracts/ includes only uefi/"),
    ("contracts/PasswordStore.h", "auth/platform/Guards.h", "contracts/ includes only uefi/"),
    ("support/Pool.h", "auth/platform/Guards.h", "support/ includes only contracts/ and uefi/"),
    ("support/Pool.cpp", "strings/DriverStrings.h", "support/ includes only contracts/ and uefi/"),
    ("support/Pool.cpp", "platform/host/Double.h", "support/ includes only contracts/ and uefi/"),
    ("auth/Prompt.cpp", "smbios/Records.cpp", "auth/ never includes smbios/"),
    ("auth/platform/Guards.h", "platform/host/Double.h", "auth/ never includes platform/"),
    ("smbios/Records.cpp", "auth/platform/Guards.h", "smbios/ never includes auth/"),
    ("smbios/Records.cpp", "platform/qemu/Reference.cpp", "smbios/ never includes platform/"),
    ("platform/host/Double.h", "tests/auth/Fixture.h", "nothing but test code includes tests/"),
    ("auth/Prompt.cpp", "tests/auth/Fixture.h", "nothing but test code includes tests/"),
]


def run_checker(root):
    return subprocess.run([sys.executable, ARGS.checker, "--root", root], capture_output=True, text=True)


def write_tree(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as out:
            out.write(text)


def plant(root, path, include):
    """Appends the include to root/path; returns its line number."""
    full = os.path.join(root, path)
    with open(full, encoding="utf-8") as source:
        lines = source.read().splitlines()
    lines.append(f'#include "{include}"')
    with open(full, "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")
    return len(lines)


class FixtureTree(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="layers-")
        self.addCleanup(shutil.rmtree, self.root)
        write_tree(self.root, CLEAN_TREE)

    def test_a_tree_that_keeps_to_the_layers_passes(self):
        result = run_checker(self.root)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout, "")

    def test_every_wrong_way_include_is_named_with_its_file_and_line(self):
        for path, include, why in WRONG_WAY:
            with self.subTest(path=path, include=include):
                write_tree(self.root, CLEAN_TREE)
                line = plant(self.root, path, include)
                result = run_checker(self.root)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertEqual(result.stdout.splitlines(), [f'{path}:{line}: #include "{include}": {why}'])

    def test_a_build_folder_and_a_system_header_are_not_layers(self):
        # A build folder's generated files and an include of a header that is
        # not ours are outside the check.
        write_tree(self.root, {
            "build/CMakeCache.txt": "",
            "build/generated/support/Bad.h": '#include "tests/auth/Fixture.h"\n',
            "uefi/Types.h": '#pragma once\n#include "stddef.h"\n',
        })
        result = run_checker(self.root)
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_all_offences_are_reported_not_only_the_first(self):
        first = plant(self.root, "support/Pool.h", "auth/platform/Guards.h")
        second = plant(self.root, "smbios/Records.cpp", "auth/Prompt.cpp")
        result = run_checker(self.root)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout.splitlines(), [
            f'smbios/Records.cpp:{second}: #include "auth/Prompt.cpp": smbios/ never includes auth/',
            f'support/Pool.h:{first}: #include "auth/platform/Guards.h": support/ includes only contracts/ and uefi/',
        ])


class ProjectCopy(unittest.TestCase):
    """The project's own sources, copied: they pass as they are, and fail on
    an include planted into a copy of a real header."""

    LAYERS = ("uefi", "contracts", "support", "auth", "smbios", "strings", "platform", "tests")

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="layers-project-")
        self.addCleanup(shutil.rmtree, self.root)
        keep = shutil.ignore_patterns("*.bmp", "*.scn", "*.py", "*.md", "CMakeLists.txt")
        for layer in self.LAYERS:
            shutil.copytree(os.path.join(ARGS.root, layer), os.path.join(self.root, layer), ignore=keep)

    def test_the_project_passes_and_a_planted_include_fails(self):
        result = run_checker(self.root)
        self.assertEqual(result.returncode, 0, result.stdout)
        line = plant(self.root, "support/Pool.h", "auth/PasswordPrompt.h")
        result = run_checker(self.root)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout.splitlines(),
                         [f'support/Pool.h:{line}: #include "auth/PasswordPrompt.h": '
                          "support/ includes only contracts/ and uefi/"])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--checker", required=True)
    parser.add_argument("--root", required=True)
    ARGS, rest = parser.parse_known_args()
    ARGS.checker = os.path.abspath(ARGS.checker)
    ARGS.root = os.path.abspath(ARGS.root)
    unittest.main(argv=[sys.argv[0]] + rest)
