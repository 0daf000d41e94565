#!/usr/bin/env python3
"""Builds a firmware volume (FFS2 file system) from UEFI images.

The volume is what a DXE dispatcher takes: a volume header with its block map
and header checksum, an extension header naming the volume (inside a pad
file, so that a walker that starts right after the block map and one that
starts after the extension header find the same first file), then one FFS file
per image at 8-byte boundaries, each with its header and data checksums and
its state bits, and erased space up to the volume's size.

A driver file carries a DXE dependency expression section, its PE32 section
and a user-interface name section; an application file the PE32 and the name.

Erase polarity is 1 (erased flash reads 0xFF): state bits are stored inverted
and free space is 0xFF.

Command line:
  make_fv.py -o OUT.fv [--name FV-GUID] [--size BYTES]
             --file type=driver,guid=GUID,pe32=PATH[,ui=NAME][,depex=GUID+GUID...]
             --file type=application,guid=GUID,pe32=PATH[,ui=NAME] ...
"""

import argparse
import struct
import os
import sys
import uuid
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tool_help  # noqa: E402

FFS2_FILE_SYSTEM_GUID = uuid.UUID("8C8CE578-8A3D-4F1C-9935-896185C32DD3")
FVH_SIGNATURE = b"_FVH"
FVH_REVISION = 2

# Volume attributes (EFI_FVB_ATTRIBUTES_2).
FVB2_READ_DISABLED_CAP = 0x00000001
FVB2_READ_ENABLED_CAP = 0x00000002
FVB2_READ_STATUS = 0x00000004
FVB2_MEMORY_MAPPED = 0x00000400
FVB2_ERASE_POLARITY = 0x00000800
FVB2_ALIGNMENT_8 = 0x00030000
VOLUME_ATTRIBUTES = (FVB2_READ_DISABLED_CAP | FVB2_READ_ENABLED_CAP | FVB2_READ_STATUS |
                     FVB2_MEMORY_MAPPED | FVB2_ERASE_POLARITY | FVB2_ALIGNMENT_8)
ERASED = 0xFF

# File types.
FILETYPE_DRIVER = 0x07
FILETYPE_APPLICATION = 0x09
FILETYPE_PAD = 0xF0
FILE_TYPES = {"driver": FILETYPE_DRIVER, "application": FILETYPE_APPLICATION}

# File attributes and states.
FFS_ATTRIB_CHECKSUM = 0x40
FFS_FIXED_CHECKSUM = 0xAA
FILE_HEADER_CONSTRUCTION = 0x01
FILE_HEADER_VALID = 0x02
FILE_DATA_VALID = 0x04
FILE_STATE_VALID = FILE_HEADER_CONSTRUCTION | FILE_HEADER_VALID | FILE_DATA_VALID
FILE_HEADER_SIZE = 24
FILE_ALIGNMENT = 8

# Section types.
SECTION_PE32 = 0x10
SECTION_DXE_DEPEX = 0x13
SECTION_USER_INTERFACE = 0x15
SECTION_ALIGNMENT = 4
MAX_24BIT = 0xFFFFFF

# Dependency expression opcodes.
DEPEX_PUSH = 0x02
DEPEX_AND = 0x03
DEPEX_TRUE = 0x06
DEPEX_END = 0x08

DEFAULT_BLOCK_SIZE = 0x1000


def guid_bytes(value):
    """A GUID in UEFI byte order (first three fields little-endian)."""
    return (value if isinstance(value, uuid.UUID) else uuid.UUID(value)).bytes_le


def size24(value, what):
    if value > MAX_24BIT:
        raise ValueError("%s of %d bytes does not fit a 24-bit size" % (what, value))
    return struct.pack("<I", value)[:3]


def align(value, boundary):
    return (value + boundary - 1) // boundary * boundary


def checksum8(data):
    return (-sum(data)) & 0xFF


