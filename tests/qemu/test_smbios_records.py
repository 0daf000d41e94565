#!/usr/bin/env python3
"""SmbiosMiscDxe in real firmware: dispatched from our volume in OVMF, it adds
its six records (types 0, 1, 2, 3, 11, 13) to the firmware's SMBIOS table
beside OVMF's own. After each boot the harness dumps the table; on the host
dmidecode decodes it without a warning, smbios-check finds no violation, and
every byte of the formatted areas and every string of our six records is
compared with what the platform's configuration must give. The identity
PCDs are seen arriving at the reference platform, and the marker protocol is
installed.

The system UUID is made once: the first boot of a flash image with an unset
(all 0xFF) UUID gets a new one from PlatformUtilityService and stores it in
Brell_MUD; the next boot carries that UUID without asking for another and
without writing the variable. The variable's bytes and write history are
read from the flash image's variable store after the run (flash_variables).
A write of unchanged bytes leaves no trace there, so a third boot stores a
Brell_MUD one byte short, its UUID fifteen 0xFF bytes and the 0 behind the
data: set, so used as it is, and any write by the driver would lengthen it.
"""

import os
import struct
import subprocess
import sys
import tempfile
import unittest
import uuid

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "platform", "qemu"))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import contracts  # noqa: E402
import flash_variables  # noqa: E402
sys.path.insert(0, os.path.join(ROOT, "strings"))
import generate_strings  # noqa: E402
import run_scenario  # noqa: E402
import script_options  # noqa: E402

FIRMWARE_DIR = None
SMBIOS_CHECK = None

FACTORY_VARIABLES = contracts.FACTORY_VARIABLE_GUID
SETTINGS_VARIABLES = contracts.SETTINGS_VARIABLE_GUID
MUD_SIZE = contracts.MUD.size
MUD_UUID = contracts.MUD.offset("SystemUuid")
UNSET_UUID = bytes([contracts.MUD_UUID_UNSET]) * 16
VENDOR = "Brell"
DEFAULT = " "

def bios_languages():
    """The language record's strings, in its order, from the language list."""
    errors = generate_strings.Errors("Languages.txt")
    languages = generate_strings.load_languages(os.path.join(ROOT, "strings", "Languages.txt"), errors)
    assert not errors.messages, errors.messages
    return [language.bios_code for language in sorted(languages, key=lambda language: language.bios)]


LANGUAGES = bios_languages()

# Text that shows dmidecode had trouble with the table, and, in one of our
# records, with a field or a string.
DMIDECODE_TABLE_WARNINGS = ("BAD INDEX", "<OUT OF SPEC>", "<TRUNCATED>", "Invalid entry length",
                            "Wrong DMI structures", "Bad checksum")
DMIDECODE_FIELD_WARNINGS = DMIDECODE_TABLE_WARNINGS + ("Unknown", "Reserved")


# --- what the platform holds ------------------------------------------------------

utf16_field = contracts.utf16_field


def record_text(text):
    """What a UTF-16 text becomes in a record: the low byte of each character."""
    return "".join(chr(ord(c) & 0xFF) for c in text)


class Identity:
    """The firmware identity block (contracts.IDENTITY_FIELDS)."""

    def __init__(self, prefix, version3, version0, version1, version2, month, day, year):
        self.prefix, self.month, self.day, self.year = prefix, month, day, year
        self.version3, self.version0, self.version1, self.version2 = version3, version0, version1, version2

    def block(self):
        return contracts.identity_block(self.prefix, self.version3, self.version0, self.version1,
                                        self.version2, self.month, self.day, self.year)


class Mud:
    """The maker variable Brell_MUD (MudRecord, 390 bytes)."""

    def __init__(self, serial, sku, family, board_serial, product, system_uuid=UNSET_UUID):
        self.serial, self.sku, self.family = serial, sku, family
        self.board_serial, self.product, self.uuid = board_serial, product, system_uuid

    def data(self):
        return contracts.mud_record(self.serial, self.sku, self.family, self.board_serial, self.product,
                                    self.uuid)


