#!/usr/bin/env python3
"""The Secure Boot image (Debian's OVMF_CODE.secboot.fd with OVMF_VARS.ms.fd,
our files in its DXE volume, q35 with SMM and secure flash).

signed_chain: the power-on prompt, then Debian's signed chain from the disk
(shim-signed as \\EFI\\BOOT\\BOOTX64.EFI, grub-efi-amd64-signed, Debian's
signed kernel with a busybox initramfs). Linux reports Secure Boot enabled
and reads our records as on the plain image. From the booted system, the
password store's variable is not in efivarfs and cannot be written there,
and a Driver#### option to an unsigned driver on the disk is written through
efivarfs. The next boot does not run that driver and still asks for the
password, with the store as it was.

unsigned_loader: an unsigned EFI image in shim's place is refused by the
firmware (it never runs), after the power-on prompt.
"""

import os
import struct
import sys
import tempfile
import unittest
import uuid

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "platform", "qemu"))
import run_scenario  # noqa: E402
import signed_chain  # noqa: E402
from signed_chain import read  # noqa: E402
import script_options  # noqa: E402
import test_builtin_linux as linux  # noqa: E402
import test_builtin_smbios as builtin  # noqa: E402
import test_smbios_records as records  # noqa: E402

FIRMWARE_DIR = None
GLOBAL_VARIABLE = "8be4df61-93ca-11d2-aa0d-00e098032b8c"
STORE_VENDOR = "5e0f2a0c-7b1d-4c3e-9a55-3d1f0c6b8a21"
# The unsigned image planted on the disk: our test harness, which reports
# "RESULT harness ..." as soon as it runs.
PLANTED = "planted.efi"
# vvfat's disk: its one partition, as the firmware names it.
DISK_PARTITION = (1, 0x3F, 0xFBFC1, 0xBE1AFDFA)


def octal(data):
    """Bytes as a busybox printf argument."""
    return "".join("\\%03o" % b for b in data)


def planted_option():
    """Driver#### bytes: active, the full path of \\planted.efi on the disk."""
    name = ("\\" + PLANTED).encode("utf-16-le") + b"\0\0"
    number, start, size, signature = DISK_PARTITION
    path = (struct.pack("<BBHII", 2, 1, 12, 0x0A0341D0, 0) + struct.pack("<BBHBB", 1, 1, 6, 2, 0x1F)
            + struct.pack("<BBHHHH", 3, 0x12, 10, 0, 0xFFFF, 0)
            + struct.pack("<BBHIQQ", 4, 1, 42, number, start, size) + struct.pack("<I", signature) + bytes(12)
            + bytes([1, 1]) + struct.pack("<BBH", 4, 4, 4 + len(name)) + name + bytes([0x7F, 0xFF, 4, 0]))
    return struct.pack("<IH", 1, len(path)) + "Planted".encode("utf-16-le") + b"\0\0" + path


# efivarfs files: 4 attribute bytes, then the data. NV+BS+RT = 7.
INIT = linux.INIT.replace("echo LINUX-DMI-BEGIN", """[ -f /efivarfs.ko ] && insmod /efivarfs.ko
mount -t efivarfs efivarfs /sys/firmware/efi/efivars
V=/sys/firmware/efi/efivars
echo "SB-STATE $(od -An -tx1 $V/SecureBoot-%(global)s)"
dmesg | grep -i "secure boot" | sed "s/^/SB-DMESG /"
echo "SB-STORE-VISIBLE $(ls $V | grep -ci %(store)s)"
printf '\\007\\000\\000\\000\\001\\002\\003\\004' > $V/RefPasswordStore-%(store)s 2>/dev/null
echo "SB-STORE-WRITE rc=$?"
echo "SB-STORE-READ $(cat $V/RefPasswordStore-%(store)s 2>/dev/null | wc -c)"
printf '\\007\\000\\000\\000%(option)s' > $V/Driver0000-%(global)s
echo "SB-DRIVER-WRITE rc=$?"
printf '\\007\\000\\000\\000\\000\\000' > $V/DriverOrder-%(global)s
echo "SB-ORDER-WRITE rc=$?"
echo LINUX-DMI-BEGIN""" % {"global": GLOBAL_VARIABLE, "store": STORE_VENDOR, "option": octal(planted_option())})


def console_lines(console, tag):
    return [line[len(tag) + 1:].strip() for line in console.replace("\r", "").split("\n") if line.startswith(tag + " ")]


