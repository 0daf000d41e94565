#!/usr/bin/env python3
"""The built-in image builder (tools/make_image.py), checked by a parser none
of us wrote: Debian's UEFIExtract (uefitool-cli) reads the new image, walks
into the recompressed DXE volume and lists our files under their GUIDs and
names as DXE drivers, while OVMF's SmbiosPlatformDxe is gone (kept with the
option). Input the builder must refuse, with a message and no output file:
an image that is not OVMF's layout, a corrupted compressed volume, a broken
file header, a file too large for the DXE volume, and files that fit the DXE
volume but not FVMAIN_COMPACT once compressed.
"""

import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "platform", "qemu"))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import make_fv  # noqa: E402
import make_image  # noqa: E402
import run_scenario  # noqa: E402
import script_options  # noqa: E402

FIRMWARE_DIR = None
OVMF = make_image.DEFAULT_OVMF
TOOL = os.path.join(ROOT, "tools", "make_image.py")
OURS = {
    "2908DC3D-DAF2-4D74-8643-B769249D4514": "ReferencePlatformDxe",
    "14702E6F-73FB-46D5-BF5B-F0AD781A17B7": "PasswordPromptDxe",
    "67FA951E-4FA2-9F4E-A658-4DBD954AC22E": "SmbiosMiscDxe",
}
SMBIOS_PLATFORM = "4110465D-5FF3-4F4B-B580-24ED0D06747A"


def report_files(path):
    """UEFIExtract's report of an image: (subtype, GUID, name) of every file."""
    subprocess.run(["UEFIExtract", path, "report"], check=True, capture_output=True)
    files = []
    with open(path + ".report.txt", encoding="utf-8", errors="replace") as handle:
        for line in handle:
            cells = [c.strip() for c in line.split("|")]
            # Type | Subtype | Base | Size | CRC32 | --- GUID [| name]
            if len(cells) >= 6 and cells[0] == "File":
                files.append((cells[1], cells[5].lstrip("- ").upper(), cells[6] if len(cells) > 6 else ""))
    return files


