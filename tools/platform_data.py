"""The data a platform image carries for our drivers and the reference
platform, as the tools write it: the firmware identity block, the maker
variables (name, vendor, layout) and the PCD tokens, all taken from
tools/contracts.py (the Python copy of contracts/*.h, compared with the
compiled headers by tests/contracts/), with what each is for; and the
reference password store's records and the platform's PCD variable, the
reference platform's own formats. tools/make_platform.py builds from these,
and the tables of docs/builtin-image.md are made from them
(tools/guide_tables.py).
"""

import collections
import hashlib
import struct
import uuid

import contracts

# --- the firmware identity block (physical 0xFFCD8000) -------------------------------

IDENTITY_ADDRESS = contracts.IDENTITY_BLOCK_ADDRESS
# Offset in our 2 MiB flash region (which QEMU maps at 0xFFC00000).
IDENTITY_REGION_OFFSET = IDENTITY_ADDRESS - 0xFFC00000
IDENTITY_SIZE = contracts.IDENTITY_BLOCK_BYTES_READ

Field = collections.namedtuple("Field", "name offset kind size meaning")

IDENTITY_MEANINGS = {
    "VersionPrefix": "first part of the BIOS version text",
    "ReleaseYear": "year of the BIOS release date",
    "ReleaseMonth": "month of the release date",
    "ReleaseDay": "day of the release date",
    "Version0": "second number of the version text; BIOS major release; PCD 303",
    "Version1": "third number of the version text; BIOS minor release",
    "Version2": "four-digit text of PCD 276",
    "Version3": "first number of the version text; PCD 302",
}
# kind: "ascii" (NUL-terminated within size bytes), "u16", "u32".
IDENTITY_FIELDS = tuple(
    Field(name, offset, "ascii" if name == "VersionPrefix" else {2: "u16", 4: "u32"}[size], size,
          IDENTITY_MEANINGS[name])
    for name, (offset, size) in sorted(contracts.IDENTITY_FIELDS.items(), key=lambda item: item[1][0]))

# --- maker variables -----------------------------------------------------------------

FACTORY_GUID = contracts.FACTORY_VARIABLE_GUID
SETTINGS_GUID = contracts.SETTINGS_VARIABLE_GUID
GLOBAL_GUID = contracts.GLOBAL_VARIABLE_GUID
NV_BS_RT = contracts.MAKER_VARIABLE_ATTRIBUTES
NV_BS = 0x3

FIELD_MEANINGS = {
    "SystemSerialNumber": "System Information and System Enclosure serial number",
    "SkuNumber": "System Information SKU number",
    "Family": "System Information family",
    "BaseboardSerialNumber": "Baseboard Information serial number",
    "ProductName": "System Information product name",
    "SystemUuid": "System Information UUID; all 0xFF: made at the first boot",
    "AssetTag": "System Enclosure asset tag",
}


def layout_fields(variable, names):
    # kind "utf16": a UTF-16 text of size // 2 characters, 0-ended when
    # shorter; "uuid": 16 raw bytes.
    return tuple(Field(name, offset, "uuid" if name == "SystemUuid" else "utf16", size, FIELD_MEANINGS[name])
                 for name, (offset, size) in variable.fields.items() if name in names)


MUD_FIELDS = layout_fields(contracts.MUD, FIELD_MEANINGS)
MUD_SIZE = contracts.MUD.size
TAGS_FIELDS = layout_fields(contracts.TAGS, ("AssetTag",))
TAGS_SIZE = contracts.TAGS.size
FACTORY_FLAGS_SIZE = contracts.FACTORY_CONFIG_FLAGS.size
FACTORY_FLAGS_BYTE = contracts.FACTORY_CONFIG_FLAGS.offset("FactoryConfig")
AUDIO_ALERT_SIZE = contracts.AUDIO_ALERT.size

LAYOUTS = {
    "Brell_MUD": "%d bytes: the fields of the `Brell_MUD` table; when all 16 UUID bytes are 0xFF and the platform "
                 "utility makes a new value, the variable is written back once with it (without a new value nothing "
                 "is written; see `docs/deviations.md`)" % MUD_SIZE,
    "Brell_TAGS": "%d bytes: the asset tag in the first %d UTF-16 characters" % (TAGS_SIZE, TAGS_FIELDS[0].size // 2),
    "FactoryConfig": "a UTF-16 text (OEM string %s<text>;)" % contracts.OEM_TAGS["factory_config"],
    "BuildId": "a UTF-16 text (OEM string %s<text>;)" % contracts.OEM_TAGS["build_id"],
    "Brell_AudioAlert": "%d bytes, both non-zero: sound the alerts" % AUDIO_ALERT_SIZE,
    "FactoryConfigFlags": "%d bytes, byte %d non-zero: factory configuration" % (FACTORY_FLAGS_SIZE,
                                                                               FACTORY_FLAGS_BYTE),
    "PlatformLang": "ASCII language code with its NUL: the language of the texts",
}
Variable = collections.namedtuple("Variable", "name vendor attributes layout")
VARIABLES = tuple(Variable(v.name, v.vendor, NV_BS_RT, LAYOUTS[v.name]) for v in contracts.VARIABLES.values())
VARIABLE_BY_NAME = {v.name: v for v in VARIABLES}

# --- PCD tokens ------------------------------------------------------------------------

AUTHENTICATION_TOKEN_SPACE = contracts.AUTHENTICATION_ACTIVE_TOKEN_SPACE
# set_by: "platform" (the description sets it) or the driver that writes it.
PCD_USES = {
    "BoardId": ("platform", "board identifier: the baseboard product string (%04X); 0 gives the default"),
    "FactoryConfigActive": ("platform", "factory configuration active (with FactoryConfigFlags)"),
    "FingerprintCaptureActive": ("PasswordPromptDxe", "TRUE while a fingerprint capture runs"),
    "AuthenticationActive": ("PasswordPromptDxe", "TRUE while the power-on selection runs, restored after"),
    "VersionText": ("SmbiosMiscDxe", "Version2 as a four-digit UTF-16 text (%d bytes)"
                    % contracts.PCD_VERSION_TEXT_BYTES),
    "VendorName": ("SmbiosMiscDxe", "the vendor name, UTF-16 with its terminator"),
    "Version3": ("SmbiosMiscDxe", "Version3"),
    "Version0": ("SmbiosMiscDxe", "Version0"),
    "VersionNumber": ("SmbiosMiscDxe", "(Version3 << 16) | (Version0 << 8) | Version1"),
}
PcdToken = collections.namedtuple("PcdToken", "name number space kind set_by meaning")
PCDS = tuple(PcdToken(name, token.token, token.space, token.kind, *PCD_USES[name])
             for name, token in sorted(contracts.PCD_TOKENS.items(), key=lambda item: item[1].token))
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
    """A text field of `size` bytes (contracts.utf16_field counts characters)."""
    if len(text.encode("utf-16-le")) > size:
        raise ValueError("%d characters, at most %d fit" % (len(text), size // 2))
    return contracts.utf16_field(text, size // 2)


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
