#!/usr/bin/env python3
"""The platform builder (tools/make_platform.py) and the FFS files of the
build: the example description becomes a flash image whose identity block,
maker variables, PCD values and store records are the description's, with no
password in any encoding; a wrong or missing field is refused by name with
no image; every .ffs of the build folder carries the file GUID and the
dependency expression of the volume layout.
"""

import copy
import hashlib
import os
import struct
import subprocess
import sys
import tempfile
import tomllib
import unittest
import uuid

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))
sys.path.insert(0, os.path.join(ROOT, "platform", "qemu"))
import make_ffs  # noqa: E402
import make_flash  # noqa: E402
import make_fv  # noqa: E402
import make_image  # noqa: E402
import make_platform  # noqa: E402
import platform_data as data  # noqa: E402
import variable_store  # noqa: E402

TOOL = os.path.join(ROOT, "tools", "make_platform.py")
EXAMPLE = os.path.join(ROOT, "platform", "examples", "demo.toml")
FFS_DIR = None


def example():
    with open(EXAMPLE, "rb") as handle:
        return tomllib.load(handle)


def toml_text(value, path=()):
    """Enough of a TOML writer for descriptions: tables, arrays of tables,
    texts, integers, booleans, lists of texts."""
    def scalar(item):
        if isinstance(item, bool):
            return "true" if item else "false"
        if isinstance(item, int):
            return str(item)
        if isinstance(item, str):
            return '"%s"' % item.replace("\\", "\\\\").replace('"', '\\"')
        return "[%s]" % ", ".join(scalar(entry) for entry in item)
    lines = ['"%s" = %s' % (k, scalar(v)) for k, v in value.items()
             if not isinstance(v, dict) and not (isinstance(v, list) and v and isinstance(v[0], dict))]
    for key, item in value.items():
        if isinstance(item, dict):
            lines += ["", "[%s]" % ".".join(path + (key,)), toml_text(item, path + (key,))]
        elif isinstance(item, list) and item and isinstance(item[0], dict):
            for entry in item:
                lines += ["", "[[%s]]" % ".".join(path + (key,)), toml_text(entry, path + (key,))]
    return "\n".join(lines)


class Build:
    """Runs the tool as a person does, on a description written out."""

    def __init__(self, description, work):
        self.path = os.path.join(work, "machine.toml")
        self.output = os.path.join(work, "flash.img")
        with open(self.path, "w") as handle:
            handle.write(toml_text(description) + "\n")
        self.result = subprocess.run([TOOL, self.path, "-o", self.output, "--ffs-dir", FFS_DIR],
                                     capture_output=True, text=True)

    def flash(self):
        with open(self.output, "rb") as handle:
            return handle.read()


class ExampleImageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        description = example()
        description["users"].append({"record": "admin", "password": "Adm1n-Secret"})
        description["users"].append({"record": "user", "name": "op1", "qualifier": "LAB", "index": 3,
                                     "password": "op1-secret"})
        description["variables"]["Brell_MUD"]["SystemUuid"] = "6A2D4C1E-9B3F-4E21-8C5D-0F1E2D3C4B5A"
        cls.description = description
        cls.work = tempfile.TemporaryDirectory(prefix="make-platform-")
        cls.build = Build(description, cls.work.name)
        cls.image = cls.build.flash() if cls.build.result.returncode == 0 else b""

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def variables(self):
        return variable_store.read_variables(self.image, make_flash.REGION_SIZE)

    def test_builds_a_flash_image_of_region_and_firmware(self):
        self.assertEqual(self.build.result.returncode, 0, self.build.result.stderr)
        self.assertEqual(len(self.image), make_flash.FLASH_SIZE)
        # No scenario text: the region is erased but for the identity block.
        self.assertEqual(self.image[:16], b"\xff" * 16)
        self.assertEqual(self.image[make_flash.FV_OFFSET:make_flash.REGION_SIZE],
                         b"\xff" * (make_flash.REGION_SIZE - make_flash.FV_OFFSET))
        volume = make_image.CompactFile(self.image[make_flash.REGION_SIZE:]).dxe_volume()
        files = self.description["firmware"]["files"]
        names = [item.ui_name() for _, item in volume.files()[-len(files):]]
        self.assertEqual(names, [name[:-len(".ffs")] for name in files])

    def test_identity_block_holds_the_fields(self):
        identity = self.description["identity"]
        block = self.image[data.IDENTITY_REGION_OFFSET:data.IDENTITY_REGION_OFFSET + data.IDENTITY_SIZE]
        self.assertEqual(block[0x240:0x250].split(b"\0")[0].decode(), identity["VersionPrefix"])
        self.assertEqual(struct.unpack_from("<IHHHHHH", block, 0x250),
                         tuple(identity[k] for k in ("ReleaseYear", "ReleaseMonth", "ReleaseDay",
                                                     "Version0", "Version1", "Version2", "Version3")))

    def test_maker_variables_and_pcds(self):
        found = self.variables()
        mud = self.description["variables"]["Brell_MUD"]
        attributes, value = found[("Brell_MUD", data.FACTORY_GUID)]
        self.assertEqual(attributes, 7)
        self.assertEqual(len(value), data.MUD_SIZE)
        self.assertEqual(value[292:292 + 82].decode("utf-16-le").rstrip("\0"), mud["ProductName"])
        self.assertEqual(value[0:66].decode("utf-16-le").rstrip("\0"), mud["SystemSerialNumber"])
        self.assertEqual(str(uuid.UUID(bytes_le=value[374:390])).upper(), mud["SystemUuid"])
        tags = found[("Brell_TAGS", data.SETTINGS_GUID)][1]
        self.assertEqual((len(tags), tags[:20].decode("utf-16-le")), (324, "DEMO-ASSET"))
        self.assertEqual(found[("BuildId", data.FACTORY_GUID)][1], "2026".encode("utf-16-le"))
        self.assertEqual(found[("FactoryConfigFlags", data.FACTORY_GUID)][1], bytes(20))
        self.assertEqual(found[("Brell_AudioAlert", data.SETTINGS_GUID)][1], b"\0\0")
        pcds = found[("RefPlatformPcd", data.REFERENCE_GUID)][1]
        self.assertEqual(list(struct.iter_unpack("<IIQ", pcds)), [(58, 0, 0xBEE), (298, 0, 0)])

    def test_store_records_hold_digests_and_no_password(self):
        store = self.variables()[(data.STORE_VARIABLE, data.REFERENCE_GUID)][1]
        magic, version, count, size, next_handle, _, _ = data.STORE_HEADER.unpack_from(store)
        self.assertEqual((magic, version, count, size, next_handle), (data.STORE_MAGIC, 1, 3, 304, 4))
        self.assertEqual(len(store), data.STORE_HEADER.size + 3 * 304)
        records = [data.STORED_RECORD.unpack_from(store, data.STORE_HEADER.size + 304 * i) for i in range(3)]
        names = [r[1].decode("utf-16-le").split("\0")[0] for r in records]
        self.assertEqual(names, ["PowerOnPW", "AdminPW", "op1"])
        self.assertEqual([(r[3], r[4], r[5]) for r in records], [(1, 1, 0), (1, 2, 0), (6, 1, 3)])
        for record, password in zip(records, ("Brell-2026", "Adm1n-Secret", "op1-secret")):
            salt, digest = record[8], record[9]
            self.assertEqual(digest, hashlib.pbkdf2_hmac("sha256", password.encode("utf-16-le"), salt, 4096, 32))
        self.assertEqual(len({r[8] for r in records}), 3, "each record its own salt")
        for password in ("Brell-2026", "Adm1n-Secret", "op1-secret"):
            for encoding in ("ascii", "utf-16-le", "utf-16-be"):
                with self.subTest(password=password, encoding=encoding):
                    self.assertNotIn(password.encode(encoding), self.image)


class SecureBootPairTest(unittest.TestCase):
    def test_the_split_firmware_gives_its_two_flash_devices(self):
        description = example()
        description["firmware"]["start"] = "secure-boot"
        with tempfile.TemporaryDirectory() as work:
            build = Build(description, work)
            self.assertEqual(build.result.returncode, 0, build.result.stderr)
            device1 = build.flash()
            with open(os.path.join(work, "flash-code.img"), "rb") as handle:
                code = handle.read()
        self.assertEqual(len(device1), make_flash.REGION_SIZE + make_flash.VARS_SIZE)
        self.assertEqual(len(code), make_image.CODE_IMAGE_SIZE)
        # Device 1 ends where device 0 begins (0xFFE20000): the identity block
        # and the variable store keep their addresses.
        self.assertEqual(0x100000000 - len(code) - len(device1), 0xFFC00000)
        block = device1[data.IDENTITY_REGION_OFFSET:data.IDENTITY_REGION_OFFSET + data.IDENTITY_SIZE]
        self.assertEqual(block[0x240:0x245], b"DEMO\0")
        found = variable_store.read_variables(device1, make_flash.REGION_SIZE)
        self.assertIn((data.STORE_VARIABLE, data.REFERENCE_GUID), found)
        self.assertIn(("Brell_MUD", data.FACTORY_GUID), found)
        # The Secure Boot keys of Debian's store are still there.
        self.assertIn(("PK", "8BE4DF61-93CA-11D2-AA0D-00E098032B8C"), found)
        volume = make_image.CompactFile(code).dxe_volume()
        files = description["firmware"]["files"]
        self.assertEqual([item.ui_name() for _, item in volume.files()[-len(files):]],
                         [name[:-len(".ffs")] for name in files])
        self.assertNotIn(b"Brell-2026", device1 + code)
        self.assertNotIn("Brell-2026".encode("utf-16-le"), device1 + code)


