"""The data a platform image carries for our drivers and the reference
platform, as the tools write it: the firmware identity block, the maker
variables (name, vendor, layout), the platform PCD tokens and the reference
password store's records. tools/make_platform.py builds from these, and the
tables of docs/builtin-image.md are checked against them
(tests/qemu/test_make_platform.py), which in turn are checked against the
C++ definitions the drivers use.
"""

import collections
import hashlib
import struct
import uuid

# --- the firmware identity block (physical 0xFFCD8000) -------------------------------

IDENTITY_ADDRESS = 0xFFCD8000
# Offset in our 2 MiB flash region (which QEMU maps at 0xFFC00000).
IDENTITY_REGION_OFFSET = IDENTITY_ADDRESS - 0xFFC00000
IDENTITY_SIZE = 0x260

Field = collections.namedtuple("Field", "name offset kind size meaning")

# kind: "ascii" (NUL-terminated within size bytes), "u16", "u32".
IDENTITY_FIELDS = (
    Field("VersionPrefix", 0x240, "ascii", 16, "first part of the BIOS version text"),
    Field("ReleaseYear", 0x250, "u32", 4, "year of the BIOS release date"),
    Field("ReleaseMonth", 0x254, "u16", 2, "month of the release date"),
    Field("ReleaseDay", 0x256, "u16", 2, "day of the release date"),
    Field("Version0", 0x258, "u16", 2, "second number of the version text; BIOS major release; PCD 303"),
    Field("Version1", 0x25A, "u16", 2, "third number of the version text; BIOS minor release"),
    Field("Version2", 0x25C, "u16", 2, "four-digit text of PCD 276"),
    Field("Version3", 0x25E, "u16", 2, "first number of the version text; PCD 302"),
)

# --- maker variables -----------------------------------------------------------------

FACTORY_GUID = "20AB3EB1-3C8F-4A4C-B87E-372426066D97"
SETTINGS_GUID = "FB3B9ECE-4ABA-4933-B49D-B4D67D892351"
GLOBAL_GUID = "8BE4DF61-93CA-11D2-AA0D-00E098032B8C"
NV_BS_RT = 0x7
NV_BS = 0x3

# kind "utf16": a UTF-16 text of size // 2 characters, 0-ended when shorter;
# "uuid": 16 raw bytes; "flag": one byte, non-zero when set.
MUD_FIELDS = (
    Field("SystemSerialNumber", 0, "utf16", 66, "System Information and System Enclosure serial number"),
    Field("SkuNumber", 66, "utf16", 98, "System Information SKU number"),
    Field("Family", 164, "utf16", 98, "System Information family"),
    Field("BaseboardSerialNumber", 262, "utf16", 30, "Baseboard Information serial number"),
    Field("ProductName", 292, "utf16", 82, "System Information product name"),
    Field("SystemUuid", 374, "uuid", 16, "System Information UUID; all 0xFF: made at the first boot"),
)
MUD_SIZE = 390
TAGS_FIELDS = (Field("AssetTag", 0, "utf16", 162, "System Enclosure asset tag"),)
TAGS_SIZE = 324
AUDIO_ALERT_SIZE = 2
FACTORY_FLAGS_SIZE = 20
FACTORY_FLAGS_BYTE = 19

Variable = collections.namedtuple("Variable", "name vendor attributes layout")
VARIABLES = (
    Variable("Brell_MUD", FACTORY_GUID, NV_BS_RT, "390 bytes: the fields of MUD_FIELDS"),
    Variable("Brell_TAGS", SETTINGS_GUID, NV_BS_RT, "324 bytes: the asset tag in the first 81 UTF-16 characters"),
    Variable("FactoryConfig", FACTORY_GUID, NV_BS_RT, "a UTF-16 text (OEM string FBYTE#<text>;)"),
    Variable("BuildId", FACTORY_GUID, NV_BS_RT, "a UTF-16 text (OEM string BUILDID#<text>;)"),
    Variable("Brell_AudioAlert", SETTINGS_GUID, NV_BS_RT, "2 bytes, both non-zero: sound the alerts"),
    Variable("FactoryConfigFlags", FACTORY_GUID, NV_BS_RT, "20 bytes, byte 19 non-zero: factory configuration"),
    Variable("PlatformLang", GLOBAL_GUID, NV_BS_RT, "ASCII language code with its NUL (the texts' language)"),
)
VARIABLE_BY_NAME = {v.name: v for v in VARIABLES}

# --- PCD tokens ------------------------------------------------------------------------

