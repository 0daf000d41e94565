#!/usr/bin/env python3
"""Builds a bootable flash image for QEMU from one platform description.

The description (TOML) gives the firmware identity block, the maker
variables, the PCDs the platform sets, the users and passwords of the
reference password store and the firmware to start from; see
docs/builtin-image.md for every field and platform/examples/demo.toml for
the demo machine. The result is the 4 MiB file QEMU maps as flash: our 2 MiB
region (the identity block at physical 0xFFCD8000) followed by the firmware
with the FFS files in its DXE volume (tools/make_image.py) and the variables
in its variable store. Passwords go in as the store's salted, iterated
digests only: the image holds no password in any encoding.

A wrong or missing field is an error that names it, and no image is written.

A split firmware (`start = "secure-boot"`: Debian's OVMF_CODE.secboot.fd and
OVMF_VARS.ms.fd) gives two files: OUTPUT, the second flash device (our
region, then the variable store), and OUTPUT with "-code" before its
extension, the code for the first, read-only device.

Example:
  tools/make_platform.py platform/examples/demo.toml -o demo-flash.img
  tools/make_platform.py my-machine.toml -o my-flash.img --ffs-dir build/firmware/ffs
"""

import argparse
import os
import struct
import sys
import tomllib
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "platform", "qemu"))
import tool_help  # noqa: E402
import make_flash  # noqa: E402
import make_image  # noqa: E402
import platform_data as data  # noqa: E402
import variable_store  # noqa: E402

ROOT = os.path.dirname(HERE)
DEFAULT_FFS_DIR = os.path.join(ROOT, "build", "firmware", "ffs")
DEFAULT_FILES = ["ReferencePlatformDxe.ffs", "PasswordPromptDxe.ffs", "SmbiosMiscDxe.ffs"]
# The firmware a description may start from, by name.
FIRMWARE_NAMES = {"OVMF.fd": make_flash.DEFAULT_OVMF}
# Debian's split Secure Boot firmware: OVMF_CODE.secboot.fd with the
# variable store that has Microsoft's keys enrolled, OVMF_VARS.ms.fd.
SECURE_BOOT = "secure-boot"
CODE_SUFFIX = "-code"


class DescriptionError(Exception):
    """A field of the description is wrong or missing; the message names it."""


# --- reading fields ------------------------------------------------------------------

class Table:
    """One table of the description: every key must be read, so an unknown
    one (a typing error) is refused by name."""

    def __init__(self, values, path):
        if not isinstance(values, dict):
            raise DescriptionError("%s: expected a table" % path)
        self.values, self.path, self.read = values, path, set()

    def name(self, key):
        return "%s.%s" % (self.path, key) if self.path else key

    def get(self, key, kind, default=None, required=False):
        self.read.add(key)
        if key not in self.values:
            if required:
                raise DescriptionError("%s: missing" % self.name(key))
            return default
        value = self.values[key]
        kinds = kind if isinstance(kind, tuple) else (kind,)
        if int in kinds and isinstance(value, bool) or not isinstance(value, kinds):
            raise DescriptionError("%s: expected %s, got %r" % (self.name(key), " or ".join(KIND_NAMES[k] for k in kinds),
                                                               value))
        return value

    def number(self, key, low, high, **options):
        value = self.get(key, int, **options)
        if value is not None and not low <= value <= high:
            raise DescriptionError("%s: %d is outside %d..%d" % (self.name(key), value, low, high))
        return value

    def table(self, key):
        self.read.add(key)
        return Table(self.values.get(key, {}), self.name(key))

    def done(self):
        unknown = sorted(set(self.values) - self.read)
        if unknown:
            raise DescriptionError("%s: unknown field" % self.name(unknown[0]))


KIND_NAMES = {int: "an integer", str: "a text", bool: "true or false", list: "a list", dict: "a table"}


def text_field(table, key, size, required=False, default=""):
    text = table.get(key, str, default, required)
    try:
        return data.utf16_field(text, size)
    except ValueError as error:
        raise DescriptionError("%s: %s" % (table.name(key), error))


# --- the parts of the image ----------------------------------------------------------

def identity_block(table):
    block = bytearray(data.IDENTITY_SIZE)
    for field in data.IDENTITY_FIELDS:
        if field.kind == "ascii":
            text = table.get(field.name, str, required=True)
            encoded = text.encode("ascii", "replace")
            if not text.isascii() or len(encoded) >= field.size:
                raise DescriptionError("%s: ASCII of at most %d characters" % (table.name(field.name), field.size - 1))
            block[field.offset:field.offset + len(encoded)] = encoded
        else:
            value = table.number(field.name, 0, (1 << (8 * field.size)) - 1, required=True)
            block[field.offset:field.offset + field.size] = value.to_bytes(field.size, "little")
    table.done()
    return bytes(block)


def mud_variable(table):
    out = bytearray()
    for field in data.MUD_FIELDS:
        if field.kind == "uuid":
            rule = table.get(field.name, str, required=True)
            if rule == "unset":
                out += b"\xff" * 16
            else:
                try:
                    out += data.uuid_bytes(rule)
                except ValueError:
                    raise DescriptionError("%s: \"unset\" or a UUID text, got %r" % (table.name(field.name), rule))
        else:
            out += text_field(table, field.name, field.size)
    table.done()
    assert len(out) == data.MUD_SIZE
    return bytes(out)


