#!/usr/bin/env python3
"""tools/check_target_includes.py on a small CMake project, configured once
(so CMake has not answered the query yet and the checker asks again): a
library that includes another library's header without linking it is named
with its file and line; linking it, directly or through another library,
or an include the preprocessor drops for that target, passes; a folder that
is no build tree is a setup error."""

import argparse
import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = None
CMAKE = None

FILES = {
    "a/A.h": "int A();\n",
    "a/A.cpp": '#include "a/A.h"\nint A() { return 1; }\n',
    "b/B.h": "int B();\n",
    "b/B.cpp": '#include "b/B.h"\n\n#include "a/A.h"\nint B() { return A(); }\n',
    # Only the variant without USE_A includes A.h.
    "c/C.cpp": '#ifdef USE_A\nint C() { return 0; }\n#else\n#include "a/A.h"\nint C() { return A(); }\n#endif\n',
}

CMAKELISTS = """cmake_minimum_required(VERSION 3.20)
project(Fixture CXX)
file(WRITE ${CMAKE_BINARY_DIR}/.cmake/api/v1/query/codemodel-v2 "")
include_directories(${CMAKE_SOURCE_DIR})
add_library(a STATIC a/A.cpp)
add_library(b STATIC b/B.cpp)
%(b_links)s
add_library(c_without STATIC c/C.cpp)
target_compile_definitions(c_without PRIVATE USE_A=1)
add_library(c_with STATIC c/C.cpp)
target_link_libraries(c_with PRIVATE mid)
add_library(mid STATIC b/B.cpp)
target_link_libraries(mid PUBLIC a)
"""


class TargetIncludeCheckTest(unittest.TestCase):
    def project(self, b_links):
        root = tempfile.mkdtemp(prefix="include-check-")
        self.addCleanup(subprocess.run, ["rm", "-rf", root])
        for path, text in FILES.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as handle:
                handle.write(text)
        with open(os.path.join(root, "CMakeLists.txt"), "w") as handle:
            handle.write(CMAKELISTS % {"b_links": b_links})
        build = os.path.join(root, "build")
        subprocess.run([CMAKE, "-S", root, "-B", build], check=True, capture_output=True)
        return root, build

    def check(self, root, build):
        return subprocess.run([sys.executable, CHECKER, "--root", root, "--build", build, "--cmake", CMAKE],
                              capture_output=True, text=True)

    def test_an_undeclared_include_is_named_with_file_and_line(self):
        result = self.check(*self.project(""))
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertEqual(result.stdout.splitlines(), ['b/B.cpp:3: #include "a/A.h": b does not link a'])

    def test_a_direct_or_transitive_link_and_a_dropped_branch_pass(self):
        # c_with reaches a through mid; c_without never includes A.h.
        result = self.check(*self.project("target_link_libraries(b PRIVATE a)"))
        self.assertEqual((result.returncode, result.stdout), (0, ""), result.stderr)

    def test_a_tree_without_codemodel_is_a_setup_error(self):
        with tempfile.TemporaryDirectory() as empty:
            result = self.check(empty, empty)
        self.assertEqual(result.returncode, 2)
        self.assertIn("configure it again", result.stderr)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--checker", required=True)
    parser.add_argument("--cmake", default="cmake")
    args, rest = parser.parse_known_args()
    CHECKER, CMAKE = args.checker, args.cmake
    unittest.main(argv=[sys.argv[0]] + rest)
