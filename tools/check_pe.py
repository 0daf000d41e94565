#!/usr/bin/env python3
"""Checks that a .efi file is an image UEFI firmware can load and relocate.

A firmware loader places an image wherever it has memory, applies the base
relocations, and resolves nothing else: no imports, no TLS, no loader-run
initialisers. This checks, in order of the headers:

  * MZ and PE signatures, machine x64 (0x8664), PE32+ optional header (0x20B);
  * the expected subsystem (11 boot-service driver, 12 runtime driver,
    10 application);
  * an entry point inside an executable section;
  * a .reloc section holding a non-empty base relocation directory whose
    blocks parse and use only DIR64 (and padding) entries;
  * no import and no TLS directory.

Usage: check_pe.py IMAGE [--subsystem driver|runtime-driver|application]
       check_pe.py --manifest images/manifest.json --image NAME [--subsystem ...]
The second form finds the image through the firmware build's manifest.
Exit status 0 when every check passes; 1 with one line per failure; 77 when
the manifest does not list the image (not part of this build: a test runner
reports that as skipped).
"""

import argparse
import json
import struct
import os
import sys
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tool_help  # noqa: E402

MACHINE_X64 = 0x8664
PE32_PLUS_MAGIC = 0x20B
SUBSYSTEMS = {"application": 10, "driver": 11, "runtime-driver": 12}
SCN_MEM_EXECUTE = 0x20000000
REL_BASED_ABSOLUTE = 0
REL_BASED_DIR64 = 10
DIR_IMPORT, DIR_BASERELOC, DIR_TLS = 1, 5, 9
NOT_IN_BUILD = 77


class PeImage:
    """The parts of a PE32+ image the checks look at."""

    def __init__(self, data):
        self.data = data
        if len(data) < 0x40 or data[:2] != b"MZ":
            raise ValueError("no MZ header")
        (pe_offset,) = struct.unpack_from("<I", data, 0x3C)
        if data[pe_offset:pe_offset + 4] != b"PE\0\0":
            raise ValueError("no PE signature at 0x%X" % pe_offset)
        coff = pe_offset + 4
        (self.machine, section_count, _, _, _, optional_size,
         self.characteristics) = struct.unpack_from("<HHIIIHH", data, coff)
        optional = coff + 20
        (self.magic,) = struct.unpack_from("<H", data, optional)
        if self.magic != PE32_PLUS_MAGIC:
            self.entry = self.subsystem = None
            self.directories = []
            self.sections = []
            return
        (self.entry,) = struct.unpack_from("<I", data, optional + 16)
        (self.image_base,) = struct.unpack_from("<Q", data, optional + 24)
        (self.subsystem,) = struct.unpack_from("<H", data, optional + 68)
        (directory_count,) = struct.unpack_from("<I", data, optional + 108)
        self.directories = [struct.unpack_from("<II", data, optional + 112 + 8 * i)
                            for i in range(min(directory_count, 16))]
        self.sections = []
        table = optional + optional_size
        for index in range(section_count):
            entry = table + 40 * index
            name = data[entry:entry + 8].rstrip(b"\0").decode("ascii", "replace")
            virtual_size, rva, raw_size, raw_offset = struct.unpack_from("<IIII", data, entry + 8)
            (flags,) = struct.unpack_from("<I", data, entry + 36)
            self.sections.append((name, rva, max(virtual_size, raw_size), raw_offset, raw_size, flags))

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def section_at(self, rva):
        for section in self.sections:
            if section[1] <= rva < section[1] + section[2]:
                return section
        return None

    def read_rva(self, rva, size):
        section = self.section_at(rva)
        if section is None:
            return None
        _, start, _, raw_offset, raw_size, _ = section
        offset = rva - start
        if offset + size > raw_size:
            return None
        return self.data[raw_offset + offset:raw_offset + offset + size]