@unittest.skipIf(signed_chain.missing(), "needs %s (tools/install-deps.sh)" % ", ".join(signed_chain.missing()))
class SecureBootTest(unittest.TestCase):
    def disk(self, loader=None):
        files = signed_chain.disk_files(INIT, loader)
        files[PLANTED] = read(os.path.join(FIRMWARE_DIR, "images", "QemuHarness.efi"))
        return files

    def test_signed_chain(self):
        platform = builtin.configured_platform()
        text = ("image builtin firmware=secure-boot\nrequire ReferencePlatformDxe PasswordPromptDxe SmbiosMiscDxe\n"
                + linux.boot_with_password(platform, 400)
                + "expect ref.BootAuthentication.AuthenticatePowerOn value=0x0\n"
                + "expect ref.BootAuthentication.Boot\n"
                + "expect-screen LINUX-DMI-BEGIN\nexpect-screen LINUX-DMI-END\n"
                + "reject-text %s\n" % builtin.PASSWORD
                # The next boot: the planted option is there, the password
                # is still asked, the driver never runs.
                + linux.boot_with_password(platform, 400)
                + "expect ref.PasswordStore.Load reseeded=FALSE records=1 status=EFI_SUCCESS\n"
                + "expect ref.BootAuthentication.ReadyToBoot\n"
                + "expect ref.PasswordStore.VerifyCredential class=1 kind=0 ok=TRUE\n"
                + "expect ref.BootAuthentication.AuthenticatePowerOn value=0x0\n"
                + "reject harness\n")
        scenario = run_scenario.parse_scenario(text)
        scenario.identity = platform.identity.block()
        scenario.variables = builtin.factory_variables(platform)
        with tempfile.TemporaryDirectory(prefix="secure-boot-") as work:
            outcomes = run_scenario.Runner(FIRMWARE_DIR, work_dir=work).run(scenario, self.disk())
            (_, report, problems) = outcomes[0]
            self.assertEqual(problems, [], report.console[-4000:])
            console = report.console
            # The chain ran after the prompt: the firmware's Secure Boot on.
            self.assertEqual(console_lines(console, "SB-STATE"), ["06 00 00 00 01"])
            self.assertTrue(any("Secure boot enabled" in line for line in console_lines(console, "SB-DMESG")),
                            console_lines(console, "SB-DMESG"))
            # The store is out of the OS's reach.
            self.assertEqual(console_lines(console, "SB-STORE-VISIBLE"), ["0"])
            self.assertNotEqual(console_lines(console, "SB-STORE-WRITE"), ["rc=0"])
            # (efivarfs may keep the name of a file whose write failed, empty.)
            self.assertEqual(console_lines(console, "SB-STORE-READ"), ["0"])
            # A Driver#### option is an ordinary runtime variable: it is written.
            self.assertEqual(console_lines(console, "SB-DRIVER-WRITE"), ["rc=0"])
            self.assertEqual(console_lines(console, "SB-ORDER-WRITE"), ["rc=0"])
            # Our records, as on the plain image.
            made = uuid.UUID(
                report.find("ref.PlatformUtilityService.FillUniqueBytes")[0].values["uuid"]).bytes_le
            values, tables = linux.linux_output(console)
            expected = records.expected_records(platform, made)
            bios, system = expected[0][1], expected[1][1]
            for name, value in (("bios_vendor", bios[0]), ("bios_version", bios[1]), ("sys_vendor", system[0]),
                                ("product_name", system[1]),
                                ("product_uuid", str(uuid.UUID(bytes_le=made)))):
                with self.subTest(file=name):
                    self.assertEqual(values.get(name), linux.kernel_text(value))
            linux.assert_our_table(self, expected, tables["DMI"])

            self.assertEqual(len(outcomes), 2, "the second boot did not run")
            (_, report, problems) = outcomes[1]
            self.assertEqual(problems, [], report.console[-4000:])

    def test_unsigned_loader(self):
        harness = read(os.path.join(FIRMWARE_DIR, "images", "QemuHarness.efi"))
        text = ("image builtin firmware=secure-boot\nrequire ReferencePlatformDxe PasswordPromptDxe\n"
                + "boot timeout=120\nplatform poweron password=%s\n" % builtin.PASSWORD
                + 'type "%s\\r" after "Password: "\n' % builtin.PASSWORD
                + 'halt-after "Press any key to enter the Boot Manager Menu."\n'
                + "expect ref.BootAuthentication.AuthenticatePowerOn value=0x0\n"
                + "expect ref.BootAuthentication.Boot\n"
                + 'expect-screen "failed to load Boot0001"\n'
                + "reject harness\n")
        scenario = run_scenario.parse_scenario(text)
        with tempfile.TemporaryDirectory(prefix="secure-boot-") as work:
            ((_, report, problems),) = run_scenario.Runner(FIRMWARE_DIR, work_dir=work).run(
                scenario, {"EFI/BOOT/BOOTX64.EFI": harness})
            self.assertEqual(problems, [], report.console[-4000:])
            # The boot manager's line, as the console wraps it.
            text = report.console.replace("\r", "").replace("\n", "")
            at = text.find("failed to load Boot0001")
            self.assertGreaterEqual(at, 0)
            verdict = text[at:at + 300]
            self.assertTrue("Access Denied" in verdict or "Security Violation" in verdict, verdict)


if __name__ == "__main__":
    (FIRMWARE_DIR,) = script_options.take("--firmware-dir")
    unittest.main()
