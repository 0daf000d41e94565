"""The drivers' data contracts for the Python side: PCD tokens, maker
variables with their vendor GUIDs and layouts, the firmware identity block.

contracts/*.h is where these facts stand; this module is their copy for the
tools (make_flash.py, the variable store writer, the demo and the tests),
and tests/contracts/test_python_contracts.py fails when the two differ.
"""

import struct

# --- maker variables ----------------------------------------------------------

FACTORY_VARIABLE_GUID = "20AB3EB1-3C8F-4A4C-B87E-372426066D97"
SETTINGS_VARIABLE_GUID = "FB3B9ECE-4ABA-4933-B49D-B4D67D892351"
GLOBAL_VARIABLE_GUID = "8BE4DF61-93CA-11D2-AA0D-00E098032B8C"
# Non-volatile, boot and runtime access.
MAKER_VARIABLE_ATTRIBUTES = 0x7


class Variable:
    """A variable's name, vendor GUID text and, for a fixed record, its
    layout: size in bytes and {field: (offset, size in bytes)}."""

    def __init__(self, name, vendor, size=None, fields=None):
        self.name, self.vendor, self.size, self.fields = name, vendor, size, fields or {}

    def offset(self, field):
        return self.fields[field][0]

    def chars(self, field):
        """Width of a UTF-16 text field in characters."""
        return self.fields[field][1] // 2


MUD = Variable("Brell_MUD", FACTORY_VARIABLE_GUID, 390, {
    "SystemSerialNumber": (0, 66),
    "SkuNumber": (66, 98),
    "Family": (164, 98),
    "BaseboardSerialNumber": (262, 30),
    "ProductName": (292, 82),
    "SystemUuid": (374, 16),
})
MUD_UUID_UNSET = 0xFF
TAGS = Variable("Brell_TAGS", SETTINGS_VARIABLE_GUID, 324, {
    "AssetTag": (0, 162),
    "NotRead": (162, 162),
})
FACTORY_CONFIG = Variable("FactoryConfig", FACTORY_VARIABLE_GUID)
BUILD_ID = Variable("BuildId", FACTORY_VARIABLE_GUID)
AUDIO_ALERT = Variable("Brell_AudioAlert", SETTINGS_VARIABLE_GUID, 2, {"Enabled": (0, 2)})
FACTORY_CONFIG_FLAGS = Variable("FactoryConfigFlags", FACTORY_VARIABLE_GUID, 20, {"FactoryConfig": (19, 1)})
PLATFORM_LANG = Variable("PlatformLang", GLOBAL_VARIABLE_GUID)

VARIABLES = {
    "mud": MUD,
    "tags": TAGS,
    "factory_config": FACTORY_CONFIG,
    "build_id": BUILD_ID,
    "audio_alert": AUDIO_ALERT,
    "factory_config_flags": FACTORY_CONFIG_FLAGS,
    "platform_lang": PLATFORM_LANG,
}

# Tags of the first two OEM strings: "<tag><text>;".
OEM_TAGS = {"factory_config": "FBYTE#", "build_id": "BUILDID#"}


def utf16_field(text, chars):
    """A fixed-width UTF-16 text field: 0-ended when shorter than the field,
    no terminator when full."""
    data = text.encode("utf-16-le")
    if len(data) > 2 * chars:
        raise ValueError("%r does not fit %d characters" % (text, chars))
    return data + b"\0" * (2 * chars - len(data))


def mud_record(serial, sku, family, board_serial, product, system_uuid=bytes([MUD_UUID_UNSET]) * 16):
    """The bytes of a Brell_MUD record."""
    data = bytearray(MUD.size)
    for field, text in (("SystemSerialNumber", serial), ("SkuNumber", sku), ("Family", family),
                        ("BaseboardSerialNumber", board_serial), ("ProductName", product)):
        offset = MUD.offset(field)
        data[offset:offset + MUD.fields[field][1]] = utf16_field(text, MUD.chars(field))
    offset, size = MUD.fields["SystemUuid"]
    if len(system_uuid) != size:
        raise ValueError("a system UUID is %d bytes" % size)
    data[offset:offset + size] = system_uuid
    return bytes(data)