def relocation_problems(image):
    rva, size = image.directory(DIR_BASERELOC)
    if size == 0:
        return ["base relocation directory is empty"]
    section = image.section_at(rva)
    if section is None or section[0] != ".reloc":
        return ["base relocation directory is not in a .reloc section"]
    blob = image.read_rva(rva, size)
    if blob is None:
        return ["base relocation directory runs past its section's data"]
    problems, offset, fixups = [], 0, 0
    while offset < size:
        if offset + 8 > size:
            return problems + ["truncated relocation block at +0x%X" % offset]
        page, block_size = struct.unpack_from("<II", blob, offset)
        if block_size < 8 or offset + block_size > size or block_size % 2:
            return problems + ["bad relocation block size %d at +0x%X" % (block_size, offset)]
        for (entry,) in struct.iter_unpack("<H", blob[offset + 8:offset + block_size]):
            kind = entry >> 12
            if kind == REL_BASED_DIR64:
                fixups += 1
                if image.section_at(page + (entry & 0xFFF)) is None:
                    problems.append("relocation at RVA 0x%X is outside every section" % (page + (entry & 0xFFF)))
            elif kind != REL_BASED_ABSOLUTE:
                problems.append("relocation type %d at page 0x%X (x64 images use DIR64 only)" % (kind, page))
        offset += block_size
    if fixups == 0:
        problems.append("base relocation directory holds no fixups")
    return problems


def check(data, subsystem_name):
    try:
        image = PeImage(data)
    except (ValueError, struct.error) as error:
        return ["not a PE image: %s" % error]
    problems = []
    if image.machine != MACHINE_X64:
        problems.append("machine 0x%04X, expected x64 0x%04X" % (image.machine, MACHINE_X64))
    if image.magic != PE32_PLUS_MAGIC:
        return problems + ["optional header magic 0x%X, expected PE32+ 0x%X" % (image.magic, PE32_PLUS_MAGIC)]
    expected = SUBSYSTEMS[subsystem_name]
    if image.subsystem != expected:
        problems.append("subsystem %d, expected %d (%s)" % (image.subsystem, expected, subsystem_name))
    if image.entry == 0:
        problems.append("no entry point")
    else:
        section = image.section_at(image.entry)
        if section is None or not section[5] & SCN_MEM_EXECUTE:
            problems.append("entry point 0x%X is not in an executable section" % image.entry)
    problems += relocation_problems(image)
    if image.directory(DIR_IMPORT)[1] != 0:
        problems.append("image imports symbols (firmware resolves none)")
    if image.directory(DIR_TLS)[1] != 0:
        problems.append("image has a TLS directory (firmware runs no TLS callbacks)")
    return problems


def main(argv):
    parser = tool_help.parser(__doc__, 'tools/check_pe.py --manifest build/firmware/images/manifest.json --image SmbiosMiscDxe --subsystem driver')
    parser.add_argument("path", nargs="?", help="the .efi file")
    parser.add_argument("--manifest", help="images/manifest.json of the firmware build")
    parser.add_argument("--image", help="image name in the manifest")
    parser.add_argument("--subsystem", choices=sorted(SUBSYSTEMS), default="driver")
    args = parser.parse_args(argv)
    path = args.path
    if args.manifest:
        if not args.image:
            parser.error("--manifest needs --image NAME")
        try:
            with open(args.manifest) as handle:
                images = json.load(handle)["images"]
        except (OSError, ValueError, KeyError) as error:
            print("%s: no usable image manifest (build the firmware flavour first): %s" % (args.manifest, error))
            return 1
        if args.image not in images:
            print("%s: not part of this build" % args.image)
            return NOT_IN_BUILD
        path = images[args.image]["path"]
    elif not path:
        parser.error("an image path, or --manifest and --image, is needed")
    try:
        with open(path, "rb") as handle:
            data = handle.read()
    except OSError as error:
        print("%s: cannot read: %s" % (path, error.strerror))
        return 1
    problems = check(data, args.subsystem)
    for problem in problems:
        print("%s: %s" % (path, problem))
    if not problems:
        print("%s: PE32+ x64, subsystem %d, relocatable" % (path, SUBSYSTEMS[args.subsystem]))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
