#!/usr/bin/env python3
"""The image tools: check_pe rejects images a firmware loader would refuse,
make_fv lays out volumes as the FFS2 format defines them, make_flash places
every part at its address. Images come from the firmware build (--manifest).
"""

import json
import os
import struct
import sys
import tempfile
import unittest
import uuid

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))
sys.path.insert(0, os.path.join(ROOT, "tests", "qemu"))

import check_pe  # noqa: E402
import make_flash  # noqa: E402
import make_fv  # noqa: E402
import script_options  # noqa: E402

MANIFEST = None
HII_DATABASE = "EF9FC172-A1B2-4693-B327-6D32FC416042"
HII_STRING = "0FD96974-23AA-4CDC-B9CB-98D17750322A"


def built_image(name):
    with open(MANIFEST) as handle:
        path = json.load(handle)["images"][name]["path"]
    with open(path, "rb") as handle:
        return handle.read()


def pe_offsets(data):
    (pe,) = struct.unpack_from("<I", data, 0x3C)
    optional = pe + 24
    return {"machine": pe + 4, "magic": optional, "entry": optional + 16,
            "subsystem": optional + 68, "import": optional + 112 + 8 * 1,
            "reloc": optional + 112 + 8 * 5}


class CheckPeTest(unittest.TestCase):
    def setUp(self):
        self.image = built_image("QemuHarness")

    def test_built_application_passes(self):
        self.assertEqual(check_pe.check(self.image, "application"), [])

    def test_each_defect_is_reported(self):
        cases = [
            ("machine", "<H", 0x014C, "machine"),
            ("magic", "<H", 0x010B, "PE32+"),
            ("subsystem", "<H", 3, "subsystem 3"),
            ("entry", "<I", 0, "no entry point"),
            ("reloc", "<II", (0, 0), "relocation directory is empty"),
            ("import", "<II", (0x1000, 40), "imports"),
        ]
        for field, layout, value, message in cases:
            with self.subTest(field=field):
                broken = bytearray(self.image)
                values = value if isinstance(value, tuple) else (value,)
                struct.pack_into(layout, broken, pe_offsets(broken)[field], *values)
                problems = check_pe.check(bytes(broken), "application")
                self.assertTrue(any(message in p for p in problems), problems)

    def test_wrong_subsystem_expectation_fails(self):
        self.assertTrue(any("expected 11" in p for p in check_pe.check(self.image, "driver")))


