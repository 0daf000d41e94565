#!/usr/bin/env python3
"""An operating system reads our records. The built-in image asks for the
power-on password at boot; in the UEFI Shell the person starts Debian's
EFI-stub kernel (linux-image-cloud-amd64) from the FAT drive with a tiny
initramfs of busybox-static. Its init prints every /sys/class/dmi/id file and
the raw table and entry point from /sys/firmware/dmi/tables/ on the serial
line and powers off. The kernel's values must be the scenario's (identity
block, factory variables, platform PCD and language), the table must hold
our six records byte for byte, one of each of our types, and QEMU's
processor and memory records beside them, and dmidecode reads it without a
warning.
"""

import gzip
import os
import re
import subprocess
import sys
import tempfile
import unittest
import uuid

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "platform", "qemu"))
import run_scenario  # noqa: E402
from signed_chain import cpio_newc, kernel_path  # noqa: E402
import script_options  # noqa: E402
import test_builtin_smbios as builtin  # noqa: E402
import test_smbios_records as records  # noqa: E402

FIRMWARE_DIR = None
SMBIOS_CHECK = None
OUR_TYPES = (0, 1, 2, 3, 11, 13)
# What QEMU describes of a q35 machine besides: processor, physical memory
# array, memory device, memory array mapped address, system boot.
MACHINE_TYPES = (4, 16, 17, 19, 32)
BUSYBOX = "/bin/busybox"

INIT = """#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
echo LINUX-DMI-BEGIN
for f in /sys/class/dmi/id/*; do
  [ -f "$f" ] || continue
  case "$f" in */uevent|*/modalias) continue;; esac
  echo "DMI-ID $(basename "$f")=$(cat "$f")"
done
for t in smbios_entry_point DMI; do
  od -An -v -tx1 /sys/firmware/dmi/tables/$t | sed "s/^/DMI-TABLE $t /"
done
echo LINUX-DMI-END
poweroff -f
"""


def initramfs():
    with open(BUSYBOX, "rb") as handle:
        busybox = handle.read()
    directory, regular, device = 0o040755, 0o100755, 0o020600
    return gzip.compress(cpio_newc([
        ("bin", directory, b"", 0, 0), ("dev", directory, b"", 0, 0), ("proc", directory, b"", 0, 0),
        ("sys", directory, b"", 0, 0), ("dev/console", device, b"", 5, 1),
        ("bin/busybox", regular, busybox, 0, 0), ("init", regular, INIT.encode(), 0, 0),
    ]), 6)


def linux_output(console):
    """({dmi id file: value}, {table name: bytes}) from the init's lines."""
    values, tables = {}, {}
    for line in console.replace("\r", "").split("\n"):
        if line.startswith("DMI-ID "):
            name, _, value = line[len("DMI-ID "):].partition("=")
            values[name] = value
        elif line.startswith("DMI-TABLE "):
            _, name, digits = line.split(" ", 2)
            tables[name] = tables.get(name, b"") + bytes.fromhex(digits)
    return values, tables


def boot_with_password(platform, timeout):
    """Scenario lines: a boot with the platform's settings and the power-on
    password, typed at its prompt."""
    return ("boot timeout=%d\nplatform poweron password=%s\n" % (timeout, builtin.PASSWORD)
            + "\n".join(platform.platform_lines()) + "\n"
            + 'type "%s\\r" after "Password: "\n' % builtin.PASSWORD)


def assert_our_table(test, expected, table):
    """The raw table holds each of our types once, our records byte for byte
    (handles aside), the machine's own records (processor, memory, boot
    status) from QEMU's description beside them, End-of-Table last. Returns
    our structures."""
    structures = records.parse_table(table)
    kinds = [s.type for s in structures]
    test.assertEqual(kinds[-1], 127, structures)
    for kind in OUR_TYPES:
        test.assertEqual(kinds.count(kind), 1, structures)
    for kind in MACHINE_TYPES:
        test.assertIn(kind, kinds, structures)
    ours = [s for s in structures if s.type in OUR_TYPES]
    for structure in ours:
        formatted, strings = expected[structure.type]
        with test.subTest(type=structure.type):
            test.assertEqual(structure.formatted.hex(),
                             (formatted[:2] + structure.formatted[2:4] + formatted[4:]).hex())
            test.assertEqual(structure.strings, strings)
    return ours


def kernel_text(text):
    """What the kernel shows of an SMBIOS string: blank strings are empty."""
    return text if text.strip(" ") else ""


