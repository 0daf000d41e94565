"""Writes variables into OVMF's non-volatile variable store inside a flash
image before it boots, as a factory programs a machine's maker variables.

The store (the authenticated-variable format of Debian's OVMF.fd) is a list
of records behind a 28-byte store header; the firmware finds the end of the
list at the first position without a record start. A new record goes there:
header (start 0x55AA, state "added", attributes, no monotonic count, time
stamp or key index), the UTF-16 name with its terminator, the data right
behind it (x64 firmware aligns only record headers), padding to 4 bytes.
"""

import os
import struct
import sys
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "tools"))
import contracts  # noqa: E402

FV_SIGNATURE = b"_FVH"
AUTHENTICATED_STORE = uuid.UUID("AAF32C78-947B-439A-A180-2E144EC37792")
STORE_HEADER_SIZE = 28
RECORD_START = 0x55AA
RECORD_HEADER_SIZE = 60
ADDED = 0x3F


class StoreError(Exception):
    """No store, or no room in it."""


def _pad4(value):
    return (value + 3) & ~3


def _store(image, volume_offset):
    """(first record offset, end) of the store of the variable volume."""
    if image[volume_offset + 0x28:volume_offset + 0x2C] != FV_SIGNATURE:
        raise StoreError("no firmware volume at 0x%X" % volume_offset)
    (header_length,) = struct.unpack_from("<H", image, volume_offset + 0x30)
    store = volume_offset + header_length
    if uuid.UUID(bytes_le=bytes(image[store:store + 16])) != AUTHENTICATED_STORE:
        raise StoreError("no authenticated variable store at 0x%X" % store)
    (store_size,) = struct.unpack_from("<I", image, store + 16)
    return store + STORE_HEADER_SIZE, store + store_size


def _records(image, volume_offset):
    """(offset after the last record, [(name, vendor UUID, state, attributes,
    data)]) of the store's records, in order."""
    offset, end = _store(image, volume_offset)
    found = []
    while offset + RECORD_HEADER_SIZE <= end:
        start, state = struct.unpack_from("<HB", image, offset)
        if start != RECORD_START:
            break
        (attributes,) = struct.unpack_from("<I", image, offset + 4)
        name_size, data_size = struct.unpack_from("<II", image, offset + 36)
        vendor = uuid.UUID(bytes_le=bytes(image[offset + 44:offset + 60]))
        name_at = offset + RECORD_HEADER_SIZE
        name = bytes(image[name_at:name_at + name_size]).decode("utf-16-le", "replace").rstrip("\0")
        data = bytes(image[name_at + name_size:name_at + name_size + data_size])
        found.append((name, vendor, state, attributes, data))
        offset = _pad4(name_at + name_size + data_size)
    return offset, found


def read_variables(image, volume_offset):
    """{(name, vendor GUID text): (attributes, data)} of the variables the
    store holds (records in the added state)."""
    _, found = _records(image, volume_offset)
    return {(name, str(vendor).upper()): (attributes, data)
            for name, vendor, state, attributes, data in found if state == ADDED}


def add_variables(image, volume_offset, variables):
    """Appends (name, vendor GUID text, data bytes[, attributes]) records to
    the store of the variable volume at volume_offset of the bytearray
    `image`. A name already in the store is refused (the store would hold it
    twice)."""
    offset, found = _records(image, volume_offset)
    _, end = _store(image, volume_offset)
    present = {(name, vendor) for name, vendor, state, _, _ in found if state == ADDED}
    for entry in variables:
        name, vendor, data = entry[:3]
        attributes = entry[3] if len(entry) > 3 else contracts.MAKER_VARIABLE_ATTRIBUTES
        vendor = uuid.UUID(vendor)
        if (name, vendor) in present:
            raise StoreError("variable %s is already in the store" % name)
        encoded = (name + "\0").encode("utf-16-le")
        record = struct.pack("<HBBIQ16sIII", RECORD_START, ADDED, 0, attributes, 0, b"\0" * 16, 0,
                             len(encoded), len(data)) + vendor.bytes_le
        record += encoded + bytes(data)
        record += b"\xff" * (_pad4(len(record)) - len(record))
        if offset + len(record) > end or any(b != 0xFF for b in image[offset:offset + len(record)]):
            raise StoreError("no erased room for variable %s in the store" % name)
        image[offset:offset + len(record)] = record
        present.add((name, vendor))
        offset += len(record)
