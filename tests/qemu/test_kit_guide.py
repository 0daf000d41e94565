#!/usr/bin/env python3
"""docs/builtin-image.md followed as a platform engineer would: the example
description copied with the guide's command and given another product name,
serial number, UUID rule (a fixed UUID instead of "unset") and power-on
password; the guide's builder command; the guide's QEMU command line (with
its FAT-disk option for the folder holding a kernel). At the power-on prompt
the old demo password is refused and the description's password opens it;
in the Shell Debian's kernel starts, and /sys/class/dmi/id, the raw table
and dmidecode show the description's values, one record of each of
SmbiosMiscDxe's types and QEMU's processor and memory records. The image
holds the password neither in ASCII nor in UTF-16, and its console carries
no test report line (the product image of the reference platform). The same
description on the Secure Boot pair, with the guide's second QEMU line,
reaches the prompt and, after it, the firmware's front page, which shows
the description's product name.
"""

import os
import re
import shlex
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "platform", "qemu"))
import run_scenario  # noqa: E402
import script_options  # noqa: E402
import test_builtin_linux as linux  # noqa: E402
import test_smbios_records as records  # noqa: E402

FIRMWARE_DIR = None
SMBIOS_CHECK = None
GUIDE = os.path.join(ROOT, "docs", "builtin-image.md")
OLD_PASSWORD = "Brell-2026"
PASSWORD = "K1t-Pw7q9Z"
PRODUCT = "Kit Workstation 7"
SERIAL = "KIT-SN-77031"
SYSTEM_UUID = "3F2504E0-4F89-41D3-9A0C-0305E82C3301"


def guide_text():
    with open(GUIDE, encoding="utf-8") as handle:
        return handle.read()


def guide_commands():
    """The guide's indented command blocks, each joined into one line."""
    blocks, current = [], []
    for line in guide_text().splitlines() + [""]:
        if line.startswith("       ") and line.strip() and not line.strip().startswith("|"):
            current.append(line.strip())
        elif current:
            blocks.append(" ".join(current).replace("\\ ", ""))
            current = []
    return blocks


def command_starting(blocks, start):
    found = [b for b in blocks if b.startswith(start)]
    if not found:
        raise AssertionError("the guide has no command beginning %r" % start)
    return found[0]


def substitute(words, names):
    return [names.get(word, word) for word in words]


def machine_description(work, changes):
    """Step 2 of the guide: the example copied with its command, then the
    lines a person changes; returns {guide file name: path in work}."""
    names = {"my-machine.toml": os.path.join(work, "my-machine.toml"),
             "my-flash.img": os.path.join(work, "my-flash.img"),
             "my-flash-code.img": os.path.join(work, "my-flash-code.img")}
    copy = shlex.split(command_starting(guide_commands(), "cp "))
    subprocess.run(substitute(copy, names), cwd=ROOT, check=True)
    with open(names["my-machine.toml"]) as handle:
        text = handle.read()
    for pattern, value in changes:
        text, count = re.subn(pattern, value, text)
        if count != 1:
            raise AssertionError("the example has no single line %r" % pattern)
    with open(names["my-machine.toml"], "w") as handle:
        handle.write(text)
    return names


def guide_qemu(start, names, extra=()):
    """The guide's QEMU command line beginning `start`, with its file names
    put where the test has them, for run_scenario's Runner."""
    words = shlex.split(command_starting(guide_commands(), start))

    def command(flash, fat):
        line = []
        for word in words:
            for name in ("my-flash-code.img", "my-flash.img"):
                if word.endswith("file=" + name):
                    word = word[:-len(name)] + (flash if name == "my-flash.img" else names[name])
            line.append(word)
        return line + [part.replace("DIR", fat) for part in extra] + ["-no-reboot"]
    return command


CHANGES = ((r'ProductName = ".*"', 'ProductName = "%s"' % PRODUCT),
           (r'SystemSerialNumber = ".*"', 'SystemSerialNumber = "%s"' % SERIAL),
           (r'SystemUuid = "unset"', 'SystemUuid = "%s"' % SYSTEM_UUID),
           (r'password = "%s"' % OLD_PASSWORD, 'password = "%s"' % PASSWORD))
# The prompt refuses the old demo password, then takes the description's.
PROMPT = ('type "%s\\r" after "Password: "\n' % OLD_PASSWORD
          + 'type "%s\\r" after "Enter Password Again"\n' % PASSWORD
          + 'expect-screen "Enter Password Again"\n'
          + "reject-text %s\n" % PASSWORD)


