#!/usr/bin/env python3
"""The Python copy of the data contracts (tools/contracts.py) holds what the
headers hold: the dump program, compiled from contracts/*.h, prints every
PCD token, variable name, vendor, layout and identity field, and each must
equal the Python value, with nothing extra on either side."""

import argparse
import copy
import json
import os
import subprocess
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import contracts  # noqa: E402

DUMP = None


def differences(headers, python, path=""):
    """Paths at which two JSON trees differ, with both values."""
    if isinstance(headers, dict) and isinstance(python, dict):
        found = []
        for key in sorted(set(headers) | set(python)):
            where = "%s.%s" % (path, key) if path else key
            if key not in python:
                found.append("%s: in the headers (%r), not in tools/contracts.py" % (where, headers[key]))
            elif key not in headers:
                found.append("%s: in tools/contracts.py (%r), not in the headers" % (where, python[key]))
            else:
                found += differences(headers[key], python[key], where)
        return found
    return [] if headers == python else ["%s: headers %r, tools/contracts.py %r" % (path, headers, python)]


class PythonContractsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.headers = json.loads(subprocess.run([DUMP], check=True, capture_output=True, text=True).stdout)

    def test_python_copy_equals_the_headers(self):
        self.assertEqual(differences(self.headers, contracts.as_json()), [])

    def test_a_changed_or_missing_fact_is_named(self):
        changed = copy.deepcopy(self.headers)
        changed["pcd_tokens"]["BoardId"]["token"] = 59
        del changed["variables"]["tags"]["layout"]["fields"]["AssetTag"]
        self.assertEqual(differences(changed, self.headers),
                         ["pcd_tokens.BoardId.token: headers 59, tools/contracts.py 58",
                          "variables.tags.layout.fields.AssetTag: in tools/contracts.py ([0, 162]), not in the headers"])

    def test_records_built_by_the_tools_put_each_field_where_the_headers_say(self):
        mud = self.headers["variables"]["mud"]["layout"]
        data = contracts.mud_record("SN", "SKU", "FAM", "BB", "PROD", bytes(range(16)))
        self.assertEqual(len(data), mud["size"])
        for field, text in (("SystemSerialNumber", "SN"), ("SkuNumber", "SKU"), ("Family", "FAM"),
                            ("BaseboardSerialNumber", "BB"), ("ProductName", "PROD")):
            offset, size = mud["fields"][field]
            self.assertEqual(data[offset:offset + size], contracts.utf16_field(text, size // 2), field)
        offset, size = mud["fields"]["SystemUuid"]
        self.assertEqual(data[offset:offset + size], bytes(range(16)))

        identity = self.headers["identity_block"]
        block = contracts.identity_block("R1", 3, 4, 5, 6, 7, 8, 2027)
        self.assertEqual(len(block), identity["bytes_read"])
        for field, value in (("ReleaseYear", 2027), ("ReleaseMonth", 7), ("ReleaseDay", 8), ("Version0", 4),
                             ("Version1", 5), ("Version2", 6), ("Version3", 3)):
            offset, size = identity["fields"][field]
            self.assertEqual(int.from_bytes(block[offset:offset + size], "little"), value, field)
        offset, _ = identity["fields"]["VersionPrefix"]
        self.assertEqual(block[offset:offset + 3], b"R1\0")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--dump", required=True, help="the contracts_dump program")
    args, rest = parser.parse_known_args()
    DUMP = args.dump
    unittest.main(argv=[sys.argv[0]] + rest)
