#!/usr/bin/env python3
"""Builds the 4 MiB flash image QEMU boots: our 2 MiB region, then OVMF.fd.

QEMU maps a single pflash file so that it ends at 4 GiB, so the file's first
byte is at 0xFFC00000 and OVMF.fd keeps the addresses it was built for
(0xFFE00000 up). Our region (erased bytes 0xFF elsewhere):

  offset 0x000000  scenario block: "SCN1", UINT32 text length, UINT32 0,
                   UINT32 0, then the scenario text (ASCII) and a 0 byte;
                   read by the harness and the reference platform
  offset 0x0D8000  firmware identity block (physical 0xFFCD8000, the
                   drivers' contracts/IdentityBlock.h), bytes as the
                   scenario gives them
  offset 0x100000  the firmware volume with our drivers (physical 0xFFD00000)

platform/qemu/FlashLayout.h holds the same numbers for the firmware side.

The image is writable under QEMU, so OVMF keeps its variables in it. To let
variables persist across the boots of one test, --update rewrites only our
region of an existing image.

A split firmware (the Secure Boot image: OVMF_CODE.secboot.fd with
OVMF_VARS.ms.fd) is two flash devices. QEMU maps device 0 so that it ends at
4 GiB and device 1 right below it:

  device 0  0xFFE20000-0xFFFFFFFF  the code, 0x1E0000 bytes (read-only)
  device 1  0xFFC00000-0xFFDFFFFF  our 2 MiB region, as above
            0xFFE00000-0xFFE1FFFF  OVMF's variable store, 0x20000 bytes

so every address stays what the combined image has: the identity block at
0xFFCD8000, the variable store at 0xFFE00000, where the firmware looks for
it. With secure flash only SMM may write device 1; our region is read-only
to everything else, as it is read in place anyway. --vars builds device 1
(--update rewrites only its region).

Command line:
  make_flash.py -o IMAGE [--ovmf OVMF.fd | --vars OVMF_VARS.ms.fd] [--update]
                [--scenario FILE] [--identity FILE | --identity-hex HEX] [--fv FILE]
"""

import argparse
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import contracts  # noqa: E402
import tool_help  # noqa: E402

REGION_SIZE = 0x200000
OVMF_SIZE = 0x200000
FLASH_SIZE = REGION_SIZE + OVMF_SIZE
FLASH_BASE = 0x100000000 - FLASH_SIZE

SCENARIO_OFFSET = 0x000000
SCENARIO_LIMIT = 0x0D8000
SCENARIO_MAGIC = b"SCN1"
SCENARIO_HEADER_SIZE = 16
# Where the drivers read the identity block (contracts/IdentityBlock.h).
IDENTITY_OFFSET = contracts.IDENTITY_BLOCK_ADDRESS - FLASH_BASE
IDENTITY_LIMIT = 0x100000
FV_OFFSET = 0x100000
FV_LIMIT = REGION_SIZE

DEFAULT_OVMF = "/usr/share/ovmf/OVMF.fd"
DEFAULT_SECURE_BOOT_VARS = "/usr/share/OVMF/OVMF_VARS.ms.fd"
VARS_SIZE = 0x20000
ERASED = b"\xff"


class FlashError(Exception):
    """A part does not fit, or OVMF is missing or not the 2 MiB image."""


def place(region, offset, limit, data, what):
    if offset + len(data) > limit:
        raise FlashError("%s of %d bytes exceeds its %d-byte slot at 0x%X"
                         % (what, len(data), limit - offset, offset))
    region[offset:offset + len(data)] = data


def build_region(scenario=b"", identity=b"", volume=b""):
    """Our region; scenario None leaves the scenario block erased (an image
    for a machine, not a test)."""
    region = bytearray(ERASED * REGION_SIZE)
    if scenario is not None:
        block = SCENARIO_MAGIC + struct.pack("<III", len(scenario), 0, 0) + scenario + b"\0"
        place(region, SCENARIO_OFFSET, SCENARIO_LIMIT, block, "scenario")
    place(region, IDENTITY_OFFSET, IDENTITY_LIMIT, identity, "identity block")
    place(region, FV_OFFSET, FV_LIMIT, volume, "firmware volume")
    return bytes(region)


