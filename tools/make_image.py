#!/usr/bin/env python3
"""Builds a 2 MiB OVMF image whose DXE volume also holds our FFS files.

Debian's OVMF.fd is three firmware volumes: the variable store, then
FVMAIN_COMPACT, then the SEC volume. FVMAIN_COMPACT holds one file of type
firmware-volume-image whose only section is a GUIDed section, LZMA-compressed
(GUID EE4E5898-3914-4259-9D6E-DC7BD79403CF). Decompressed, that section is a
stream of sections: the PEI volume and the DXE volume (each an FV-image
section, aligned by raw pad sections). The DXE volume has megabytes of erased
space behind its last file.

The builder parses that chain, writes the given FFS files into the DXE
volume's free space (8-byte aligned, each file as given, with its own header
and data checksums and state bits), optionally turns OVMF's own
SmbiosPlatformDxe into an empty pad file (new header checksum, erased data),
recompresses the stream in the LZMA "alone" format the firmware's decompressor
reads (5 property bytes, then the 64-bit uncompressed size, which the
firmware uses to size its buffer, so it is written, never left "unknown"),
rewrites the GUIDed section's and the enclosing file's size fields and header
checksum, and checks that the file still fits FVMAIN_COMPACT. Nothing else in
the image changes: the variable store, the SEC volume and the stream's layout
(so the addresses the SEC phase copies the volumes to) stay as they are.

Anything unexpected (another layout, a checksum that does not hold, files
that do not fit) is an ImageError with a clear message, and no output file is
written.

The split Secure Boot firmware (--code OVMF_CODE.secboot.fd) is the same
chain without the variable store in front: FVMAIN_COMPACT, then the SEC
volume. Its variable store is a file of its own (OVMF_VARS.ms.fd), which
tools/make_flash.py puts behind our region on the second flash device.

Command line:
  make_image.py -o OUT.fd [--ovmf OVMF.fd | --code OVMF_CODE.secboot.fd]
                [--keep-smbios-platform] [--ffs FILE.ffs]...
                [--file type=driver,guid=GUID,pe32=PATH[,ui=NAME][,depex=GUID+GUID...]]...
The --file form builds the FFS file from a PE32 image as make_fv.py does.
"""

import argparse
import lzma
import os
import struct
import sys
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tool_help  # noqa: E402
import make_fv  # noqa: E402
from make_fv import (FFS2_FILE_SYSTEM_GUID, FFS_ATTRIB_CHECKSUM, FFS_FIXED_CHECKSUM, FILE_HEADER_SIZE,  # noqa: E402
                     FILETYPE_PAD, FVB2_ERASE_POLARITY, FVH_SIGNATURE)

DEFAULT_OVMF = "/usr/share/ovmf/OVMF.fd"
IMAGE_SIZE = 0x200000
# Debian's split Secure Boot firmware: the code (Microsoft's keys are
# enrolled in the variable store that goes with it, OVMF_VARS.ms.fd).
DEFAULT_SECURE_BOOT_CODE = "/usr/share/OVMF/OVMF_CODE.secboot.fd"
CODE_IMAGE_SIZE = 0x1E0000

FFS3_FILE_SYSTEM_GUID = uuid.UUID("5473C07A-3DCB-4DCA-BD6F-1E9689E7349A")
FFS_FILE_SYSTEMS = (FFS2_FILE_SYSTEM_GUID, FFS3_FILE_SYSTEM_GUID)
LZMA_SECTION_GUID = uuid.UUID("EE4E5898-3914-4259-9D6E-DC7BD79403CF")
SMBIOS_PLATFORM_DXE = uuid.UUID("4110465D-5FF3-4F4B-B580-24ED0D06747A")

FILETYPE_DXE_CORE = 0x05
FILETYPE_FV_IMAGE = 0x0B
FFS_ATTRIB_LARGE_FILE = 0x01
# 0xF8: header construction, header valid, data valid (inverted).
FILE_STATE_VALID_ERASED_ONE = ~make_fv.FILE_STATE_VALID & 0xFF

SECTION_GUID_DEFINED = 0x02
SECTION_FV_IMAGE = 0x17
GUIDED_HEADER_SIZE = 4 + 16 + 2 + 2
GUIDED_PROCESSING_REQUIRED = 0x01