class Platform:
    """What one boot's platform offers the driver. Variables are raw bytes
    (None: absent); board is PCD token 58; language the index the
    LanguageIndexService answers (None: from PlatformLang)."""

    def __init__(self, identity, mud=None, tags=None, factory_config=None, build_id=None,
                 board=0, language=None):
        self.identity, self.mud, self.tags = identity, mud, tags
        self.factory_config, self.build_id = factory_config, build_id
        self.board, self.language = board, language

    def platform_lines(self):
        lines = []
        if self.board:
            lines.append("platform pcd token=%d value=0x%X" % (contracts.PCD_TOKENS["BoardId"].token, self.board))
        if self.language is not None:
            lines.append("platform language index=%d" % self.language)
        return lines

    def variable_lines(self):
        """Harness lines that store the maker variables before dispatch."""
        lines = []
        for name, vendor, data in maker_variables(self):
            if data is not None:
                lines.append("run variable set %s %s %s" % (name, vendor, data.hex()))
                lines.append("expect variable op=set name=%s status=EFI_SUCCESS" % name)
        return lines

    def identity_expects(self):
        """The PCD and TextItemService calls of the BIOS record's preparation,
        in their order, as the reference platform reports them."""
        ident = self.identity
        combined = (ident.version3 << 16) | (ident.version0 << 8) | ident.version1
        version2 = "%04d" % ident.version2
        return [
            "expect ref.Pcd.SetPtr token=0x115 size=%d text=%s served=reference status=EFI_SUCCESS"
            % (2 * len(VENDOR) + 2, VENDOR),
            "expect ref.Pcd.Set16 token=0x12E value=0x%X served=reference status=EFI_SUCCESS" % ident.version3,
            "expect ref.Pcd.Set16 token=0x12F value=0x%X served=reference status=EFI_SUCCESS" % ident.version0,
            "expect ref.Pcd.Set32 token=0x135 value=0x%X served=reference status=EFI_SUCCESS" % combined,
            "expect ref.TextItemService.SetTextItem item=125 text=%s status=EFI_SUCCESS" % version2,
            "expect ref.Pcd.SetPtr token=0x114 size=10 text=%s served=reference status=EFI_SUCCESS" % version2,
        ]


def maker_variables(platform):
    """(name, vendor, bytes or None) of the four maker variables the SMBIOS
    driver reads."""
    return [(contracts.MUD.name, contracts.MUD.vendor, platform.mud and platform.mud.data()),
            (contracts.TAGS.name, contracts.TAGS.vendor, platform.tags),
            (contracts.FACTORY_CONFIG.name, contracts.FACTORY_CONFIG.vendor, platform.factory_config),
            (contracts.BUILD_ID.name, contracts.BUILD_ID.vendor, platform.build_id)]


def variable_text(data):
    """A maker text variable's text: UTF-16 up to the first 0 character or
    the end of the data (a trailing odd byte is no character)."""
    if data is None:
        return ""
    text = data[:len(data) & ~1].decode("utf-16-le")
    return text.split("\0", 1)[0]


def boot_text(platform, store=True, before=(), during=(), after=()):
    """One boot: the platform lines, the maker variables stored unless the
    flash already holds them, dispatch, the marker, Brell_MUD and the table.
    `during` are expects met while the driver runs, `after` those met after
    dispatch."""
    return "\n".join(["boot"] + platform.platform_lines() + (platform.variable_lines() if store else [])
                     + list(before) + [
        "run dispatch",
        "run protocol SmbiosMiscReady",
        "run variable get Brell_MUD %s" % FACTORY_VARIABLES,
        "run dump smbios",
    ] + platform.identity_expects() + list(during) + [
        "expect dispatch status=EFI_SUCCESS",
        "expect protocol name=SmbiosMiscReady present=TRUE handles=1",
    ] + list(after) + ["expect smbios entry3=TRUE"]) + "\n"


# --- what the records must hold -------------------------------------------------------

