#!/usr/bin/env python3
"""In real firmware, the HII database holds PasswordPromptDxe's package list
under its caller-id GUID: 14 string packages, byte-identical to the packages
the build generates from strings/PasswordPromptDxe.strings, then the END
package. The list is exported by the harness (DUMP lines) after the driver
dispatched from our firmware volume.
"""

import os
import struct
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "platform", "qemu"))
sys.path.insert(0, os.path.join(ROOT, "strings"))
import generate_strings  # noqa: E402
import run_scenario  # noqa: E402
import script_options  # noqa: E402

CALLER_ID = "14702E6F-73FB-46D5-BF5B-F0AD781A17B7"
FIRMWARE_DIR = None

SCENARIO = """
require PasswordPromptDxe
boot
run dispatch
run dump hii %s
expect hii dumped=1
""" % CALLER_ID


def generated_packages():
    profile = generate_strings.PROFILES["password-prompt"]
    path = os.path.join(ROOT, "strings", "PasswordPromptDxe.strings")
    errors = generate_strings.Errors(path)
    languages = generate_strings.load_languages(os.path.join(ROOT, "strings", "Languages.txt"), errors)
    by_id = generate_strings.check(profile, languages, generate_strings.parse(path, errors), errors)
    total, packages = generate_strings.build_array(profile, languages, by_id, errors)
    assert not errors.messages, errors.messages
    return total, packages


def guid_bytes(text):
    a, b, c, d, e = text.split("-")
    return struct.pack("<IHH", int(a, 16), int(b, 16), int(c, 16)) + bytes.fromhex(d + e)


class HiiPackageListTest(unittest.TestCase):
    def test_registered_list_is_the_generated_packages(self):
        runner = run_scenario.Runner(FIRMWARE_DIR)
        outcomes = runner.run(run_scenario.parse_scenario(SCENARIO))
        self.assertEqual(len(outcomes), 1)
        boot, report, problems = outcomes[0]
        self.assertEqual(problems, [], report.console[-2000:])
        exported = report.dumps["hii." + CALLER_ID]

        total, packages = generated_packages()
        self.assertEqual(exported[:16], guid_bytes(CALLER_ID))
        (length,) = struct.unpack_from("<I", exported, 16)
        self.assertEqual(length, len(exported))
        self.assertEqual(length, total - 4 + 24)

        # Walk the exported packages: 14 string packages, in our order and
        # byte for byte ours, then END.
        offset, seen = 20, []
        while True:
            (word,) = struct.unpack_from("<I", exported, offset)
            size, kind = word & 0xFFFFFF, word >> 24
            if kind == 0xDF:
                self.assertEqual(size, 4)
                self.assertEqual(offset + 4, len(exported))
                break
            self.assertEqual(kind, 0x04, "package at %d is not a string package" % offset)
            seen.append(exported[offset:offset + size])
            offset += size
        self.assertEqual(len(seen), 14)
        for (code, data, _), got in zip(packages, seen):
            self.assertEqual(got, data, "package %s differs" % code)


if __name__ == "__main__":
    (FIRMWARE_DIR,) = script_options.take("--firmware-dir")
    unittest.main()