# What the firmware's LZMA decoder expects: lc=3, lp=0, pb=2 (property byte
# 0x5D). It decodes into the whole output buffer, so the dictionary costs it
# nothing; we keep Debian's 16 MiB (the stream is 13 MB).
LZMA_FILTERS = [{"id": lzma.FILTER_LZMA1, "preset": 9, "dict_size": 1 << 24, "lc": 3, "lp": 0, "pb": 2}]
LZMA_HEADER_SIZE = 13


class ImageError(Exception):
    """The input is not the expected OVMF layout, or the files do not fit."""


def guid_text(value):
    return str(value).upper()


# --- volumes, files, sections -------------------------------------------------------

class Volume:
    """A firmware volume inside a larger buffer: header fields and its files."""

    def __init__(self, data, offset, what):
        self.data, self.offset, self.what = data, offset, what
        if offset + 0x48 > len(data) or data[offset + 40:offset + 44] != FVH_SIGNATURE:
            raise ImageError("%s: no firmware volume header at 0x%X" % (what, offset))
        self.fs_guid = uuid.UUID(bytes_le=bytes(data[offset + 16:offset + 32]))
        (self.length, _, self.attributes, self.header_length, _, self.ext_offset, _, _) = struct.unpack_from(
            "<Q4sIHHHBB", data, offset + 32)
        if self.fs_guid not in FFS_FILE_SYSTEMS:
            raise ImageError("%s: volume at 0x%X has file system %s, not FFS" % (what, offset, self.fs_guid))
        if offset + self.length > len(data):
            raise ImageError("%s: volume at 0x%X claims %d bytes, only %d there"
                             % (what, offset, self.length, len(data) - offset))
        header = bytes(data[offset:offset + self.header_length])
        if len(header) % 2 or sum(struct.unpack("<%dH" % (len(header) // 2), header)) & 0xFFFF:
            raise ImageError("%s: volume header checksum at 0x%X does not hold" % (what, offset))
        self.erased = 0xFF if self.attributes & FVB2_ERASE_POLARITY else 0x00

    def first_file_offset(self):
        start = self.header_length
        if self.ext_offset:
            (ext_size,) = struct.unpack_from("<I", self.data, self.offset + self.ext_offset + 16)
            start = self.ext_offset + ext_size
        return make_fv.align(start, 8)

    def files(self):
        """(offset within the volume, FfsFile) for every file, in order."""
        found, position = [], self.first_file_offset()
        while position + FILE_HEADER_SIZE <= self.length:
            at = self.offset + position
            if all(b == self.erased for b in self.data[at:at + FILE_HEADER_SIZE]):
                break
            item = FfsFile(self.data, at, self.what)
            if position + item.size > self.length:
                raise ImageError("%s: file %s at 0x%X runs past its volume" % (self.what, item.name, at))
            found.append((position, item))
            position = make_fv.align(position + item.size, 8)
        return found

    def used_end(self):
        files = self.files()
        if not files:
            return self.first_file_offset()
        position, item = files[-1]
        return position + item.size


class FfsFile:
    def __init__(self, data, offset, what):
        self.data, self.offset = data, offset
        self.name = uuid.UUID(bytes_le=bytes(data[offset:offset + 16]))
        self.type, self.attributes = data[offset + 18], data[offset + 19]
        self.size = int.from_bytes(data[offset + 20:offset + 23], "little")
        self.header_size = FILE_HEADER_SIZE
        if self.attributes & FFS_ATTRIB_LARGE_FILE:
            (self.size,) = struct.unpack_from("<Q", data, offset + 24)
            self.header_size = FILE_HEADER_SIZE + 8
        if self.size < self.header_size:
            raise ImageError("%s: file %s at 0x%X has an impossible size %d" % (what, self.name, offset, self.size))
        header = bytearray(data[offset:offset + self.header_size])
        header[17] = header[23] = 0  # the data checksum and the state count as zero
        if sum(header) & 0xFF:
            raise ImageError("%s: header checksum of file %s at 0x%X does not hold" % (what, self.name, offset))

    def body(self):
        return bytes(self.data[self.offset + self.header_size:self.offset + self.size])

    def ui_name(self):
        for kind, body in sections(self.body()):
            if kind == make_fv.SECTION_USER_INTERFACE:
                return body.decode("utf-16-le", "replace").rstrip("\0")
        return None


def section_offsets(data, what=None):
    """(offset, header size, type, total size) of each section of a stream;
    `what` names the stream in the error."""
    found, position = [], 0
    while position + 4 <= len(data):
        size = int.from_bytes(data[position:position + 3], "little")
        kind, header = data[position + 3], 4
        if size == 0xFFFFFF:
            (size,) = struct.unpack_from("<I", data, position + 4)
            header = 8
        if size < header or position + size > len(data):
            error = "section at 0x%X has a bad size %d" % (position, size)
            raise ImageError("%s: %s" % (what, error) if what else error)
        found.append((position, header, kind, size))
        position = make_fv.align(position + size, 4)
    return found


def sections(data):
    """(type, body) of each section of a section stream."""
    return [(kind, data[offset + header:offset + size]) for offset, header, kind, size in section_offsets(data)]


def reseal_header(header):
    """A new header checksum for an edited file header whose data carries no
    checksum (the fixed value); the state stays as it is."""
    state = header[23]
    header[16] = header[17] = header[23] = 0
    header[16] = make_fv.checksum8(header)
    header[17] = FFS_FIXED_CHECKSUM
    header[23] = state


# --- the chain OVMF.fd -> FVMAIN_COMPACT -> LZMA section -> DXE volume --------------

class CompactFile:
    """The FV-image file of FVMAIN_COMPACT and its LZMA section."""

    def __init__(self, image):
        self.image = image
        self.volume = None
        position = 0
        while position + 0x48 <= len(image):
            if image[position + 40:position + 44] == FVH_SIGNATURE:
                if uuid.UUID(bytes_le=bytes(image[position + 16:position + 32])) not in FFS_FILE_SYSTEMS:
                    # The variable store: a volume, but not of files.
                    (length,) = struct.unpack_from("<Q", image, position + 32)
                    position += max(length, 0x1000)
                    continue
                volume = Volume(image, position, "OVMF image")
                for offset, item in volume.files():
                    if item.type == FILETYPE_FV_IMAGE:
                        self.volume, self.file_offset, self.file = volume, offset, item
                        break
                if self.volume is not None:
                    break
                position += volume.length
            else:
                position += 0x1000
        if self.volume is None:
            raise ImageError("OVMF image: no volume with a firmware-volume-image file (FVMAIN_COMPACT) found")
        body = self.file.body()
        found = sections(body)
        if len(found) != 1 or found[0][0] != SECTION_GUID_DEFINED:
            raise ImageError("FVMAIN_COMPACT: its volume-image file does not hold exactly one GUIDed section")
        guided = found[0][1]
        guid = uuid.UUID(bytes_le=bytes(guided[:16]))
        data_offset, attributes = struct.unpack_from("<HH", guided, 16)
        if guid != LZMA_SECTION_GUID:
            raise ImageError("FVMAIN_COMPACT: GUIDed section %s is not the LZMA section %s"
                             % (guid_text(guid), guid_text(LZMA_SECTION_GUID)))
        if data_offset != GUIDED_HEADER_SIZE or body[3] != SECTION_GUID_DEFINED or \
                int.from_bytes(body[:3], "little") == 0xFFFFFF:
            raise ImageError("FVMAIN_COMPACT: unexpected GUIDed section header (data offset %d)" % data_offset)
        self.guided_attributes = attributes
        compressed = bytes(body[data_offset:])
        if len(compressed) < LZMA_HEADER_SIZE:
            raise ImageError("FVMAIN_COMPACT: LZMA data too short")
        self.properties = compressed[:5]
        (self.stream_size,) = struct.unpack_from("<Q", compressed, 5)
        try:
            self.stream = bytearray(lzma.decompress(compressed, format=lzma.FORMAT_ALONE))
        except lzma.LZMAError as error:
            raise ImageError("FVMAIN_COMPACT: LZMA data does not decompress: %s" % error)
        if len(self.stream) != self.stream_size:
            raise ImageError("FVMAIN_COMPACT: decompressed %d bytes, header says %d"
                             % (len(self.stream), self.stream_size))

    def dxe_volume(self):
        """The volume of the stream that holds the DXE core."""
        for offset, header, kind, size in section_offsets(self.stream, "decompressed stream"):
            if kind != SECTION_FV_IMAGE:
                continue
            volume = Volume(self.stream, offset + header, "decompressed volume at 0x%X" % (offset + header))
            if any(item.type == FILETYPE_DXE_CORE for _, item in volume.files()):
                if volume.length != size - header:
                    raise ImageError("DXE volume: section of %d bytes holds a volume of %d"
                                     % (size - header, volume.length))
                return volume
        raise ImageError("decompressed stream: no volume with a DXE core")

    def rebuild(self, stream):
        """The image with FVMAIN_COMPACT's file holding `stream`, recompressed."""
        compressed = bytearray(lzma.compress(bytes(stream), format=lzma.FORMAT_ALONE, filters=LZMA_FILTERS))
        struct.pack_into("<Q", compressed, 5, len(stream))
        guided = (make_fv.guid_bytes(LZMA_SECTION_GUID) +
                  struct.pack("<HH", GUIDED_HEADER_SIZE, self.guided_attributes) + bytes(compressed))
        section_size = 4 + len(guided)
        file_size = FILE_HEADER_SIZE + section_size
        if section_size > make_fv.MAX_24BIT or file_size > make_fv.MAX_24BIT:
            raise ImageError("compressed DXE volume of %d bytes is too large for a 24-bit file size" % section_size)
        body = make_fv.size24(section_size, "section") + bytes([SECTION_GUID_DEFINED]) + guided
        old = self.file
        header = bytearray(self.image[old.offset:old.offset + FILE_HEADER_SIZE])
        if old.attributes & (FFS_ATTRIB_LARGE_FILE | FFS_ATTRIB_CHECKSUM):
            raise ImageError("FVMAIN_COMPACT: its file uses attributes 0x%02X this builder does not rewrite"
                             % old.attributes)
        header[20:23] = make_fv.size24(file_size, "file")
        reseal_header(header)
        available = self.volume.length - self.file_offset
        files_after = [item for offset, item in self.volume.files() if offset > self.file_offset]
        if files_after:
            available = files_after[0].offset - self.volume.offset - self.file_offset
        if file_size > available:
            raise ImageError("the new DXE volume does not fit FVMAIN_COMPACT: compressed file of %d bytes, "
                             "room for %d" % (file_size, available))
        image = bytearray(self.image)
        start = old.offset
        end = start + max(old.size, file_size)
        image[start:end] = bytes([self.volume.erased]) * (end - start)
        image[start:start + file_size] = bytes(header) + body
        return bytes(image), file_size, available


# --- editing the DXE volume ---------------------------------------------------------

def check_ffs(data, what):
    """A file we are given: its header must parse and its checksums hold."""
    if len(data) < FILE_HEADER_SIZE:
        raise ImageError("%s: %d bytes is no FFS file" % (what, len(data)))
    item = FfsFile(bytearray(data), 0, what)
    if item.size != len(data):
        raise ImageError("%s: header says %d bytes, the file has %d" % (what, item.size, len(data)))
    if item.attributes & FFS_ATTRIB_CHECKSUM and (sum(data[item.header_size:]) + data[17]) & 0xFF:
        raise ImageError("%s: data checksum does not hold" % what)
    if data[23] != FILE_STATE_VALID_ERASED_ONE:
        raise ImageError("%s: state 0x%02X is not a valid file for erase polarity 1" % (what, data[23]))
    return item


def pad_out(volume, name):
    """Turns the file `name` into an empty pad file of the same size."""
    for _, item in volume.files():
        if item.name == name:
            at = item.offset
            header = bytearray(volume.data[at:at + item.header_size])
            header[0:16] = b"\0" * 16   # a pad file has no name of its own
            header[18] = FILETYPE_PAD
            header[19] = item.attributes & FFS_ATTRIB_LARGE_FILE
            reseal_header(header)
            volume.data[at:at + item.header_size] = header
            volume.data[at + item.header_size:at + item.size] = bytes([volume.erased]) * (item.size - item.header_size)
            return True
    return False


def place_files(volume, files):
    """Writes the FFS files into the erased space behind the last file."""
    position = make_fv.align(volume.used_end(), 8)
    for name, data in files:
        end = position + len(data)
        if end > volume.length:
            raise ImageError("%s (%d bytes) does not fit the DXE volume: %d bytes free from 0x%X"
                             % (name, len(data), volume.length - position, position))
        at = volume.offset + position
        if any(b != volume.erased for b in volume.data[at:volume.offset + end]):
            raise ImageError("DXE volume: the space at 0x%X is not erased" % position)
        volume.data[at:volume.offset + end] = data
        position = make_fv.align(end, 8)
    return position


def build_image(ovmf, files, keep_smbios_platform=False):
    """The new image bytes. files: [(label, FFS file bytes)].
    Returns (image, facts) with facts a dict of figures for the report."""
    if len(ovmf) != IMAGE_SIZE:
        raise ImageError("OVMF image is %d bytes; the combined 2 MiB image (OVMF.fd) is needed" % len(ovmf))
    return build_into(ovmf, files, keep_smbios_platform)


def build_code_image(code, files, keep_smbios_platform=False):
    """As build_image, for the code half of a split firmware
    (OVMF_CODE.secboot.fd): FVMAIN_COMPACT first, no variable store."""
    if len(code) != CODE_IMAGE_SIZE:
        raise ImageError("firmware code is %d bytes; the split code image (OVMF_CODE.secboot.fd, %d bytes) "
                         "is needed" % (len(code), CODE_IMAGE_SIZE))
    if code[40:44] != FVH_SIGNATURE or uuid.UUID(bytes_le=bytes(code[16:32])) not in FFS_FILE_SYSTEMS:
        raise ImageError("firmware code does not begin with a volume of files (FVMAIN_COMPACT)")
    return build_into(code, files, keep_smbios_platform)


def build_into(ovmf, files, keep_smbios_platform):
    compact = CompactFile(ovmf)
    volume = compact.dxe_volume()
    existing = {item.name for _, item in volume.files()}
    for label, data in files:
        item = check_ffs(data, label)
        if item.name in existing:
            raise ImageError("%s: the DXE volume already holds a file %s" % (label, guid_text(item.name)))
        existing.add(item.name)
    padded = False
    if not keep_smbios_platform:
        padded = pad_out(volume, SMBIOS_PLATFORM_DXE)
    free_before = volume.length - volume.used_end()
    end = place_files(volume, files)
    image, file_size, available = compact.rebuild(compact.stream)
    return image, {"files": len(files), "dxe_free_before": free_before, "dxe_free_after": volume.length - end,
                   "compressed": file_size, "room": available, "smbios_platform_padded": padded}


def read_file(path, what):
    try:
        with open(path, "rb") as handle:
            return handle.read()
    except OSError as error:
        raise ImageError("%s %s: %s" % (what, path, error.strerror))


def ffs_from_option(fields):
    image = read_file(fields["pe32"], "image")
    return make_fv.image_file(fields["type"], fields["guid"], image, fields["depex"], fields.get("ui"))


def main(argv):
    parser = tool_help.parser(__doc__, 'tools/make_image.py -o MyPlatform.fd --ffs build/firmware/ffs/ReferencePlatformDxe.ffs --ffs build/firmware/ffs/PasswordPromptDxe.ffs --ffs build/firmware/ffs/SmbiosMiscDxe.ffs')
    parser.add_argument("-o", "--output", required=True)
    firmware = parser.add_mutually_exclusive_group()
    firmware.add_argument("--ovmf", help="the combined image (default %s)" % DEFAULT_OVMF)
    firmware.add_argument("--code", help="the code of a split firmware, e.g. %s" % DEFAULT_SECURE_BOOT_CODE)
    parser.add_argument("--keep-smbios-platform", action="store_true",
                        help="keep OVMF's SmbiosPlatformDxe (QEMU's own SMBIOS records)")
    parser.add_argument("--ffs", action="append", default=[], help="an FFS file to add")
    parser.add_argument("--file", dest="specs", action="append", type=make_fv.parse_file_option, default=[],
                        help="an FFS file to build from a PE32 image (as make_fv.py --file)")
    args = parser.parse_args(argv)
    try:
        files = [(path, read_file(path, "FFS file")) for path in args.ffs]
        files += [(spec["pe32"], ffs_from_option(spec)) for spec in args.specs]
        if args.code:
            image, facts = build_code_image(read_file(args.code, "firmware code"), files, args.keep_smbios_platform)
        else:
            image, facts = build_image(read_file(args.ovmf or DEFAULT_OVMF, "OVMF image"), files,
                                       args.keep_smbios_platform)
    except (ImageError, ValueError) as error:
        print("make_image: %s" % error, file=sys.stderr)
        return 1
    with open(args.output, "wb") as handle:
        handle.write(image)
    print("make_image: %s: %d files added, DXE volume %d bytes free; FVMAIN_COMPACT file %d of %d bytes%s"
          % (args.output, facts["files"], facts["dxe_free_after"], facts["compressed"], facts["room"],
             "; SmbiosPlatformDxe padded out" if facts["smbios_platform_padded"] else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
