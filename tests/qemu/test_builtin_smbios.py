#!/usr/bin/env python3
"""SmbiosMiscDxe built into OVMF's DXE volume, read by a parser none of us
wrote: the UEFI Shell's `smbiosview`. The maker variables are in the flash's
variable store before the first boot, as a factory leaves them; the power-on
password is asked at boot; then in the Shell `smbiosview -t <type>` shows,
for each of the types 0, 1, 2, 3, 11 and 13, exactly one structure through
each entry point (OVMF's own SmbiosPlatformDxe is left out of the image;
the reference platform publishes QEMU's other records, not these types),
whose bytes (formatted area and strings, as the
Shell dumps them) are what the identity block and the variables must give,
and whose decoded fields and strings say the same. `dh` finds our images by
name and the handles of our interfaces and of the marker protocol.

The UUID rule on this path: the first boot replaces the unset (all 0xFF)
UUID in Brell_MUD once; the second boot of the same flash shows the same
UUID, asks for no new one and writes nothing.
"""

import os
import re
import sys
import tempfile
import unittest
import uuid

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "platform", "qemu"))
import flash_variables  # noqa: E402
import run_scenario  # noqa: E402
import script_options  # noqa: E402
import test_smbios_records as records  # noqa: E402

FIRMWARE_DIR = None
TYPES = (0, 1, 2, 3, 11, 13)
PASSWORD = "Sh3ll-Vw8tQ"
HEX_LINE = re.compile(r"^[0-9A-F]{8}: ((?:[0-9A-F]{2}[ -]){1,16})")


def configured_platform():
    identity = records.Identity("ABC", version3=1, version0=2, version1=3, version2=7, month=1, day=9, year=987)
    mud = records.Mud(serial="PF3K9Z2B7Q4M1X8C5V6N0L2J3H4G5D6S7", sku="SKU-21CB-0042", family="Brell ThinBook",
                      board_serial="L1HF2AB00C9", product="ThinBook \u01415 Gen 2")
    tags = records.utf16_field("ASSET-0042", 81) + records.utf16_field("Owner: lab 3", 81)
    return records.Platform(identity, mud, tags, factory_config="0A1B".encode("utf-16-le"),
                            build_id="123".encode("utf-16-le"), board=0xBEE, language=4)


def factory_variables(platform):
    return records.maker_variables(platform)


def shell_boot(platform, commands, expects=()):
    lines = ["boot timeout=120", "platform poweron password=%s" % PASSWORD] + platform.platform_lines()
    lines += ['type "%s\\r" after "Password: "' % PASSWORD, 'type "\\r" after "Press ESC in"']
    lines += ['type "%s\\r" after "Shell> "' % command for command in commands + ["reset -s"]]
    lines += list(expects) + ["reject-text %s" % PASSWORD]
    return "\n".join(lines) + "\n"


SHELL_COLUMNS = 80


def command_outputs(console):
    """{command line: its output} of the Shell commands on the console."""
    outputs, current = {}, None
    for line in console.replace("\r", "").split("\n"):
        if line.startswith("Shell> "):
            current = line[len("Shell> "):].strip()
            outputs[current] = []
        elif current is not None:
            outputs[current].append(line)
    return outputs


def smbiosview_structures(lines):
    """[(handle, bytes dumped, [decoded lines])] of one smbiosview output,
    one entry per structure shown (the Shell walks each entry point)."""
    found, current, dumping = [], None, False
    for line in lines:
        match = re.match(r"^Type=(\d+), Handle=0x([0-9A-F]+)", line)
        if match:
            current = [int(match.group(2), 16), bytearray(), []]
            found.append(current)
            dumping = False
        elif current is None:
            continue
        elif line.startswith("Dump Structure as:"):
            dumping = True
        elif dumping and HEX_LINE.match(line):
            current[1] += bytes.fromhex(HEX_LINE.match(line).group(1).replace("-", " "))
        elif line.startswith("Structure Type:"):
            dumping = False
            current[2].append(line)
        elif line.startswith("====="):
            current = None
        elif not dumping:
            current[2].append(line)
    return [(handle, bytes(data), decoded) for handle, data, decoded in found]


def decoded_lines(kind, strings, formatted):
    """Lines smbiosview must print for one of our records."""
    if kind == 0:
        return ["Vendor: " + strings[0], "BiosVersion: " + strings[1], "BiosSegment: 0xF000",
                "BiosReleaseDate: " + strings[2], "PCI is supported", "BIOS is Upgradeable(FLASH)",
                "Int 17h, Printer services are supported", "ACPI supported", "USB Legacy is supported",
                "UEFI Specification is supported", "SystemBiosMajorRelease: %d" % formatted[0x14],
                "SystemBiosMinorRelease: %d" % formatted[0x15]]
    if kind == 1:
        return ["Manufacturer: " + strings[0], "ProductName: " + strings[1], "Version: " + strings[2],
                "SerialNumber: " + strings[3], "System Wakeup Type: Power Switch",
                "SKUNumber: " + strings[4], "Family: " + strings[5]]
    if kind == 2:
        return ["Manufacturer: " + strings[0], "ProductName: " + strings[1], "Version: " + strings[2],
                "SerialNumber: " + strings[3], "AssetTag: " + strings[4], "Base Board Feature Flags: Hosting board",
                "LocationInChassis: " + strings[5], "Base Board Board Type: Motherboard"]
    if kind == 3:
        return ["Manufacturer: " + strings[0], "System Enclosure or Chassis Types:  Other",
                "Version: " + strings[1], "SerialNumber: " + strings[2], "AssetTag: " + strings[3],
                "Bootup state System Enclosure or Chassis Status:  Safe",
                "Security Status System Enclosure or Chassis Security Status:  None", "ContainedElementCount: 0"]
    if kind == 11:
        return ["StringCount: 4"] + strings
    return ["InstallableLanguages: 14", "CurrentLanguages: " + strings[formatted[0x15] - 1]]