def variables(table):
    """[(name, vendor, bytes, attributes)] of the maker variables."""
    found = []

    def add(name, value):
        known = data.VARIABLE_BY_NAME[name]
        found.append((name, known.vendor, value, known.attributes))

    if "Brell_MUD" in table.values:
        add("Brell_MUD", mud_variable(table.table("Brell_MUD")))
    if "Brell_TAGS" in table.values:
        tags = table.table("Brell_TAGS")
        value = text_field(tags, "AssetTag", data.TAGS_FIELDS[0].size)
        tags.done()
        add("Brell_TAGS", value + b"\0" * (data.TAGS_SIZE - len(value)))
    for name in ("FactoryConfig", "BuildId"):
        text = table.get(name, str)
        if text is not None:
            add(name, text.encode("utf-16-le"))
    alert = table.get("Brell_AudioAlert", bool)
    if alert is not None:
        add("Brell_AudioAlert", b"\x01\x01" if alert else b"\x00\x00")
    flag = table.get("FactoryConfigFlags", bool)
    if flag is not None:
        flags = bytearray(data.FACTORY_FLAGS_SIZE)
        flags[data.FACTORY_FLAGS_BYTE] = 1 if flag else 0
        add("FactoryConfigFlags", bytes(flags))
    language = table.get("PlatformLang", str)
    if language is not None:
        if not language or not language.isascii() or " " in language:
            raise DescriptionError("%s: a language code such as en-US" % table.name("PlatformLang"))
        add("PlatformLang", language.encode("ascii") + b"\0")
    table.done()
    return found


def pcds(table):
    """The RefPlatformPcd variable's bytes (None when the table is empty)."""
    entries = b""
    known = {str(token.number): token for token in data.PLATFORM_PCDS}
    for key in sorted(table.values, key=lambda k: (len(k), k)):
        if key not in known:
            raise DescriptionError("%s: not a token the platform sets (%s)"
                                   % (table.name(key), ", ".join(sorted(known, key=int))))
        token = known[key]
        if token.kind == "bool":
            value = int(table.get(key, bool))
        else:
            value = table.number(key, 0, 0xFFFF if token.kind == "uint16" else 0xFFFFFFFF)
        entries += data.STORED_PCD.pack(token.number, 0, value)
    table.done()
    return entries or None


def store_records(users):
    if not isinstance(users, list):
        raise DescriptionError("users: expected a list of [[users]] tables")
    if len(users) > data.STORE_MAX_RECORDS:
        raise DescriptionError("users: at most %d, got %d" % (data.STORE_MAX_RECORDS, len(users)))
    records, seen = [], set()
    for index, values in enumerate(users):
        user = Table(values, "users[%d]" % index)
        kind = user.get("record", str, required=True)
        if kind not in data.RECORD_KINDS:
            raise DescriptionError("%s: one of %s" % (user.name("record"), ", ".join(data.RECORD_KINDS)))
        fixed_name, account_class, level = data.RECORD_KINDS[kind]
        name, qualifier, number = fixed_name, "", 0
        if kind == "user":
            name = user.get("name", str, required=True)
            qualifier = user.get("qualifier", str, "")
            number = user.number("index", 0, 0xFFFFFFFF, default=0)
            level = user.number("level", data.LEVEL_USER, data.LEVEL_ADMINISTRATOR, default=data.LEVEL_USER)
            for key, text, chars in (("name", name, data.RECORD_NAME_CHARS), ("qualifier", qualifier,
                                                                               data.RECORD_QUALIFIER_CHARS)):
                if len(text) >= chars or (key == "name" and not text):
                    raise DescriptionError("%s: 1 to %d characters" % (user.name(key), chars - 1))
        password = user.get("password", str, required=True)
        if not data.PASSWORD_MIN_CHARS <= len(password) <= data.PASSWORD_MAX_CHARS:
            raise DescriptionError("%s: %d to %d characters (what the prompt takes)"
                                   % (user.name("password"), data.PASSWORD_MIN_CHARS, data.PASSWORD_MAX_CHARS))
        if (name, qualifier) in seen:
            raise DescriptionError("%s: a second record %s" % (user.name("record"), name))
        seen.add((name, qualifier))
        user.done()
        records.append((name, qualifier, account_class, level, number, password))
    return records


def firmware_paths(table, base_dir):
    """(combined image path, None) or (code path, variable store path)."""
    start = table.get("start", (str, list), required=True)
    if isinstance(start, str) and start in FIRMWARE_NAMES:
        return FIRMWARE_NAMES[start], None
    if start == SECURE_BOOT:
        return make_image.DEFAULT_SECURE_BOOT_CODE, make_flash.DEFAULT_SECURE_BOOT_VARS
    paths = start if isinstance(start, list) else [start]
    if len(paths) not in (1, 2) or not all(isinstance(p, str) and os.path.isfile(os.path.join(base_dir, p))
                                           for p in paths):
        raise DescriptionError("%s: %r is neither %s, %r, a file nor a pair of files [code, variables]"
                               % (table.name("start"), start, " nor ".join(FIRMWARE_NAMES), SECURE_BOOT))
    full = [os.path.join(base_dir, p) for p in paths]
    return full[0], full[1] if len(full) == 2 else None