class KitGuideTest(unittest.TestCase):
    def build(self, names):
        """Step 3: the guide's builder command, from this build's FFS files;
        the image holds no password in any encoding."""
        build = shlex.split(command_starting(guide_commands(), "tools/make_platform.py"))
        result = subprocess.run(substitute(build, names) + ["--ffs-dir", os.path.join(FIRMWARE_DIR, "ffs")],
                                cwd=ROOT, capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        for path in (names["my-flash.img"], names["my-flash-code.img"]):
            if os.path.exists(path):
                with open(path, "rb") as handle:
                    image = handle.read()
                for encoding in ("ascii", "utf-16-le", "utf-16-be"):
                    self.assertNotIn(PASSWORD.encode(encoding), image)

    def test_a_machine_from_the_guide(self):
        kernel = linux.kernel_path()
        if kernel is None or not os.path.exists(linux.BUSYBOX):
            self.skipTest("needs linux-image-cloud-amd64 and busybox-static (tools/install-deps.sh)")
        fat_option = re.search(r"add `(-drive format=raw,file=fat:rw:DIR)`", guide_text()).group(1)
        with tempfile.TemporaryDirectory(prefix="kit-guide-") as work:
            names = machine_description(work, CHANGES)
            self.build(names)
            command = guide_qemu("qemu-system-x86_64 -machine q35,smbios", names, shlex.split(fat_option))
            self.assertIn("smbios-entry-point-type=64", " ".join(command("f", "d")))

            boot_line = "vmlinuz initrd=/initrd.img console=ttyS0 quiet panic=-1"
            scenario = run_scenario.parse_scenario(
                "image builtin product\nboot timeout=280\n" + PROMPT
                + 'type "\\r" after "Press ESC in"\n'
                + 'type "fs0:\\r" after "Shell> "\n'
                + 'type "%s\\r" after "FS0:\\\\> "\n' % boot_line
                + "expect-screen UEFI Interactive Shell\n"
                + "expect-screen LINUX-DMI-BEGIN\nexpect-screen LINUX-DMI-END\n")
            with open(kernel, "rb") as handle:
                fat = {"vmlinuz": handle.read(), "initrd.img": linux.initramfs()}
            runner = run_scenario.Runner(FIRMWARE_DIR, work_dir=os.path.join(work, "machine"))
            ((_, report, problems),) = runner.run(scenario, fat, flash_image=names["my-flash.img"], command=command)
            self.assertEqual(problems, [], report.console[-4000:])

            values, tables = linux.linux_output(report.console)
            wanted = {"product_name": PRODUCT, "product_serial": SERIAL, "chassis_serial": SERIAL,
                      "product_uuid": SYSTEM_UUID.lower(), "sys_vendor": "Brell", "board_name": "0BEE",
                      "bios_version": "DEMO Ver. 02.01.04", "bios_date": "12/22/2026",
                      "board_serial": "DEMO-BB-01", "chassis_asset_tag": "DEMO-ASSET"}
            for name, value in wanted.items():
                with self.subTest(file=name):
                    self.assertEqual(values.get(name), value)
            structures = records.parse_table(tables["DMI"])
            kinds = [s.type for s in structures]
            for kind in linux.OUR_TYPES:
                self.assertEqual(kinds.count(kind), 1, kinds)
            for kind in linux.MACHINE_TYPES:
                self.assertIn(kind, kinds)
            self.assertEqual(tables["smbios_entry_point"][:5], b"_SM3_")
            decoded = subprocess.run(["dmidecode", "--from-dump", self.dump(work, tables)],
                                     capture_output=True, text=True)
            self.assertEqual((decoded.returncode, decoded.stderr), (0, ""))
            for line in ("Product Name: %s" % PRODUCT, "Serial Number: %s" % SERIAL, "Processor Information",
                         "Memory Device", "UUID: %s" % SYSTEM_UUID.lower()):
                self.assertIn(line, decoded.stdout)

    def test_the_secure_boot_machine_of_the_guide(self):
        """The same description on the Secure Boot pair: the guide's second
        QEMU line boots it to the prompt, and after it the firmware's front
        page shows the description's product name."""
        with tempfile.TemporaryDirectory(prefix="kit-guide-sb-") as work:
            names = machine_description(work, CHANGES + ((r'start = "OVMF.fd"', 'start = "secure-boot"'),))
            self.build(names)
            self.assertTrue(os.path.exists(names["my-flash-code.img"]))
            command = guide_qemu("qemu-system-x86_64 -machine q35,smm=on", names)
            scenario = run_scenario.parse_scenario(
                "image builtin product\nboot timeout=240\n" + PROMPT
                + 'type "\\r" after "Press any key to enter the Boot Manager Menu"\n'
                + "expect-screen %s\n" % PRODUCT
                + "halt-after Boot Maintenance Manager\n")
            runner = run_scenario.Runner(FIRMWARE_DIR, work_dir=os.path.join(work, "machine"), halt_seconds=5.0)
            ((_, report, problems),) = runner.run(scenario, flash_image=names["my-flash.img"], command=command)
            self.assertEqual(problems, [], report.console[-4000:])

    @staticmethod
    def dump(work, tables):
        """A dmidecode dump file of the table the kernel read."""
        raw, dump = os.path.join(work, "table.bin"), os.path.join(work, "dmi.bin")
        with open(raw, "wb") as handle:
            handle.write(tables["DMI"])
        entry = tables["smbios_entry_point"]
        subprocess.run([SMBIOS_CHECK, "--make-dump", raw, dump, "%d.%d" % (entry[7], entry[8])], check=True)
        return dump


if __name__ == "__main__":
    FIRMWARE_DIR, SMBIOS_CHECK = script_options.take("--firmware-dir", "--smbios-check")
    unittest.main()