def expected_records(platform, system_uuid):
    """{type: (formatted area with handle 0, strings)} of our six records."""
    ident, mud = platform.identity, platform.mud

    def field(name):
        """A Brell_MUD text as the records carry it: the default when the
        variable is absent or the field blank."""
        return (record_text(getattr(mud, name)) if mud else "") or DEFAULT

    version = "%s Ver. %02d.%02d.%02d" % (ident.prefix, ident.version3, ident.version0, ident.version1)
    date = "%02d/%02d/%04d" % (ident.month, ident.day, ident.year)
    tags = platform.tags[:162].decode("utf-16-le").split("\0", 1)[0] if platform.tags else ""
    board = "%04X" % platform.board if platform.board else DEFAULT
    language = (platform.language if platform.language is not None else 0) + 1
    serial = field("serial")
    return {
        0: (struct.pack("<BBHBBHBBQBBBBBBH", 0, 0x1A, 0, 1, 2, 0xF000, 3, 0xFF, 0x3C099980, 0x03, 0x0F,
                        ident.version0 & 0xFF, ident.version1 & 0xFF, 0xFF, 0xFF, 0x0020),
            [VENDOR, version, date]),
        1: (struct.pack("<BBHBBBB16sBBB", 1, 0x1B, 0, 1, 2, 3, 4, system_uuid, 0x06, 5, 6),
            [VENDOR, field("product"), DEFAULT, serial, field("sku"), field("family")]),
        2: (struct.pack("<BBHBBBBBBBHBBH", 2, 0x11, 0, 1, 2, 3, 4, 5, 0x01, 6, 0, 0x0A, 0, 0),
            [VENDOR, board, DEFAULT, field("board_serial"), DEFAULT, DEFAULT]),
        3: (struct.pack("<BBHBBBBBBBBBIBBBBBH", 3, 0x18, 0, 1, 0x01, 2, 3, 4, 3, 3, 3, 3, 0, 0, 0, 0, 0, 0, 0),
            [VENDOR, DEFAULT, serial, record_text(tags) or DEFAULT]),
        11: (struct.pack("<BBHB", 11, 5, 0, 4),
             ["FBYTE#%s;" % variable_text(platform.factory_config),
              "BUILDID#%s;" % variable_text(platform.build_id), "EDK2_1", "Buff=2"]),
        13: (struct.pack("<BBHBB15sB", 13, 0x16, 0, len(LANGUAGES), 0x01, b"", language), list(LANGUAGES)),
    }


def dmidecode_lines(kind, formatted, strings):
    """Lines dmidecode must print for one of our records (tabs removed)."""
    if kind == 0:
        return ["Vendor: " + strings[0], "Version: " + strings[1], "Release Date: " + strings[2],
                "Address: 0xF0000", "ROM Size: 32 MB", "PCI is supported", "BIOS is upgradeable",
                "Printer services are supported (int 17h)", "ACPI is supported", "USB legacy is supported",
                "UEFI is supported", "BIOS Revision: %d.%d" % (formatted[0x14], formatted[0x15])]
    if kind == 1:
        system_uuid = formatted[8:24]
        shown = {bytes(16): "Not Settable", UNSET_UUID: "Not Present"}.get(
            system_uuid, str(uuid.UUID(bytes_le=system_uuid)))
        return ["Manufacturer: " + strings[0], "Product Name: " + strings[1], "Version: " + strings[2],
                "Serial Number: " + strings[3], "UUID: " + shown, "Wake-up Type: Power Switch",
                "SKU Number: " + strings[4], "Family: " + strings[5]]
    if kind == 2:
        return ["Manufacturer: " + strings[0], "Product Name: " + strings[1], "Version: " + strings[2],
                "Serial Number: " + strings[3], "Asset Tag: " + strings[4], "Board is a hosting board",
                "Location In Chassis: " + strings[5], "Chassis Handle: 0x0000", "Type: Motherboard",
                "Contained Object Handles: 0"]
    if kind == 3:
        return ["Manufacturer: " + strings[0], "Type: Other", "Lock: Not Present", "Version: " + strings[1],
                "Serial Number: " + strings[2], "Asset Tag: " + strings[3], "Boot-up State: Safe",
                "Power Supply State: Safe", "Thermal State: Safe", "Security Status: None",
                "OEM Information: 0x00000000", "Contained Elements: 0", "SKU Number: Not Specified"]
    if kind == 11:
        return ["String %d: %s" % (number, text) for number, text in enumerate(strings, 1)]
    return (["Language Description Format: Abbreviated", "Installable Languages: 14"] + strings
            + ["Currently Installed Language: " + strings[formatted[0x15] - 1]])


# --- reading the table --------------------------------------------------------------

class Structure:
    def __init__(self, offset, formatted, strings):
        self.offset, self.formatted, self.strings = offset, formatted, strings
        self.type, self.length = formatted[0], formatted[1]
        (self.handle,) = struct.unpack_from("<H", formatted, 2)

    def __repr__(self):
        return "type %d handle 0x%04X length %d at 0x%X: %r" % (
            self.type, self.handle, self.length, self.offset, self.strings)


def parse_table(table):
    """The structures up to End-of-Table; strings decoded as Latin-1."""
    structures, offset = [], 0
    while offset + 4 <= len(table):
        length = table[offset + 1]
        end = table.index(b"\0\0", offset + length)
        area = table[offset + length:end]
        strings = [s.decode("latin-1") for s in area.split(b"\0")] if area else []
        structure = Structure(offset, table[offset:offset + length], strings)
        structures.append(structure)
        offset = end + 2
        if structure.type == 127:
            break
    return structures