class Builder(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        manifest = run_scenario.load_manifest(FIRMWARE_DIR)
        cls.files, _ = run_scenario.builtin_files(manifest, exclude=("LaunchTestApp",))
        with open(OVMF, "rb") as handle:
            cls.ovmf = handle.read()

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="make-image-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)

    def write_ffs(self):
        paths = []
        for name, data in self.files:
            path = os.path.join(self.work, name + ".ffs")
            with open(path, "wb") as handle:
                handle.write(data)
            paths.append(path)
        return paths

    def run_tool(self, ovmf, *extra):
        out = os.path.join(self.work, "out.fd")
        command = [sys.executable, TOOL, "-o", out, "--ovmf", ovmf] + list(extra)
        return subprocess.run(command, capture_output=True, text=True), out

    def test_our_files_listed_and_smbios_platform_left_out(self):
        args = []
        for path in self.write_ffs():
            args += ["--ffs", path]
        result, out = self.run_tool(OVMF, *args)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(os.path.getsize(out), 0x200000)
        files = report_files(out)
        drivers = {guid: ui for subtype, guid, ui in files if subtype == "DXE driver"}
        for guid, name in OURS.items():
            self.assertEqual(drivers.get(guid), name, "%s not listed as a DXE driver" % name)
        self.assertNotIn(SMBIOS_PLATFORM, drivers)
        self.assertNotIn("SmbiosPlatformDxe", [ui for _, _, ui in files])
        # The rest of OVMF is still there: its DXE core, SMBIOS driver and Shell.
        self.assertIn("SmbiosDxe", drivers.values())
        self.assertIn(("Application", "7C04A583-9E3E-4F1C-AD65-E05268D0B4D1", "Shell"), files)
        # Outside FVMAIN_COMPACT nothing moved: the variable store and the
        # SEC volume are Debian's bytes.
        with open(out, "rb") as handle:
            image = handle.read()
        self.assertEqual(image[:0x20000], self.ovmf[:0x20000])
        self.assertEqual(image[0x1CC000:], self.ovmf[0x1CC000:])

    def test_split_secure_boot_code(self):
        # The code half of the split firmware: our files in its DXE volume,
        # beside OVMF's SMM variable driver; the SEC volume unchanged. The
        # combined image is refused as code, and the code as a combined image.
        with open(make_image.DEFAULT_SECURE_BOOT_CODE, "rb") as handle:
            code = handle.read()
        args = []
        for path in self.write_ffs():
            args += ["--ffs", path]
        out = os.path.join(self.work, "code.fd")
        result = subprocess.run([sys.executable, TOOL, "-o", out, "--code", make_image.DEFAULT_SECURE_BOOT_CODE] + args,
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(out, "rb") as handle:
            image = handle.read()
        self.assertEqual(len(image), len(code))
        files = report_files(out)
        drivers = {guid: ui for subtype, guid, ui in files if subtype == "DXE driver"}
        for guid, name in OURS.items():
            self.assertEqual(drivers.get(guid), name, "%s not listed as a DXE driver" % name)
        self.assertIn("VariableSmm", [ui for _, _, ui in files])
        self.assertNotIn(SMBIOS_PLATFORM, drivers)
        compact = make_image.CompactFile(code)
        sec_start = compact.volume.offset + compact.volume.length
        self.assertEqual(image[sec_start:], code[sec_start:])
        with self.assertRaisesRegex(make_image.ImageError, "split code image"):
            make_image.build_code_image(self.ovmf, self.files)
        result, out = self.run_tool(make_image.DEFAULT_SECURE_BOOT_CODE, *args)
        self.assertEqual(result.returncode, 1)
        self.assertIn("2 MiB image", result.stderr)

    def test_option_keeps_smbios_platform(self):
        path = self.write_ffs()[0]
        result, out = self.run_tool(OVMF, "--ffs", path, "--keep-smbios-platform")
        self.assertEqual(result.returncode, 0, result.stderr)
        drivers = {guid: ui for subtype, guid, ui in report_files(out) if subtype == "DXE driver"}
        self.assertEqual(drivers.get(SMBIOS_PLATFORM), "SmbiosPlatformDxe")
        self.assertEqual(drivers.get("2908DC3D-DAF2-4D74-8643-B769249D4514"), "ReferencePlatformDxe")

    def corrupted(self, change):
        image = bytearray(self.ovmf)
        change(image)
        path = os.path.join(self.work, "bad.fd")
        with open(path, "wb") as handle:
            handle.write(image)
        return path

    def test_refused_inputs(self):
        compact = make_image.CompactFile(self.ovmf)
        data_at = compact.file.offset + compact.file.header_size + 4 + make_image.GUIDED_HEADER_SIZE

        def flip(offset):
            def change(image):
                image[offset] ^= 0xFF
            return change

        cases = [
            ("not OVMF", lambda image: image.__delitem__(slice(0x1000, None)), "2 MiB image"),
            ("compressed volume", flip(data_at + 0x4000), "LZMA"),
            ("file header in FVMAIN_COMPACT", flip(compact.file.offset + 20), "header checksum"),
            ("volume header", flip(compact.volume.offset + 0x20), "volume"),
        ]
        path = self.write_ffs()[0]
        for what, change, message in cases:
            with self.subTest(what):
                result, out = self.run_tool(self.corrupted(change), "--ffs", path)
                self.assertEqual(result.returncode, 1)
                self.assertIn("make_image:", result.stderr)
                self.assertIn(message, result.stderr)
                self.assertFalse(os.path.exists(out))

    def test_refused_files(self):
        rng = random.Random(7)
        guid = "D5D8B8F0-1C2B-4A4E-9B67-7E0A6C2F9F10"
        # Random bytes do not compress: 400 KB fit the DXE volume's megabytes
        # but not FVMAIN_COMPACT's remaining 170 KB.
        incompressible = make_fv.ffs_file(guid, make_fv.FILETYPE_APPLICATION,
                                          make_fv.section(make_fv.SECTION_PE32, rng.randbytes(400 * 1024)))
        # Larger than the DXE volume's free space (it compresses to nothing).
        huge = make_fv.ffs_file(guid, make_fv.FILETYPE_APPLICATION,
                                make_fv.section(make_fv.SECTION_PE32, b"\0" * (0xFFFFFF - 64)))
        broken = bytearray(self.files[0][1])
        broken[16] ^= 0x01
        duplicate = make_fv.ffs_file("4110465D-5FF3-4F4B-B580-24ED0D06747A", make_fv.FILETYPE_APPLICATION,
                                     make_fv.section(make_fv.SECTION_PE32, b"MZ"))
        cases = [
            ("too large for FVMAIN_COMPACT", incompressible, "does not fit FVMAIN_COMPACT"),
            ("too large for the DXE volume", huge, "does not fit the DXE volume"),
            ("broken header checksum", bytes(broken), "header checksum"),
            ("name already in the volume", duplicate, "already holds"),
        ]
        for what, data, message in cases:
            with self.subTest(what):
                path = os.path.join(self.work, "file.ffs")
                with open(path, "wb") as handle:
                    handle.write(data)
                result, out = self.run_tool(OVMF, "--ffs", path, *(["--keep-smbios-platform"]
                                                                    if what.startswith("name") else []))
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(message, result.stderr)
                self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    (FIRMWARE_DIR,) = script_options.take("--firmware-dir")
    unittest.main()