@unittest.skipIf(kernel_path() is None or not os.path.exists(BUSYBOX),
                 "needs linux-image-cloud-amd64 and busybox-static (tools/install-deps.sh)")
class BuiltinLinuxTest(unittest.TestCase):
    def test_linux_reads_our_records(self):
        platform = builtin.configured_platform()
        command = "vmlinuz initrd=/initrd.img console=ttyS0 quiet panic=-1"
        text = ("image builtin\nrequire ReferencePlatformDxe PasswordPromptDxe SmbiosMiscDxe\n"
                + boot_with_password(platform, 280)
                + 'type "\\r" after "Press ESC in"\n'
                + 'type "fs0:\\r" after "Shell> "\n'
                + 'type "%s\\r" after "FS0:\\\\> "\n' % command
                + "expect ref.BootAuthentication.AuthenticatePowerOn value=0x0\n"
                + "expect-screen LINUX-DMI-BEGIN\nexpect-screen LINUX-DMI-END\n"
                + "reject-text %s\n" % builtin.PASSWORD)
        scenario = run_scenario.parse_scenario(text)
        scenario.identity = platform.identity.block()
        scenario.variables = builtin.factory_variables(platform)
        with open(kernel_path(), "rb") as handle:
            kernel = handle.read()
        fat = {"vmlinuz": kernel, "initrd.img": initramfs()}
        with tempfile.TemporaryDirectory(prefix="builtin-linux-") as work:
            ((_, report, problems),) = run_scenario.Runner(FIRMWARE_DIR, work_dir=work).run(scenario, fat)
            self.assertEqual(problems, [], report.console[-4000:])
            made = uuid.UUID(report.find("ref.PlatformUtilityService.FillUniqueBytes")[0].values["uuid"]).bytes_le
            values, tables = linux_output(report.console)
            expected = records.expected_records(platform, made)

            # /sys/class/dmi/id, as the kernel decoded the table.
            bios, system, board, chassis = (expected[k][1] for k in (0, 1, 2, 3))
            wanted = {
                "bios_vendor": bios[0], "bios_version": bios[1], "bios_date": bios[2], "bios_release": "2.3",
                "sys_vendor": system[0], "product_name": system[1], "product_version": system[2],
                "product_serial": system[3], "product_sku": system[4], "product_family": system[5],
                "product_uuid": str(uuid.UUID(bytes_le=made)),
                "board_vendor": board[0], "board_name": board[1], "board_version": board[2],
                "board_serial": board[3], "board_asset_tag": board[4],
                "chassis_vendor": chassis[0], "chassis_type": "1", "chassis_version": chassis[1],
                "chassis_serial": chassis[2], "chassis_asset_tag": chassis[3],
            }
            for name, value in wanted.items():
                with self.subTest(file=name):
                    self.assertEqual(values.get(name), kernel_text(value))

            # The raw table: our records byte for byte beside the machine's.
            ours = assert_our_table(self, expected, tables["DMI"])

            # dmidecode on the table the kernel read, with its entry point's version.
            entry = tables["smbios_entry_point"]
            self.assertEqual(entry[:5], b"_SM3_")
            raw, dump = os.path.join(work, "table.bin"), os.path.join(work, "dmi.bin")
            with open(raw, "wb") as handle:
                handle.write(tables["DMI"])
            subprocess.run([SMBIOS_CHECK, "--make-dump", raw, dump, "%d.%d" % (entry[7], entry[8])], check=True)
            decoded = subprocess.run(["dmidecode", "--from-dump", dump], capture_output=True, text=True)
            self.assertEqual((decoded.returncode, decoded.stderr), (0, ""))
            for warning in records.DMIDECODE_TABLE_WARNINGS:
                self.assertNotIn(warning, decoded.stdout)
            # QEMU's records have fields of their own it leaves unknown; ours
            # have none.
            blocks = records.dmidecode_blocks(decoded.stdout)
            for structure in ours:
                _, lines = blocks[structure.handle]
                self.assertEqual([line for line in lines if any(w in line for w in records.DMIDECODE_FIELD_WARNINGS)],
                                 [])
                for line in records.dmidecode_lines(structure.type, structure.formatted, structure.strings):
                    self.assertIn(line, lines)


if __name__ == "__main__":
    FIRMWARE_DIR, SMBIOS_CHECK = script_options.take("--firmware-dir", "--smbios-check")
    unittest.main()
