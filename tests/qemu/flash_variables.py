"""Reads OVMF's non-volatile variable store out of a flash image the runner
kept (run_scenario.Runner with a work_dir), for tests that need more than the
harness shows of a variable: all its bytes, and its write history.

The store appends a new record for every write that changes a variable and
marks the record it replaces as deleted; records stay in place until the
store is reclaimed (compacted), which a few boots of a test never come near.
So the records of one name, in store order, are the values the variable was
written with, oldest first. A write of the very bytes the variable already
holds leaves no record.
"""

import os
import struct
import sys
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "tools"))
import make_flash  # noqa: E402

FV_SIGNATURE = b"_FVH"
AUTHENTICATED_STORE = uuid.UUID("AAF32C78-947B-439A-A180-2E144EC37792")
STORE_HEADER_SIZE = 28
RECORD_START = 0x55AA
RECORD_HEADER_SIZE = 60       # authenticated record header
ADDED = 0x3F                  # states are cleared bit by bit as a record ages
ADDED_IN_TRANSITION = 0x3E    # being replaced; still the value until the new one lands


class StoreError(Exception):
    """The image holds no variable store we can read."""


class VariableRecord:
    def __init__(self, name, vendor, attributes, state, data):
        self.name, self.vendor, self.attributes, self.state, self.data = name, vendor, attributes, state, data

    @property
    def live(self):
        return self.state in (ADDED, ADDED_IN_TRANSITION)

    def __repr__(self):
        return "%s/%s attributes=0x%X state=0x%02X size=%d" % (
            self.name, self.vendor, self.attributes, self.state, len(self.data))


def read_store(flash_path):
    """Every record of the store, in store order."""
    with open(flash_path, "rb") as handle:
        image = handle.read()
    volume = make_flash.REGION_SIZE  # OVMF.fd starts with its variable volume
    if image[volume + 0x28:volume + 0x2C] != FV_SIGNATURE:
        raise StoreError("no firmware volume at 0x%X of %s" % (volume, flash_path))
    (header_length,) = struct.unpack_from("<H", image, volume + 0x30)
    store = volume + header_length
    if uuid.UUID(bytes_le=image[store:store + 16]) != AUTHENTICATED_STORE:
        raise StoreError("no authenticated variable store at 0x%X of %s" % (store, flash_path))
    (store_size,) = struct.unpack_from("<I", image, store + 16)
    end = store + store_size
    records, offset = [], store + STORE_HEADER_SIZE
    while offset + RECORD_HEADER_SIZE <= end:
        start, state, _, attributes = struct.unpack_from("<HBBI", image, offset)
        if start != RECORD_START:
            break
        name_size, data_size = struct.unpack_from("<II", image, offset + 36)
        vendor = str(uuid.UUID(bytes_le=image[offset + 44:offset + 60])).upper()
        name_at = offset + RECORD_HEADER_SIZE
        name = image[name_at:name_at + name_size].decode("utf-16-le", "replace").rstrip("\0")
        data = image[name_at + name_size:name_at + name_size + data_size]
        records.append(VariableRecord(name, vendor, attributes, state, data))
        offset = (name_at + name_size + data_size + 3) & ~3
    return records


def history(flash_path, name, vendor):
    """The records of one variable, oldest first (the last live one is its
    current value)."""
    vendor = vendor.upper()
    return [r for r in read_store(flash_path) if r.name == name and r.vendor == vendor]