def ours(structure):
    """Whether a structure is one SmbiosMiscDxe added: OVMF's own types 0, 1
    and 3 name another maker."""
    if structure.type in (0, 1, 2, 3):
        return structure.strings[:1] == [VENDOR]
    if structure.type == 11:
        return structure.strings[:1] != [] and structure.strings[0].startswith("FBYTE#")
    return structure.type == 13 and structure.strings == LANGUAGES


def dmidecode_blocks(text):
    """dmidecode's output split per structure: {handle: (header, [lines])}."""
    blocks, current = {}, None
    for line in text.splitlines():
        if line.startswith("Handle 0x"):
            current = (line, [])
            blocks[int(line[len("Handle "):].split(",")[0], 16)] = current
        elif current is not None and line.strip():
            current[1].append(line.strip("\t"))
    return blocks


# --- the test -------------------------------------------------------------------------

class SmbiosRecordsTest(unittest.TestCase):
    def run_boots(self, scenario_text, identity, work):
        scenario = run_scenario.parse_scenario(scenario_text)
        scenario.identity = identity.block()
        outcomes = run_scenario.Runner(FIRMWARE_DIR, work_dir=work).run(scenario)
        for index, (boot, report, problems) in enumerate(outcomes, 1):
            self.assertEqual(problems, [], "boot %d:\n%s" % (index, report.console[-3000:]))
        self.assertEqual(len(outcomes), len(scenario.boots))
        return [report for _, report, _ in outcomes]

    def check_table(self, report, platform, system_uuid, work, name):
        """Our six records in the boot's table, checked byte for byte and as
        dmidecode and smbios-check read the whole table."""
        table, entry = report.dumps["smbios.table3"], report.dumps["smbios.entry3"]
        structures = parse_table(table)
        mine = {}
        for structure in filter(ours, structures):
            self.assertNotIn(structure.type, mine, "two type %d records of ours: %r" % (structure.type, structures))
            mine[structure.type] = structure
        self.assertEqual(sorted(mine), [0, 1, 2, 3, 11, 13], "records: %r" % structures)
        others = {s.type for s in structures if not ours(s)}
        self.assertLessEqual({0, 1, 3, 127}, others, "OVMF's own records are gone: %r" % structures)
        handles = [s.handle for s in structures]
        self.assertEqual(len(handles), len(set(handles)), "handles repeat: %r" % structures)

        for kind, (formatted, strings) in expected_records(platform, system_uuid).items():
            got = mine[kind]
            with self.subTest(boot=name, type=kind):
                self.assertEqual(got.formatted.hex(), (formatted[:2] + got.formatted[2:4] + formatted[4:]).hex())
                self.assertEqual(got.strings, strings)

        # dmidecode reads the table as the firmware publishes it (its own
        # SMBIOS version) through our dump writer.
        raw, dump = os.path.join(work, name + ".table"), os.path.join(work, name + ".dmi")
        with open(raw, "wb") as handle:
            handle.write(table)
        subprocess.run([SMBIOS_CHECK, "--make-dump", raw, dump, "%d.%d" % (entry[7], entry[8])], check=True)
        check = subprocess.run([SMBIOS_CHECK, dump], capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, "%s: smbios-check:\n%s%s" % (name, check.stdout, check.stderr))
        decoded = subprocess.run(["dmidecode", "--from-dump", dump], capture_output=True, text=True)
        self.assertEqual((decoded.returncode, decoded.stderr), (0, ""), name)
        blocks = dmidecode_blocks(decoded.stdout)
        for warning in DMIDECODE_TABLE_WARNINGS:
            self.assertNotIn(warning, decoded.stdout, name)
        for kind, structure in mine.items():
            header, lines = blocks[structure.handle]
            with self.subTest(boot=name, type=kind, decoder="dmidecode"):
                self.assertEqual(header, "Handle 0x%04X, DMI type %d, %d bytes"
                                 % (structure.handle, kind, structure.length))
                self.assertEqual([line for line in lines if any(w in line for w in DMIDECODE_FIELD_WARNINGS)], [])
                for line in dmidecode_lines(kind, structure.formatted, structure.strings):
                    self.assertIn(line, lines)

    def test_configured_platform_and_uuid_made_once(self):
        identity = Identity("ABC", version3=1, version0=2, version1=3, version2=7, month=1, day=9, year=987)
        # A serial number of the field's full 33 characters (the SKU field
        # follows at once) and a character above 0xFF in the product name.
        mud = Mud(serial="PF3K9Z2B7Q4M1X8C5V6N0L2J3H4G5D6S7", sku="SKU-21CB-0042", family="Brell ThinBook",
                  board_serial="L1HF2AB00C9", product="ThinBook \u01415 Gen 2")
        tags = utf16_field("ASSET-0042", 81) + utf16_field("Owner: lab 3", 81)
        platform = Platform(identity, mud, tags,
                            # no terminator and an odd byte count; the text ends at the 0
                            factory_config="0A1B".encode("utf-16-le") + b"\x41",
                            build_id=("123\0" + "99").encode("utf-16-le"),
                            board=0xBEE, language=4)
        # Boot 3: a 389-byte Brell_MUD whose UUID is fifteen 0xFF and the 0
        # behind the data; any write by the driver would make it 390 bytes.
        short_mud = mud.data()[:MUD_SIZE - 1]
        no_new_uuid = ["reject ref.PlatformUtilityService.FillUniqueBytes"]
        scenario = ("require ReferencePlatformDxe SmbiosMiscDxe\nexclude PasswordPromptDxe\n"
                    + boot_text(platform, during=[
                        "expect ref.PlatformUtilityService.FillUniqueBytes size=16 status=EFI_SUCCESS",
                        "expect ref.LanguageIndexService.GetCurrentLanguageIndex from=config status=EFI_SUCCESS index=4",
                    ], after=["expect variable op=get name=Brell_MUD status=EFI_SUCCESS attributes=0x7 size=390"])
                    + boot_text(platform, store=False, after=no_new_uuid + [
                        "expect variable op=get name=Brell_MUD status=EFI_SUCCESS attributes=0x7 size=390"])
                    + boot_text(platform, store=False, before=[
                        "run variable set Brell_MUD %s %s" % (FACTORY_VARIABLES, short_mud.hex()),
                        "expect variable op=set name=Brell_MUD status=EFI_SUCCESS"], after=no_new_uuid + [
                        "expect variable op=get name=Brell_MUD status=EFI_SUCCESS attributes=0x7 size=389"]))

        with tempfile.TemporaryDirectory(prefix="smbios-records-") as work:
            first, second, third = self.run_boots(scenario, identity, work)
            made = first.find("ref.PlatformUtilityService.FillUniqueBytes")[0].values["uuid"]
            created = uuid.UUID(made).bytes_le
            self.assertNotIn(created, (UNSET_UUID, bytes(16)))

            self.check_table(first, platform, created, work, "boot1")
            self.check_table(second, platform, created, work, "boot2")
            self.check_table(third, platform, short_mud[MUD_UUID:] + b"\0", work, "boot3")

            # The variable's writes, oldest first: ours before boot 1, the
            # driver's with the new UUID in boot 1 (nothing else changed),
            # none in boot 2, ours before boot 3 and none after it.
            writes = flash_variables.history(os.path.join(work, "flash.img"), "Brell_MUD", FACTORY_VARIABLES)
            self.assertEqual([record.data.hex() for record in writes],
                             [mud.data().hex(), (mud.data()[:MUD_UUID] + created).hex(), short_mud.hex()])
            self.assertEqual([record.attributes for record in writes], [7, 7, 7])
            self.assertTrue(writes[-1].live, writes)

    def test_unconfigured_platform_gives_defaults(self):
        identity = Identity("N2VET", version3=1, version0=42, version1=9, version2=2026, month=12, day=22, year=2025)
        platform = Platform(identity)
        scenario = ("require ReferencePlatformDxe SmbiosMiscDxe\nexclude PasswordPromptDxe\n"
                    + boot_text(platform, after=[
                        "reject ref.PlatformUtilityService.FillUniqueBytes",
                        "expect variable op=get name=Brell_MUD status=EFI_NOT_FOUND"]))
        with tempfile.TemporaryDirectory(prefix="smbios-records-") as work:
            (report,) = self.run_boots(scenario, identity, work)
            language = report.find("ref.LanguageIndexService.GetCurrentLanguageIndex")
            self.assertEqual([r.values.get("index") for r in language], ["0"], "OVMF's PlatformLang is en-US")
            self.check_table(report, platform, bytes(16), work, "defaults")


if __name__ == "__main__":
    FIRMWARE_DIR, SMBIOS_CHECK = script_options.take("--firmware-dir", "--smbios-check")
    unittest.main()