def read_volume(volume):
    """An independent walk of an FFS2 volume: checks every checksum and
    alignment on the way and returns (header fields, [(name, type, sections)])."""
    fs_guid = volume[16:32]
    length, signature, attributes, header_length, _, ext_offset, _, revision = \
        struct.unpack_from("<Q4sIHHHBB", volume, 32)
    assert uuid.UUID(bytes_le=fs_guid) == make_fv.FFS2_FILE_SYSTEM_GUID
    assert signature == b"_FVH" and revision == 2 and length == len(volume)
    assert sum(struct.unpack_from("<%dH" % (header_length // 2), volume, 0)) & 0xFFFF == 0, "header checksum"
    blocks, block_size = struct.unpack_from("<II", volume, 56)
    assert blocks * block_size == length and struct.unpack_from("<II", volume, 64) == (0, 0)
    polarity = 0xFF if attributes & make_fv.FVB2_ERASE_POLARITY else 0
    files, offset = [], header_length
    while offset + 24 <= length and volume[offset:offset + 24] != bytes([polarity]) * 24:
        assert offset % 8 == 0, "file alignment"
        header = bytearray(volume[offset:offset + 24])
        name, kind, file_attributes = uuid.UUID(bytes_le=bytes(header[:16])), header[18], header[19]
        size = header[20] | header[21] << 8 | header[22] << 16
        assert (header[23] ^ polarity) == make_fv.FILE_STATE_VALID, "state"
        data_checksum = header[17]
        header[17] = header[23] = 0
        assert sum(header) & 0xFF == 0, "file header checksum"
        data = volume[offset + 24:offset + size]
        if file_attributes & make_fv.FFS_ATTRIB_CHECKSUM:
            assert (sum(data) + data_checksum) & 0xFF == 0, "file data checksum"
        else:
            assert data_checksum == make_fv.FFS_FIXED_CHECKSUM
        sections, position = [], 0
        while position < len(data):
            section_size = data[position] | data[position + 1] << 8 | data[position + 2] << 16
            sections.append((data[position + 3], data[position + 4:position + section_size]))
            position = (position + section_size + 3) // 4 * 4
        files.append((name, kind, sections))
        offset = (offset + size + 7) // 8 * 8
    assert set(volume[offset:]) <= {polarity}, "free space is erased"
    return {"ext_offset": ext_offset, "header_length": header_length}, files


class MakeFvTest(unittest.TestCase):
    def test_volume_layout(self):
        driver_image, app_image = built_image("QemuHarness"), built_image("LaunchTestApp")
        driver_guid = uuid.UUID("14702E6F-73FB-46D5-BF5B-F0AD781A17B7")
        app_guid = uuid.UUID("96D0626B-71D5-4001-AC71-E05B103BD45D")
        volume_name = uuid.UUID("FC0C5C4E-2874-4B67-BB5B-A0DACDD12073")
        volume = make_fv.build_volume([
            make_fv.driver_file(driver_guid, driver_image, [HII_DATABASE, HII_STRING], ui="Driver"),
            make_fv.application_file(app_guid, app_image)], name=volume_name)
        header, files = read_volume(volume)

        pad_name, pad_type, pad_sections = files[0]
        self.assertEqual(pad_type, make_fv.FILETYPE_PAD)
        self.assertEqual(header["ext_offset"], header["header_length"] + 24)
        self.assertEqual(volume[header["ext_offset"]:header["ext_offset"] + 20],
                         volume_name.bytes_le + struct.pack("<I", 20))

        name, kind, sections = files[1]
        self.assertEqual((name, kind), (driver_guid, make_fv.FILETYPE_DRIVER))
        self.assertEqual([s[0] for s in sections],
                         [make_fv.SECTION_DXE_DEPEX, make_fv.SECTION_PE32, make_fv.SECTION_USER_INTERFACE])
        self.assertEqual(sections[0][1], b"\x02" + uuid.UUID(HII_DATABASE).bytes_le +
                         b"\x02" + uuid.UUID(HII_STRING).bytes_le + b"\x03\x08")
        self.assertEqual(sections[1][1], driver_image)
        self.assertEqual(sections[2][1], "Driver\0".encode("utf-16-le"))

        name, kind, sections = files[2]
        self.assertEqual((name, kind), (app_guid, make_fv.FILETYPE_APPLICATION))
        self.assertEqual([s[0] for s in sections], [make_fv.SECTION_PE32])
        self.assertEqual(sections[0][1], app_image)

    def test_depex_without_protocols_is_true(self):
        self.assertEqual(make_fv.depex_section([])[4:], bytes([make_fv.DEPEX_TRUE, make_fv.DEPEX_END]))

    def test_fixed_size_too_small_is_refused(self):
        files = [make_fv.application_file(uuid.uuid4(), b"\0" * 9000)]
        with self.assertRaises(ValueError):
            make_fv.build_volume(files, size=0x2000)


class MakeFlashTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.ovmf = os.path.join(self.work.name, "ovmf.fd")
        with open(self.ovmf, "wb") as handle:
            handle.write(bytes(range(256)) * (make_flash.OVMF_SIZE // 256))
        self.flash = os.path.join(self.work.name, "flash.img")

    def tearDown(self):
        self.work.cleanup()

    def read_flash(self):
        with open(self.flash, "rb") as handle:
            return handle.read()

    def test_parts_at_their_addresses(self):
        region = make_flash.build_region(b"run dispatch\n", b"IDENT", b"_FV_")
        make_flash.write_flash(self.flash, region, self.ovmf)
        flash = self.read_flash()
        self.assertEqual(len(flash), 4 * 1024 * 1024)
        self.assertEqual(make_flash.FLASH_BASE + make_flash.IDENTITY_OFFSET, 0xFFCD8000)
        self.assertEqual(flash[:16], b"SCN1" + struct.pack("<III", 13, 0, 0))
        self.assertEqual(flash[16:30], b"run dispatch\n\0")
        self.assertEqual(flash[0xD8000:0xD8005], b"IDENT")
        self.assertEqual(flash[0x100000:0x100004], b"_FV_")
        self.assertEqual(flash[0x200000:], bytes(range(256)) * (make_flash.OVMF_SIZE // 256))
        self.assertEqual(set(flash[30:0xD8000]), {0xFF})

    def test_update_keeps_the_firmware_half(self):
        make_flash.write_flash(self.flash, make_flash.build_region(b"first"), self.ovmf)
        with open(self.flash, "r+b") as handle:  # as OVMF writing a variable
            handle.seek(0x200010)
            handle.write(b"VARIABLE")
        make_flash.write_flash(self.flash, make_flash.build_region(b"second"), self.ovmf, update=True)
        flash = self.read_flash()
        self.assertEqual(flash[16:22], b"second")
        self.assertEqual(flash[0x200010:0x200018], b"VARIABLE")

    def test_misfits_are_refused(self):
        with self.assertRaises(make_flash.FlashError):
            make_flash.build_region(identity=b"\0" * 0x28001)
        with self.assertRaises(make_flash.FlashError):
            make_flash.build_region(volume=b"\0" * 0x100001)
        with open(self.ovmf, "ab") as handle:
            handle.write(b"\0")
        with self.assertRaises(make_flash.FlashError):
            make_flash.write_flash(self.flash, make_flash.build_region(), self.ovmf)


if __name__ == "__main__":
    (MANIFEST,) = script_options.take("--manifest")
    unittest.main()