def read_part(path, size, what, needed):
    """The bytes of a firmware file that must be `size` bytes long."""
    try:
        with open(path, "rb") as handle:
            data = handle.read()
    except OSError as error:
        raise FlashError("%s %s: %s (apt-get install ovmf)" % (what, path, error.strerror))
    if len(data) != size:
        raise FlashError("%s %s is %d bytes; %s is needed" % (what, path, len(data), needed))
    return data


def read_vars(path):
    return read_part(path, VARS_SIZE, "variable store", "the split firmware's %d-byte store" % VARS_SIZE)


def read_ovmf(path):
    return read_part(path, OVMF_SIZE, "OVMF firmware", "the combined 2 MiB image (OVMF.fd)")


def write_region_first(path, region, rest, size, what, update):
    """Writes our region and then rest() (read only for a new file) to
    `path`; with update=True only the region of an existing file of `size`
    bytes is replaced, keeping what follows it (the variables)."""
    if len(region) != REGION_SIZE:
        raise FlashError("region must be %d bytes" % REGION_SIZE)
    if update and os.path.exists(path):
        if os.path.getsize(path) != size:
            raise FlashError("%s is not a %d-byte %s" % (path, size, what))
        with open(path, "r+b") as handle:
            handle.write(region)
        return
    tail = rest()
    with open(path, "wb") as handle:
        handle.write(region + tail)


def write_flash(path, region, ovmf=DEFAULT_OVMF, update=False):
    """Writes a new image (region + OVMF), or with update=True replaces only
    the region of an existing image, keeping OVMF's variable store."""
    write_region_first(path, region, lambda: read_ovmf(ovmf), FLASH_SIZE, "flash image", update)


def write_vars_device(path, region, store=DEFAULT_SECURE_BOOT_VARS, update=False):
    """Writes flash device 1 of a split firmware: our region, then the
    variable store (read from `store`); with update=True only the region of
    an existing device is replaced, keeping its variables."""
    write_region_first(path, region, lambda: read_vars(store), REGION_SIZE + VARS_SIZE, "flash device", update)


def main(argv):
    parser = tool_help.parser(__doc__, "tools/make_flash.py -o flash.img --identity identity.bin --fv drivers.fv")
    parser.add_argument("-o", "--output", required=True)
    firmware = parser.add_mutually_exclusive_group()
    firmware.add_argument("--ovmf", default=DEFAULT_OVMF)
    firmware.add_argument("--vars", help="build device 1 of a split firmware with this variable store "
                                         "(e.g. %s)" % DEFAULT_SECURE_BOOT_VARS)
    parser.add_argument("--update", action="store_true", help="rewrite only our region of OUTPUT")
    parser.add_argument("--scenario", help="scenario text file")
    identity = parser.add_mutually_exclusive_group()
    identity.add_argument("--identity", help="identity block file")
    identity.add_argument("--identity-hex", help="identity block as hex digits")
    parser.add_argument("--fv", help="firmware volume file")
    args = parser.parse_args(argv)

    def read(path):
        with open(path, "rb") as handle:
            return handle.read()

    try:
        scenario = read(args.scenario) if args.scenario else b""
        if args.identity:
            identity_block = read(args.identity)
        else:
            identity_block = bytes.fromhex(args.identity_hex or "")
        volume = read(args.fv) if args.fv else b""
        region = build_region(scenario, identity_block, volume)
        if args.vars:
            write_vars_device(args.output, region, args.vars, args.update)
        else:
            write_flash(args.output, region, args.ovmf, args.update)
    except (FlashError, OSError, ValueError) as error:
        print("make_flash: %s" % error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