class RefusedDescriptionTest(unittest.TestCase):
    def test_a_wrong_or_missing_field_is_named_and_no_image_written(self):
        def without(table, key):
            def change(d):
                del d[table][key]
            return change

        def setting(*path_and_value):
            *path, value = path_and_value

            def change(d):
                target = d
                for key in path[:-1]:
                    target = target[key]
                target[path[-1]] = value
            return change

        cases = [
            (without("identity", "Version0"), "identity.Version0: missing"),
            (setting("identity", "Version0", 70000), "identity.Version0: 70000 is outside 0..65535"),
            (setting("identity", "Versoin0", 1), "identity.Versoin0: unknown field"),
            (setting("identity", "VersionPrefix", "A" * 16), "identity.VersionPrefix: ASCII of at most 15"),
            (setting("identity", "ReleaseYear", "2026"), "identity.ReleaseYear: expected an integer"),
            (setting("variables", "Brell_MUD", "ProductName", "P" * 42), "variables.Brell_MUD.ProductName: 42"),
            (setting("variables", "Brell_MUD", "SystemUuid", "soon"), "variables.Brell_MUD.SystemUuid"),
            (without("firmware", "start"), "firmware.start: missing"),
            (setting("firmware", "start", "NoSuch.fd"), "firmware.start: 'NoSuch.fd'"),
            (setting("firmware", "files", ["Missing.ffs"]), "firmware.files:"),
            (setting("firmware", "start", ["a.fd", "b.fd", "c.fd"]), "firmware.start: ['a.fd'"),
            (setting("pcd", "306", True), "pcd.306: not a token the platform sets"),
            (setting("users", 0, "password", "abc"), "users[0].password: 4 to 32 characters"),
            (setting("users", 0, "record", "root"), "users[0].record: one of admin, poweron, user"),
            (setting("users", 0, "pasword", "x"), "users[0].pasword: unknown field"),
            (setting("variables", "Brell_AudioAlert", 1), "variables.Brell_AudioAlert: expected true or false"),
        ]
        for change, message in cases:
            with self.subTest(message=message), tempfile.TemporaryDirectory() as work:
                description = copy.deepcopy(example())
                change(description)
                build = Build(description, work)
                self.assertEqual(build.result.returncode, 1, build.result.stdout)
                self.assertIn("make_platform: " + message, build.result.stderr)
                self.assertFalse(os.path.exists(build.output))

    def test_a_file_that_is_not_toml_is_refused(self):
        with tempfile.TemporaryDirectory() as work:
            path = os.path.join(work, "bad.toml")
            with open(path, "w") as handle:
                handle.write("[identity\n")
            result = subprocess.run([TOOL, path, "-o", os.path.join(work, "x.img"), "--ffs-dir", FFS_DIR],
                                    capture_output=True, text=True)
            self.assertEqual(result.returncode, 1)
            self.assertIn("not TOML", result.stderr)
            self.assertFalse(os.path.exists(os.path.join(work, "x.img")))


class FfsFilesTest(unittest.TestCase):
    def test_each_file_carries_the_layouts_guid_and_dependencies(self):
        for name, guid, kind, depex in make_ffs.load_layout():
            with self.subTest(file=name):
                with open(os.path.join(FFS_DIR, name + ".ffs"), "rb") as handle:
                    ffs = handle.read()
                item = make_image.check_ffs(ffs, name)
                self.assertEqual(str(item.name).upper(), guid.upper())
                self.assertEqual(item.type, make_fv.FILE_TYPES[kind])
                self.assertEqual(item.ui_name(), name)
                sections = dict(make_image.sections(item.body()))
                if kind == "driver":
                    self.assertEqual(sections[make_fv.SECTION_DXE_DEPEX],
                                     make_fv.depex_section(depex)[4:])
                else:
                    self.assertNotIn(make_fv.SECTION_DXE_DEPEX, sections)


if __name__ == "__main__":
    args = sys.argv[1:]
    FFS_DIR = args[args.index("--ffs-dir") + 1]
    del sys.argv[1:]
    unittest.main()