AUTHENTICATION_TOKEN_SPACE = "9CB907C6-2A7A-47C0-B206-1BEB1A0C6A98"
# number: PCD_PROTOCOL token number, or the token of `space` (EFI_PCD_PROTOCOL);
# set_by: "platform" (the description sets it) or the driver that writes it.
PcdToken = collections.namedtuple("PcdToken", "number space kind set_by meaning")
PCDS = (
    PcdToken(58, None, "u16", "platform", "board identifier: the baseboard product string (%04X); 0 gives the default"),
    PcdToken(298, None, "bool", "platform", "factory configuration active (with FactoryConfigFlags)"),
    PcdToken(306, None, "bool", "PasswordPromptDxe", "TRUE while a fingerprint capture runs"),
    PcdToken(0x20000022, AUTHENTICATION_TOKEN_SPACE, "bool", "PasswordPromptDxe",
             "AuthenticationActive: TRUE while the power-on selection runs, restored after"),
    PcdToken(276, None, "ptr", "SmbiosMiscDxe", "Version2 as a four-digit UTF-16 text (10 bytes)"),
    PcdToken(277, None, "ptr", "SmbiosMiscDxe", "the vendor name, UTF-16 with its terminator"),
    PcdToken(302, None, "u16", "SmbiosMiscDxe", "Version3"),
    PcdToken(303, None, "u16", "SmbiosMiscDxe", "Version0"),
    PcdToken(309, None, "u32", "SmbiosMiscDxe", "(Version3 << 16) | (Version0 << 8) | Version1"),
)
PLATFORM_PCDS = tuple(token for token in PCDS if token.set_by == "platform")

# --- the reference password store (variable RefPasswordStore) --------------------------

STORE_VARIABLE = "RefPasswordStore"
REFERENCE_GUID = "5E0F2A0C-7B1D-4C3E-9A55-3D1F0C6B8A21"
PCD_VARIABLE = "RefPlatformPcd"
STORE_MAGIC = 0x31535052  # "RPS1"
STORE_VERSION = 1
STORE_MAX_RECORDS = 16
STORE_ITERATIONS = 4096
STORE_SALT_BYTES = 16
STORE_HEADER = struct.Struct("<IIIIQ16s32s")
STORED_RECORD = struct.Struct("<Q42s130sIIIII16s32s32s16sI4x")
RECORD_NAME_CHARS = 21
RECORD_QUALIFIER_CHARS = 65
HAS_PASSWORD = 0x1
ACCOUNT_CLASS_BIOS, ACCOUNT_CLASS_USER = 1, 6
LEVEL_USER, LEVEL_ADMINISTRATOR = 1, 2
PASSWORD_MIN_CHARS, PASSWORD_MAX_CHARS = 4, 32
# The record each kind of user of a description becomes: name, class, level.
RECORD_KINDS = {
    "admin": ("AdminPW", ACCOUNT_CLASS_BIOS, LEVEL_ADMINISTRATOR),
    "poweron": ("PowerOnPW", ACCOUNT_CLASS_BIOS, LEVEL_USER),
    "user": (None, ACCOUNT_CLASS_USER, LEVEL_USER),
}
STORED_PCD = struct.Struct("<IIQ")


def utf16_field(text, size):
    data = text.encode("utf-16-le")
    if len(data) > size:
        raise ValueError("%d characters, at most %d fit" % (len(text), size // 2))
    return data + b"\0" * (size - len(data))


def password_digest(password, salt, iterations=STORE_ITERATIONS):
    """The store's digest: PBKDF2-HMAC-SHA-256 of the UTF-16 bytes, no terminator."""
    return hashlib.pbkdf2_hmac("sha256", password.encode("utf-16-le"), salt, iterations, 32)


def stored_record(handle, name, qualifier, account_class, level, index, password, salt):
    """One StoredRecord: the salt and digest of the password, never the password."""
    name_bytes = utf16_field(name, 2 * RECORD_NAME_CHARS - 2) + b"\0\0"
    qualifier_bytes = utf16_field(qualifier, 2 * RECORD_QUALIFIER_CHARS - 2) + b"\0\0"
    # GetRecordId's identifier: from the handle and the first name.
    record_id = hashlib.sha256(struct.pack("<Q", handle) + name_bytes).digest()[:16]
    return STORED_RECORD.pack(handle, name_bytes, qualifier_bytes, account_class, level, index, HAS_PASSWORD,
                              STORE_ITERATIONS, salt, password_digest(password, salt), b"\0" * 32, record_id, 0)


def store_image(records, random_bytes):
    """The store variable's bytes for records [(name, qualifier, class, level,
    index, password)]. Its seed digest is that of a platform without seed
    lines, so the reference platform keeps these records as they are."""
    seed_salt = random_bytes(STORE_SALT_BYTES)
    seed = hashlib.pbkdf2_hmac("sha256", hashlib.sha256(b"").digest(), seed_salt, STORE_ITERATIONS, 32)
    body = b"".join(stored_record(handle, *entry, salt=random_bytes(STORE_SALT_BYTES))
                    for handle, entry in enumerate(records, 1))
    return STORE_HEADER.pack(STORE_MAGIC, STORE_VERSION, len(records), STORED_RECORD.size, len(records) + 1,
                             seed_salt, seed) + body


def uuid_bytes(text):
    """The 16 bytes stored for a UUID text: as SMBIOS carries it, so that the
    operating system shows the same text."""
    return uuid.UUID(text).bytes_le