def checksum16(data):
    words = struct.unpack("<%dH" % (len(data) // 2), data)
    return (-sum(words)) & 0xFFFF


def section(section_type, body):
    return size24(4 + len(body), "section") + bytes([section_type]) + body


def depex_section(protocol_guids):
    """PUSH each protocol, AND them together, END. No protocol: TRUE END."""
    if not protocol_guids:
        return section(SECTION_DXE_DEPEX, bytes([DEPEX_TRUE, DEPEX_END]))
    code = bytearray()
    for index, guid in enumerate(protocol_guids):
        code += bytes([DEPEX_PUSH]) + guid_bytes(guid)
        if index > 0:
            code.append(DEPEX_AND)
    code.append(DEPEX_END)
    return section(SECTION_DXE_DEPEX, bytes(code))


def pe32_section(image):
    return section(SECTION_PE32, image)


def ui_section(name):
    return section(SECTION_USER_INTERFACE, (name + "\0").encode("utf-16-le"))


def join_sections(sections):
    """Sections start at 4-byte boundaries of the file's data."""
    data = bytearray()
    for body in sections:
        data += b"\0" * (align(len(data), SECTION_ALIGNMENT) - len(data))
        data += body
    return bytes(data)


def ffs_file(name, file_type, data, checksum_data=True):
    """One FFS file: header (checksummed with State and the data checksum
    taken as zero) followed by its data, state marking it valid."""
    size = FILE_HEADER_SIZE + len(data)
    attributes = FFS_ATTRIB_CHECKSUM if checksum_data else 0
    header = bytearray(guid_bytes(name) + b"\0\0" + bytes([file_type, attributes]) +
                       size24(size, "file") + b"\0")
    header[16] = checksum8(header)
    header[17] = checksum8(data) if checksum_data else FFS_FIXED_CHECKSUM
    # Erase polarity 1: a state bit is set by clearing it.
    header[23] = ~FILE_STATE_VALID & 0xFF
    return bytes(header) + data


def driver_file(name, image, depex=(), ui=None):
    sections = [depex_section(list(depex)), pe32_section(image)]
    if ui:
        sections.append(ui_section(ui))
    return ffs_file(name, FILETYPE_DRIVER, join_sections(sections))


def application_file(name, image, ui=None):
    sections = [pe32_section(image)]
    if ui:
        sections.append(ui_section(ui))
    return ffs_file(name, FILETYPE_APPLICATION, join_sections(sections))


def image_file(kind, name, image, depex=(), ui=None):
    """The FFS file of a PE32 image of a kind of FILE_TYPES; an application
    has no dependency expression, so `depex` is only a driver's."""
    if kind == "driver":
        return driver_file(name, image, depex, ui)
    return application_file(name, image, ui)


def volume_header(length, block_size, ext_header_offset):
    block_map = struct.pack("<IIII", length // block_size, block_size, 0, 0)
    header_length = 56 + len(block_map)
    header = bytearray(b"\0" * 16 + guid_bytes(FFS2_FILE_SYSTEM_GUID) +
                       struct.pack("<Q4sIHHHBB", length, FVH_SIGNATURE, VOLUME_ATTRIBUTES,
                                   header_length, 0, ext_header_offset, 0, FVH_REVISION) +
                       block_map)
    struct.pack_into("<H", header, 50, checksum16(header))
    return bytes(header)


def build_volume(files, name=None, size=None, block_size=DEFAULT_BLOCK_SIZE):
    """The volume holding `files` (FFS files from ffs_file & co.) in order.

    name: the volume's GUID, carried in its extension header; firmware then
    gives the volume a firmware-volume device path node with that GUID.
    size: the volume's length (default: the content rounded up to whole
    blocks); it must be a multiple of block_size."""
    header_length = len(volume_header(block_size, block_size, 0))
    body = bytearray()
    ext_header_offset = 0
    if name is not None:
        ext_header = guid_bytes(name) + struct.pack("<I", 20)
        ext_header_offset = header_length + FILE_HEADER_SIZE
        body += ffs_file(uuid.UUID(int=0), FILETYPE_PAD, ext_header, checksum_data=True)
    for item in files:
        body += bytes([ERASED]) * (align(header_length + len(body), FILE_ALIGNMENT) - header_length - len(body))
        body += item
    needed = align(header_length + len(body), block_size)
    length = needed if size is None else size
    if length < needed or length % block_size:
        raise ValueError("volume of %d bytes needs %d (multiple of %d)" % (length, needed, block_size))
    volume = volume_header(length, block_size, ext_header_offset) + bytes(body)
    return volume + bytes([ERASED]) * (length - len(volume))


def parse_file_option(text):
    fields = {}
    for item in text.split(","):
        key, sep, value = item.partition("=")
        if not sep:
            raise argparse.ArgumentTypeError("expected key=value in %r" % item)
        fields[key.strip()] = value.strip()
    for key in ("type", "guid", "pe32"):
        if key not in fields:
            raise argparse.ArgumentTypeError("--file needs %s=" % key)
    if fields["type"] not in FILE_TYPES:
        raise argparse.ArgumentTypeError("type must be one of %s" % ", ".join(FILE_TYPES))
    fields["depex"] = [g for g in fields.get("depex", "").split("+") if g]
    return fields


def main(argv):
    parser = tool_help.parser(__doc__, 'tools/make_fv.py -o drivers.fv --file type=driver,guid=67FA951E-4FA2-9F4E-A658-4DBD954AC22E,pe32=build/firmware/images/SmbiosMiscDxe.efi,ui=SmbiosMiscDxe')
    parser.add_argument("-o", "--output", required=True)
    parser.add_argument("--name", help="volume GUID (extension header)")
    parser.add_argument("--size", type=lambda s: int(s, 0))
    parser.add_argument("--file", dest="files", action="append", type=parse_file_option, default=[])
    args = parser.parse_args(argv)
    built = []
    for entry in args.files:
        with open(entry["pe32"], "rb") as handle:
            image = handle.read()
        built.append(image_file(entry["type"], entry["guid"], image, entry["depex"], entry.get("ui")))
    volume = build_volume(built, args.name, args.size)
    with open(args.output, "wb") as handle:
        handle.write(volume)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