def tags_record(asset_tag):
    """The bytes of a Brell_TAGS record (the part not read stays zero)."""
    data = bytearray(TAGS.size)
    data[0:TAGS.fields["AssetTag"][1]] = utf16_field(asset_tag, TAGS.chars("AssetTag"))
    return bytes(data)


# --- PCD tokens -----------------------------------------------------------------

AUTHENTICATION_ACTIVE_TOKEN_SPACE = "9CB907C6-2A7A-47C0-B206-1BEB1A0C6A98"


class PcdToken:
    """A token: its space (None for a bare PCD_PROTOCOL token number), number
    and kind ("bool", "uint16", "uint32" or "pointer")."""

    def __init__(self, space, token, kind):
        self.space, self.token, self.kind = space, token, kind


PCD_TOKENS = {
    "AuthenticationActive": PcdToken(AUTHENTICATION_ACTIVE_TOKEN_SPACE, 0x20000022, "bool"),
    "BoardId": PcdToken(None, 58, "uint16"),
    "VersionText": PcdToken(None, 276, "pointer"),
    "VendorName": PcdToken(None, 277, "pointer"),
    "FactoryConfigActive": PcdToken(None, 298, "bool"),
    "Version3": PcdToken(None, 302, "uint16"),
    "Version0": PcdToken(None, 303, "uint16"),
    "FingerprintCaptureActive": PcdToken(None, 306, "bool"),
    "VersionNumber": PcdToken(None, 309, "uint32"),
}
# PCD 276 holds four digits and the terminator.
PCD_VERSION_TEXT_BYTES = 10

# --- firmware identity block ------------------------------------------------------

IDENTITY_BLOCK_ADDRESS = 0xFFCD8000
# {field: (offset from the block's start, size in bytes)}
IDENTITY_FIELDS = {
    "VersionPrefix": (0x240, 16),
    "ReleaseYear": (0x250, 4),
    "ReleaseMonth": (0x254, 2),
    "ReleaseDay": (0x256, 2),
    "Version0": (0x258, 2),
    "Version1": (0x25A, 2),
    "Version2": (0x25C, 2),
    "Version3": (0x25E, 2),
}
IDENTITY_BLOCK_BYTES_READ = 0x260


def identity_block(prefix, version3, version0, version1, version2, month, day, year):
    """The bytes of an identity block holding these fields; the bytes before
    the first field are zero."""
    data = bytearray(IDENTITY_BLOCK_BYTES_READ)
    offset, size = IDENTITY_FIELDS["VersionPrefix"]
    text = prefix.encode("ascii") + b"\0"
    if len(text) > size:
        raise ValueError("version prefix %r longer than %d bytes" % (prefix, size - 1))
    data[offset:offset + len(text)] = text
    for field, value in (("ReleaseYear", year), ("ReleaseMonth", month), ("ReleaseDay", day),
                         ("Version0", version0), ("Version1", version1), ("Version2", version2),
                         ("Version3", version3)):
        offset, size = IDENTITY_FIELDS[field]
        struct.pack_into("<I" if size == 4 else "<H", data, offset, value)
    return bytes(data)


def as_json():
    """Everything above in the shape the C++ dump of the headers prints."""
    def variable(v):
        entry = {"name": v.name, "vendor": v.vendor}
        if v.size is not None:
            entry["layout"] = {"size": v.size, "fields": {k: list(f) for k, f in v.fields.items()}}
        return entry
    return {
        "vendors": {"factory": FACTORY_VARIABLE_GUID, "settings": SETTINGS_VARIABLE_GUID},
        "maker_variable_attributes": MAKER_VARIABLE_ATTRIBUTES,
        "pcd_tokens": {name: {"space": t.space, "token": t.token, "kind": t.kind} for name, t in PCD_TOKENS.items()},
        "pcd_version_text_bytes": PCD_VERSION_TEXT_BYTES,
        "variables": {key: variable(v) for key, v in VARIABLES.items()},
        "mud_uuid_unset": MUD_UUID_UNSET,
        "oem_tags": dict(OEM_TAGS),
        "identity_block": {"address": IDENTITY_BLOCK_ADDRESS, "bytes_read": IDENTITY_BLOCK_BYTES_READ,
                           "fields": {k: list(f) for k, f in IDENTITY_FIELDS.items()}},
    }
