#!/usr/bin/env python3
"""docs/builtin-image.md against the definitions: its data tables are those
tools/guide_tables.py makes from tools/platform_data.py and the volume
layout; every GUID it names is defined in the sources (a C++ EFI_GUID
initialiser, the volume layout or a tool); the numbers of
tools/platform_data.py are those of the C++ layouts the drivers and the
reference platform use.
"""

import glob
import os
import re
import subprocess
import sys
import unittest
import uuid

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import guide_tables  # noqa: E402
import platform_data as data  # noqa: E402

GUIDE = os.path.join(ROOT, "docs", "builtin-image.md")
GUID_TEXT = re.compile(r"\b[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-\s*[0-9A-F]{12}\b")
CPP_GUID = re.compile(r"\{\s*0x([0-9A-Fa-f]{1,8}),\s*0x([0-9A-Fa-f]{1,4}),\s*0x([0-9A-Fa-f]{1,4}),\s*\{((?:\s*0x[0-9A-Fa-f]{1,2}\s*,?){8})\}\s*\}")


def read(path):
    with open(path, encoding="utf-8") as handle:
        return handle.read()


def defined_guids():
    """Every GUID defined in the sources: C++ initialisers, and GUID texts
    of the volume layout and the tools."""
    found = set()
    for path in glob.glob(os.path.join(ROOT, "**", "*.h"), recursive=True):
        if "/build" in path[len(ROOT):]:
            continue
        for match in CPP_GUID.finditer(read(path)):
            tail = [int(b, 16) for b in re.findall(r"0x([0-9A-Fa-f]{1,2})", match.group(4))]
            text = "%08X-%04X-%04X-%02X%02X-%s" % (int(match.group(1), 16), int(match.group(2), 16),
                                                    int(match.group(3), 16), tail[0], tail[1],
                                                    "".join("%02X" % b for b in tail[2:]))
            found.add(text)
    for path in [os.path.join(ROOT, "platform", "qemu", "FirmwareVolume.txt")] + glob.glob(
            os.path.join(ROOT, "tools", "*.py")):
        found.update(m.replace(" ", "").upper() for m in GUID_TEXT.findall(read(path).upper()))
    return found


def header(path):
    return read(os.path.join(ROOT, path))


class GuideTest(unittest.TestCase):
    def test_tables_are_made_from_the_definitions(self):
        text = read(GUIDE)
        self.assertEqual(guide_tables.render(text), text,
                         "run tools/guide_tables.py --write docs/builtin-image.md")
        for name in guide_tables.TABLES:
            self.assertIn("<!-- contract-table: %s -->" % name, text)

    def test_every_guid_the_guide_names_is_defined_in_the_sources(self):
        defined = defined_guids()
        named = {re.sub(r"\s", "", g) for g in GUID_TEXT.findall(read(GUIDE))}
        self.assertGreater(len(named), 30)
        self.assertEqual(sorted(g for g in named if g not in defined), [])

    def test_the_reference_platforms_formats_agree_with_its_cpp_layouts(self):
        # The drivers' data (identity block, maker variables, PCD tokens)
        # comes from tools/contracts.py, which tests/contracts/ holds to the
        # headers; the store and PCD variable are the reference platform's.
        store = header("platform/qemu/reference/RecordStore.h")
        for fact in ("kStoreSaltBytes = %d;" % data.STORE_SALT_BYTES,
                     "kStoreHashIterations = %d;" % data.STORE_ITERATIONS,
                     "kStoreMaxRecords = %d;" % data.STORE_MAX_RECORDS,
                     "kPolicyMinChars = %d;" % data.PASSWORD_MIN_CHARS,
                     "kPolicyMaxChars = %d;" % data.PASSWORD_MAX_CHARS,
                     "kStoreMagic = 0x%X;" % data.STORE_MAGIC,
                     "kStoreVersion = %d;" % data.STORE_VERSION,
                     "sizeof(StoredRecord) == %d" % data.STORED_RECORD.size,
                     "sizeof(StoreHeader) == %d" % data.STORE_HEADER.size,
                     "OFFSET_OF(StoredRecord, AccountClass) == 180",
                     "OFFSET_OF(StoredRecord, Salt) == 200"):
            self.assertIn(fact, store)
        self.assertIn('kStoreVariableName[] = u"%s"' % data.STORE_VARIABLE,
                      header("platform/qemu/reference/PasswordStoreService.h"))
        pcd = header("platform/qemu/reference/StoredPcdPresets.h")
        self.assertIn('kStoredPcdVariableName[] = u"%s"' % data.PCD_VARIABLE, pcd)
        self.assertIn("sizeof(StoredPcdPreset) == %d" % data.STORED_PCD.size, pcd)
        self.assertIn(data.REFERENCE_GUID, defined_guids())
        self.assertEqual([f.name for f in data.MUD_FIELDS][-1], "SystemUuid")


class ToolsTest(unittest.TestCase):
    def test_every_tool_runs_by_itself_and_shows_an_example(self):
        """A tool is a Python file with a command line (a main): a person
        runs it as it stands, and its --help ends in an example."""
        tools = [path for path in sorted(glob.glob(os.path.join(ROOT, "tools", "*.py")))
                 + [os.path.join(ROOT, "platform", "qemu", name) for name in
                    ("run_scenario.py", "builtin_demo.py", "demo.py")]
                 if "def main(" in read(path)]
        self.assertGreater(len(tools), 10)
        for path in tools:
            name = os.path.relpath(path, ROOT)
            with self.subTest(tool=name):
                self.assertTrue(read(path).startswith("#!/usr/bin/env python3\n"))
                self.assertTrue(os.access(path, os.X_OK), "chmod +x " + name)
                result = subprocess.run([path, "--help"], capture_output=True, text=True, cwd=ROOT)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertRegex(result.stdout, r"\nExamples?:\n  \S")


if __name__ == "__main__":
    unittest.main()