class BuiltinSmbiosTest(unittest.TestCase):
    def check_records(self, outputs, platform, system_uuid, name):
        expected = records.expected_records(platform, system_uuid)
        for kind in TYPES:
            shown = smbiosview_structures(outputs["smbiosview -t %d" % kind])
            formatted, strings = expected[kind]
            with self.subTest(boot=name, type=kind):
                # One structure per entry point (32-bit and 64-bit), the same one.
                self.assertEqual(len(shown), 2, shown)
                self.assertEqual(shown[0][:2], shown[1][:2])
                handle, data, decoded = shown[0]
                record = (formatted[:2] + handle.to_bytes(2, "little") + formatted[4:]
                          + b"".join(s.encode("latin-1") + b"\0" for s in strings) + b"\0")
                self.assertEqual(data.hex(), record.hex())
                for line in decoded_lines(kind, strings, formatted):
                    self.assertIn(line, decoded)
        # smbiosview's own UUID dump of type 1 shows the stored bytes.
        decoded = smbiosview_structures(outputs["smbiosview -t 1"])[0][2]
        uuid_dump = decoded[decoded.index("Dump Uuid") + 2]
        self.assertEqual(bytes.fromhex(HEX_LINE.match(uuid_dump).group(1).replace("-", " ")), system_uuid)

    def test_smbiosview_dh_and_uuid_across_boots(self):
        platform = configured_platform()
        views = ["smbiosview -t %d" % kind for kind in TYPES]
        handles = ["dh -p LoadedImage", "dh -p A930F125-C24E-4E80-AB2A-109C7F9C1953",
                   "dh -p 9C4CDEAB-ED68-4716-9356-1E957C7FFC1B"]
        text = ("image builtin\nrequire ReferencePlatformDxe PasswordPromptDxe SmbiosMiscDxe\n"
                + shell_boot(platform, views + handles, [
                    "expect ref.PlatformUtilityService.FillUniqueBytes size=16 status=EFI_SUCCESS source=rdrand",
                    "expect ref.BootAuthentication.AuthenticatePowerOn value=0x0"])
                + shell_boot(platform, views, ["reject ref.PlatformUtilityService.FillUniqueBytes"]))
        scenario = run_scenario.parse_scenario(text)
        scenario.identity = platform.identity.block()
        scenario.variables = factory_variables(platform)
        with tempfile.TemporaryDirectory(prefix="builtin-smbios-") as work:
            outcomes = run_scenario.Runner(FIRMWARE_DIR, work_dir=work).run(scenario)
            for index, (_, report, problems) in enumerate(outcomes, 1):
                self.assertEqual(problems, [], "boot %d:\n%s" % (index, report.console[-3000:]))
            self.assertEqual(len(outcomes), 2)
            first, second = outcomes[0][1], outcomes[1][1]
            made = uuid.UUID(first.find("ref.PlatformUtilityService.FillUniqueBytes")[0].values["uuid"]).bytes_le
            self.assertNotIn(made, (records.UNSET_UUID, bytes(16)))

            self.check_records(command_outputs(first.console), platform, made, "boot1")
            self.check_records(command_outputs(second.console), platform, made, "boot2")

            # Written once, in boot 1, with only the UUID changed.
            writes = flash_variables.history(os.path.join(work, "flash.img"), "Brell_MUD", records.FACTORY_VARIABLES)
            data = platform.mud.data()
            self.assertEqual([w.data.hex() for w in writes], [data.hex(), (data[:records.MUD_UUID] + made).hex()])

            outputs = command_outputs(first.console)
            # The Shell wraps its output at 80 columns, image names included.
            loaded = "".join(line if len(line) == SHELL_COLUMNS else line + "\n"
                             for line in outputs["dh -p LoadedImage"])
            for image in ("ReferencePlatformDxe", "PasswordPromptDxe", "SmbiosMiscDxe"):
                self.assertIn("LoadedImage(%s)" % image, loaded)
            self.assertNotIn("LoadedImage(SmbiosPlatformDxe)", loaded)
            interfaces = [line for line in outputs[handles[1]] if re.match(r"^\s*[0-9A-F]+: ", line)]
            self.assertEqual(len(interfaces), 1, outputs[handles[1]])
            self.assertIn("356F0B71-D78E-4196-8CCF-D107D0D151BC", interfaces[0])
            markers = [line for line in outputs[handles[2]] if re.match(r"^\s*[0-9A-F]+: ", line)]
            self.assertEqual(len(markers), 1, outputs[handles[2]])


if __name__ == "__main__":
    (FIRMWARE_DIR,) = script_options.take("--firmware-dir")
    unittest.main()