def read_firmware(path, what):
    try:
        with open(path, "rb") as handle:
            return handle.read()
    except OSError as error:
        raise DescriptionError("firmware.start: %s %s: %s" % (what, path, error.strerror))


# --- the whole image -----------------------------------------------------------------

def read_description(path):
    try:
        with open(path, "rb") as handle:
            return tomllib.load(handle)
    except OSError as error:
        raise DescriptionError("%s: %s" % (path, error.strerror))
    except tomllib.TOMLDecodeError as error:
        raise DescriptionError("%s: not TOML: %s" % (path, error))


def build(description, base_dir, ffs_dir, random_bytes=os.urandom):
    """The flash devices of a parsed description: [(file suffix, bytes)].
    A combined firmware is one device (our region, then the firmware with its
    variable store); a split one is two: our region and the variable store
    (suffix ""), and the code (CODE_SUFFIX)."""
    top = Table(description, "")
    firmware = top.table("firmware")
    firmware_path, vars_path = firmware_paths(firmware, base_dir)
    names = firmware.get("files", list, DEFAULT_FILES)
    if not names or not all(isinstance(n, str) for n in names):
        raise DescriptionError("firmware.files: a list of FFS file names")
    firmware.done()
    identity = identity_block(top.table("identity"))
    found = variables(top.table("variables"))
    pcd_entries = pcds(top.table("pcd"))
    top.read.add("users")
    records = store_records(description.get("users", []))
    top.done()

    files = []
    for name in names:
        path = os.path.join(ffs_dir, name)
        try:
            with open(path, "rb") as handle:
                files.append((name, handle.read()))
        except OSError as error:
            raise DescriptionError("firmware.files: %s: %s (build first, or give --ffs-dir)" % (path, error.strerror))
    region = make_flash.build_region(None, identity, b"")
    try:
        if vars_path is None:
            image, _ = make_image.build_image(read_firmware(firmware_path, "image"), files)
            devices = [("", bytearray(region + image))]
        else:
            code, _ = make_image.build_code_image(read_firmware(firmware_path, "code"), files)
            store = make_flash.read_vars(vars_path)
            devices = [("", bytearray(region + store)), (CODE_SUFFIX, bytearray(code))]
    except make_image.ImageError as error:
        raise DescriptionError("firmware: %s" % error)
    except make_flash.FlashError as error:
        raise DescriptionError("firmware.start: %s" % error)
    if pcd_entries:
        found.append((data.PCD_VARIABLE, data.REFERENCE_GUID, pcd_entries, data.NV_BS))
    if records:
        found.append((data.STORE_VARIABLE, data.REFERENCE_GUID, data.store_image(records, random_bytes), data.NV_BS))
    try:
        # Either way the variable store follows our region on the first device.
        variable_store.add_variables(devices[0][1], make_flash.REGION_SIZE, found)
    except variable_store.StoreError as error:
        raise DescriptionError("variables: %s" % error)
    return [(suffix, bytes(device)) for suffix, device in devices]


def device_path(output, suffix):
    stem, extension = os.path.splitext(output)
    return stem + suffix + extension


def main(argv):
    parser = tool_help.parser(__doc__, 'tools/make_platform.py platform/examples/demo.toml -o demo-flash.img', 'tools/make_platform.py my-machine.toml -o my-flash.img --ffs-dir build/firmware/ffs')
    parser.add_argument("description", help="the platform description (TOML)")
    parser.add_argument("-o", "--output", required=True, help="the flash image to write (4 MiB; a split firmware also writes OUTPUT-code)")
    parser.add_argument("--ffs-dir", default=DEFAULT_FFS_DIR,
                        help="folder of the FFS files (default: build/firmware/ffs of this tree)")
    args = parser.parse_args(argv)
    try:
        description = read_description(args.description)
        devices = build(description, os.path.dirname(os.path.abspath(args.description)), args.ffs_dir)
    except DescriptionError as error:
        print("make_platform: %s" % error, file=sys.stderr)
        return 1
    for suffix, device in devices:
        path = device_path(args.output, suffix)
        with open(path + ".tmp", "wb") as handle:
            handle.write(device)
        os.replace(path + ".tmp", path)
        print("make_platform: %s: %d bytes" % (path, len(device)))
    if len(devices) == 1:
        print("  boot: qemu-system-x86_64 ... -drive if=pflash,format=raw,file=%s" % args.output)
    else:
        print("  boot: qemu-system-x86_64 -machine q35,smm=on ... -global driver=cfi.pflash01,property=secure,value=on"
              " -global ICH9-LPC.disable_s3=1 -drive if=pflash,format=raw,unit=0,readonly=on,file=%s -drive if=pflash,format=raw,unit=1,file=%s"
              % (device_path(args.output, CODE_SUFFIX), args.output))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
