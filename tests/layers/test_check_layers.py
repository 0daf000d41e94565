#!/usr/bin/env python3
"""Runs check_layers.py on trees made for the test: a small tree that keeps
to the layers passes; the same tree with one wrong-way include planted fails
and names the file, the line and the include (between the top folders,
between the prompt driver's sub-folders, and on a cycle through a
sub-folder); and a copy of the project's own sources with an include
planted fails the same way. The real tree is never written.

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
    "auth/Prompt.cpp": ('#include "auth/base/Guards.h"\n#include "contracts/PasswordStore.h"\n'
                        '#include "strings/DriverStrings.h"\n#include "support/Pool.h"\n'),
    "auth/Prompt.h": '#pragma once\n#include "auth/base/Guards.h"\n',
    "auth/base/Guards.h": '#pragma once\n#include "support/Pool.h"\n',
    "auth/screens/Selection.h": '#pragma once\n#include "../Prompt.h"\n',
    "auth/screens/Selection.cpp": '#include "auth/screens/Selection.h"\n#include "auth/base/Guards.h"\n',
    "auth/service/Operations.cpp": '#include "auth/screens/Selection.h"\n#include "auth/Prompt.h"\n',
    "platform/qemu/reference/Store.cpp": '#include "platform/qemu/report/Lines.h"\n#include "Store.h"\n',
    "platform/qemu/reference/Store.h": '#pragma once\n',
    "platform/qemu/report/Lines.h": '#pragma once\n#include "support/Pool.h"\n',
    "platform/qemu/report/Lines.cpp": '#include "Lines.h"\n',
    "smbios/Records.cpp": '#include "contracts/DialogService.h"\n#include "support/Pool.h"\n',
    "platform/host/Double.h": '#pragma once\n#include "auth/base/Guards.h"\n#include "contracts/PasswordStore.h"\n',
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
    ("contracts/PasswordStore.h", "auth/base/Guards.h", "contracts/ includes only uefi/"),
    ("support/Pool.h", "auth/base/Guards.h", "support/ includes only contracts/ and uefi/"),
    ("support/Pool.cpp", "strings/DriverStrings.h", "support/ includes only contracts/ and uefi/"),
    ("support/Pool.cpp", "platform/host/Double.h", "support/ includes only contracts/ and uefi/"),
    ("auth/Prompt.cpp", "smbios/Records.cpp", "auth/ never includes smbios/"),
    ("auth/base/Guards.h", "platform/host/Double.h", "auth/ never includes platform/"),
    ("smbios/Records.cpp", "auth/base/Guards.h", "smbios/ never includes auth/"),
    ("smbios/Records.cpp", "platform/qemu/Reference.cpp", "smbios/ never includes platform/"),
    ("platform/host/Double.h", "tests/auth/Fixture.h", "nothing but test code includes tests/"),
    ("auth/Prompt.cpp", "tests/auth/Fixture.h", "nothing but test code includes tests/"),
    # Inside the prompt driver: base, prompts, screens, operations.
    ("auth/Prompt.cpp", "auth/screens/Selection.h",
     "auth/ never includes auth/screens/ (auth/base -> auth -> auth/screens -> auth/service)"),
    ("auth/base/Guards.h", "../Prompt.h",
     "auth/base/ never includes auth/ (auth/base -> auth -> auth/screens -> auth/service)"),
    ("auth/screens/Selection.cpp", "auth/service/Operations.cpp",
     "auth/screens/ never includes auth/service/ (auth/base -> auth -> auth/screens -> auth/service)"),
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
        first = plant(self.root, "support/Pool.h", "auth/base/Guards.h")
        second = plant(self.root, "smbios/Records.cpp", "auth/Prompt.cpp")
        result = run_checker(self.root)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout.splitlines(), [
            f'smbios/Records.cpp:{second}: #include "auth/Prompt.cpp": smbios/ never includes auth/',
            f'support/Pool.h:{first}: #include "auth/base/Guards.h": support/ includes only contracts/ and uefi/',
        ])


class Cycles(unittest.TestCase):
    """Outside a declared order, a folder's sub-folders and its own files
    include each other one way; a cycle names every include on it."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="layers-cycles-")
        self.addCleanup(shutil.rmtree, self.root)
        write_tree(self.root, CLEAN_TREE)

    def test_two_sub_folders_that_include_each_other_fail_on_both_sides(self):
        line = plant(self.root, "platform/qemu/report/Lines.cpp", "platform/qemu/reference/Store.h")
        result = run_checker(self.root)
        self.assertEqual(result.returncode, 1)
        why = ("one direction inside platform/qemu/: platform/qemu/reference/, platform/qemu/report/ "
               "include each other")
        self.assertEqual(result.stdout.splitlines(), [
            f'platform/qemu/reference/Store.cpp:1: #include "platform/qemu/report/Lines.h": {why}',
            f'platform/qemu/report/Lines.cpp:{line}: #include "platform/qemu/reference/Store.h": {why}',
        ])

    def test_a_folder_s_own_file_and_its_sub_folder_count_by_name(self):
        # Header one way, source the other: X.h and X.cpp are one unit.
        write_tree(self.root, {
            "platform/host/Firmware.h": '#pragma once\n',
            "platform/host/Firmware.cpp": '#include "platform/host/doubles/Store.h"\n',
            "platform/host/doubles/Store.h": '#pragma once\n#include "../Firmware.h"\n',
        })
        result = run_checker(self.root)
        self.assertEqual(result.returncode, 1)
        why = "one direction inside platform/host/: platform/host/Firmware, platform/host/doubles/ include each other"
        self.assertEqual(result.stdout.splitlines(), [
            f'platform/host/Firmware.cpp:1: #include "platform/host/doubles/Store.h": {why}',
            f'platform/host/doubles/Store.h:2: #include "../Firmware.h": {why}',
        ])

    def test_files_of_one_folder_may_use_each_other(self):
        # Two units of a flat folder that include each other are no layering
        # question; only a cycle through a sub-folder is.
        write_tree(self.root, {
            "support/Globals.h": '#pragma once\n',
            "support/Globals.cpp": '#include "support/Caches.h"\n',
            "support/Caches.h": '#pragma once\n',
            "support/Caches.cpp": '#include "support/Globals.h"\n',
        })
        result = run_checker(self.root)
        self.assertEqual(result.returncode, 0, result.stdout)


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

    def test_a_prompt_that_includes_a_screen_fails(self):
        # The shape the prompt driver had: the password prompt reaching up
        # into its screens.
        line = plant(self.root, "auth/PasswordPrompt.cpp", "auth/screens/UserSelection.h")
        result = run_checker(self.root)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout.splitlines(),
                         [f'auth/PasswordPrompt.cpp:{line}: #include "auth/screens/UserSelection.h": '
                          "auth/ never includes auth/screens/ (auth/base -> auth -> auth/screens -> auth/service)"])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--checker", required=True)
    parser.add_argument("--root", required=True)
    ARGS, rest = parser.parse_known_args()
    ARGS.checker = os.path.abspath(ARGS.checker)
    ARGS.root = os.path.abspath(ARGS.root)
    unittest.main(argv=[sys.argv[0]] + rest)
