#!/usr/bin/env python3
"""Builds a driver's HII string package array from its .strings file, and
the languages header from the language list.

    generate_strings.py --languages Languages.txt --profile password-prompt \
        --input PasswordPromptDxe.strings \
        --source PasswordPromptStrings.cpp --header PasswordPromptStringIds.h
    generate_strings.py --languages Languages.txt --languages-header Languages.h

The source defines the array (a 32-bit total length counting itself, then
one UEFI string package per language of the list, back to back, each with
the language's own name as id 1) and its size; the id header names the
string ids. The languages header gives the list to the code and the tests:
its count, the codes in package order, and the SMBIOS language record's
codes in that record's order. The input is checked against the list's and
the profile's rules first; on any violation nothing is written, every
problem is reported as "file:line: error: ..." and the exit status is 1,
which fails the build.

Python standard library only: this runs on every build machine.
"""

import argparse
import os
import re
import sys
from dataclasses import dataclass, field

# The lookup falls back to the first language of the list: it must be this.
ENGLISH = "en-US"

# UEFI HII string package layout.
PACKAGE_TYPE_STRINGS = 0x04
HEADER_SIZE = 52                 # also the StringInfoOffset
LANGUAGE_WINDOW_BYTES = 32
LANGUAGE_NAME_ID = 1
LANGUAGE_FIELD_BYTES = 6         # "xx-YY" and its NUL
BLOCK_STRING_UCS2 = 0x14
BLOCK_SKIP2 = 0x21
BLOCK_END = 0x00


@dataclass(frozen=True)
class Profile:
    array: str                   # C name of the array; its size is <array>Size
    language_name: str           # constant of id 1, the language's own name
    last_id: int                 # ids run from 1 to last_id
    name_prefix: str             # every id constant starts with this
    last_id_constant: str        # header constant holding last_id
    english_only: frozenset = frozenset()
    # (id, language) -> required text; a language of None applies to all
    # languages not listed for that id.
    fixed_texts: dict = field(default_factory=dict)
    # id -> key names that every language's text must show unchanged
    hot_keys: dict = field(default_factory=dict)
    en_us_package_bytes: int = 0  # 0: no fixed size


PROFILES = {
    "password-prompt": Profile(
        array="DriverStrings",
        language_name="STR_LANGUAGE_NAME",
        last_id=47,
        name_prefix="STR_",
        last_id_constant="PASSWORD_PROMPT_LAST_STRING_ID",
        english_only=frozenset({2, 3, 4}),
        fixed_texts={
            (13, None): "",
            (26, "en-US"): "   ",
            (26, "ja-JA"): "   ",
            (26, None): "",
        },
        hot_keys={
            19: ("F1",),
            20: ("F2",),
            37: ("F7",),
            40: ("Enter", "Esc"),
            46: ("Enter",),
            47: ("Esc",),
        },
        en_us_package_bytes=2714,
    ),
    "smbios-misc": Profile(
        array="SmbiosMiscStrings",
        language_name="SMBIOS_STR_LANGUAGE_NAME",
        last_id=2,
        name_prefix="SMBIOS_STR_",
        last_id_constant="SMBIOS_MISC_LAST_STRING_ID",
        fixed_texts={(2, None): "Brell"},
    ),
}


class Errors:
    def __init__(self, path):
        self.path = path
        self.messages = []

    def add(self, line, message):
        where = f"{self.path}:{line}" if line else self.path
        self.messages.append(f"{where}: error: {message}")


@dataclass
class StringBlock:
    id: int
    name: str
    line: int
    texts: dict = field(default_factory=dict)   # language -> text
    lines: dict = field(default_factory=dict)   # language -> line number


@dataclass(frozen=True)
class Language:
    code: str                    # "en-US": the package's language
    bios: int                    # string number in the SMBIOS language record
    name: str                    # its own name: string id 1 of the package

    @property
    def bios_code(self):
        return self.code.replace("-", "")  # the record's abbreviated form


LANGUAGE_LINE_RE = re.compile(r"([a-z]{2}-[A-Z]{2})\s+(\d+)\s+(\S.*?)\s*$")


def load_languages(path, errors):
    """The language list, in package order; problems go to errors."""
    try:
        with open(path, encoding="utf-8-sig") as f:
            lines = f.read().splitlines()
    except (OSError, UnicodeDecodeError) as e:
        errors.add(0, f"cannot read the language list: {e}")
        return []
    languages = []
    codes, numbers = {}, {}
    for number, raw in enumerate(lines, 1):
        line = raw.strip()
        if not line or line.startswith("#"):
            continue
        match = LANGUAGE_LINE_RE.match(line)
        if not match:
            errors.add(number, "expected 'xx-YY  number  name'")
            continue
        code, bios, name = match.group(1), int(match.group(2)), match.group(3)
        if code in codes:
            errors.add(number, f"{code} listed twice (first on line {codes[code]})")
            continue
        if bios in numbers:
            errors.add(number, f"SMBIOS number {bios} given twice (first on line {numbers[bios]})")
            continue
        if any(ord(c) > 0xFFFF or ord(c) < 0x20 for c in name):
            errors.add(number, f"name of {code} must be UCS-2 without control characters")
        codes[code], numbers[bios] = number, number
        languages.append(Language(code, bios, name))
    if not languages and not errors.messages:
        errors.add(0, "no language listed")
    if languages and languages[0].code != ENGLISH:
        errors.add(codes[languages[0].code], f"{ENGLISH} must come first, not {languages[0].code}")
    if sorted(numbers) != list(range(1, len(numbers) + 1)):
        errors.add(0, f"SMBIOS numbers must run from 1 to {len(numbers)} without a gap")
    if len(languages) > 0xFF:
        errors.add(0, "more languages than the SMBIOS record can count")
    return languages


HEADER_RE = re.compile(r"\[\s*(\d+)\s+([A-Za-z_][A-Za-z0-9_]*)\s*\]$")
ENTRY_RE = re.compile(r"([A-Za-z]{2}-[A-Za-z]{2})\s*:\s*\"(.*)$")


def unquote(rest):
    """Returns the text up to the closing quote of rest and what follows it,
    or None when the quote is not closed or an escape is unknown."""
    text = []
    i = 0
    while i < len(rest):
        c = rest[i]
        if c == '"':
            return "".join(text), rest[i + 1:]
        if c == "\\":
            if i + 1 >= len(rest) or rest[i + 1] not in '"\\':
                return None
            text.append(rest[i + 1])
            i += 2
            continue
        text.append(c)
        i += 1
    return None


def parse(path, errors):
    try:
        with open(path, encoding="utf-8-sig") as f:
            lines = f.read().splitlines()
    except UnicodeDecodeError as e:
        errors.add(0, f"not valid UTF-8 ({e.reason} at byte {e.start})")
        return []
    blocks = []
    current = None
    for number, raw in enumerate(lines, 1):
        line = raw.strip()
        if not line or line.startswith("#"):
            continue
        header = HEADER_RE.match(line)
        if header:
            current = StringBlock(int(header.group(1)), header.group(2), number)
            blocks.append(current)
            continue
        entry = ENTRY_RE.match(line)
        if not entry:
            errors.add(number, "expected '[id NAME]' or 'code: \"text\"'")
            continue
        if current is None:
            errors.add(number, "text before the first '[id NAME]'")
            continue
        code = entry.group(1)
        unquoted = unquote(entry.group(2))
        if unquoted is None:
            errors.add(number, "unterminated text or unknown escape (only \\\" and \\\\)")
            continue
        text, trailer = unquoted
        if trailer.strip():
            errors.add(number, f"unexpected {trailer.strip()!r} after the text")
            continue
        if code in current.texts:
            errors.add(number, f"second {code} text for id {current.id} "
                               f"(first on line {current.lines[code]})")
            continue
        current.texts[code] = text
        current.lines[code] = number
    return blocks


def required_text(profile, string_id, code):
    if (string_id, code) in profile.fixed_texts:
        return profile.fixed_texts[(string_id, code)]
    return profile.fixed_texts.get((string_id, None))


# The names keyboards of a language print on a key, where they differ from
# the English one; a translation may use either.
KEY_LABELS = {
    ("Enter", "fr-FR"): ("Entrée",),
    ("Enter", "es-ES"): ("Intro",),
    ("Enter", "it-IT"): ("Invio",),
    ("Esc", "fr-FR"): ("Échap",),
}


def mentions_key(text, key, code=None):
    # A key name counts only as a whole word ("F1" is not in "F10").
    names = (key,) + KEY_LABELS.get((key, code), ())
    return any(re.search(rf"(?<![A-Za-z0-9]){re.escape(name)}(?![0-9])", text) for name in names)


def check(profile, languages, blocks, errors):
    """Checks the parsed blocks; returns {id: block} for the ids 1..last_id,
    id 1 (each language's own name) taken from the language list."""
    language_codes = tuple(language.code for language in languages)
    name_block = StringBlock(LANGUAGE_NAME_ID, profile.language_name, 0,
                             {language.code: language.name for language in languages})
    by_id = {LANGUAGE_NAME_ID: name_block}
    names = {profile.language_name: LANGUAGE_NAME_ID}
    for block in blocks:
        if block.id == LANGUAGE_NAME_ID:
            errors.add(block.line, f"id {LANGUAGE_NAME_ID} is each language's own name from the "
                                   "language list; remove the block")
            continue
        if not 1 <= block.id <= profile.last_id:
            errors.add(block.line, f"id {block.id} outside 1-{profile.last_id}")
            continue
        if block.id in by_id:
            errors.add(block.line, f"id {block.id} defined twice "
                                   f"(first on line {by_id[block.id].line})")
            continue
        by_id[block.id] = block
        if not block.name.startswith(profile.name_prefix):
            errors.add(block.line, f"name {block.name} must start with {profile.name_prefix}")
        if block.name in names:
            errors.add(block.line, f"name {block.name} already names id {names[block.name]}")
        names[block.name] = block.id
        for code, text in block.texts.items():
            line = block.lines[code]
            if code not in language_codes:
                errors.add(line, f"unknown language {code}")
                continue
            bad = [c for c in text if ord(c) > 0xFFFF or 0xD800 <= ord(c) <= 0xDFFF]
            if bad:
                errors.add(line, f"{code} text of id {block.id} has characters outside "
                                 f"UCS-2: {' '.join(f'U+{ord(c):X}' for c in bad)}")
            if any(ord(c) < 0x20 or ord(c) == 0x7F for c in text):
                errors.add(line, f"{code} text of id {block.id} has a control character")

    for string_id in range(1, profile.last_id + 1):
        block = by_id.get(string_id)
        if block is None:
            errors.add(0, f"id {string_id} is missing")
            continue
        if string_id == LANGUAGE_NAME_ID:
            continue  # checked with the list
        for code in language_codes:
            wanted = code == ENGLISH or string_id not in profile.english_only
            text = block.texts.get(code)
            if text is None:
                if wanted:
                    errors.add(block.line, f"id {string_id} ({block.name}) has no {code} text")
                continue
            line = block.lines[code]
            if not wanted:
                errors.add(line, f"id {string_id} is English only; remove the {code} text")
                continue
            required = required_text(profile, string_id, code)
            if required is not None:
                if text != required:
                    errors.add(line, f"{code} text of id {string_id} must be {required!r}, "
                                     f"not {text!r}")
                continue
            if not text:
                errors.add(line, f"{code} text of id {string_id} is empty")
            for key in profile.hot_keys.get(string_id, ()):
                if not mentions_key(text, key, code):
                    errors.add(line, f"{code} text of id {string_id} must name the key {key}")
    return by_id


def le16(value):
    return value.to_bytes(2, "little")


def build_package(profile, by_id, code):
    """Returns the package bytes and, for the generated comments, a list of
    (offset, label) marks where each block starts."""
    blocks = bytearray()
    marks = []
    pending_skip = 0
    for string_id in range(1, profile.last_id + 1):
        text = by_id[string_id].texts.get(code)
        if text is None:
            pending_skip += 1
            continue
        while pending_skip:
            count = min(pending_skip, 0xFFFF)
            marks.append((HEADER_SIZE + len(blocks), f"skip {count}"))
            blocks += bytes([BLOCK_SKIP2]) + le16(count)
            pending_skip -= count
        marks.append((HEADER_SIZE + len(blocks), f"id {string_id}"))
        blocks += bytes([BLOCK_STRING_UCS2]) + text.encode("utf-16-le") + le16(0)
    # Ids missing at the end need no skip: the END block closes the range.
    marks.append((HEADER_SIZE + len(blocks), "end"))
    blocks += bytes([BLOCK_END])

    length = HEADER_SIZE + len(blocks)
    header = bytearray()
    header += length.to_bytes(3, "little") + bytes([PACKAGE_TYPE_STRINGS])
    header += HEADER_SIZE.to_bytes(4, "little")          # HdrSize
    header += HEADER_SIZE.to_bytes(4, "little")          # StringInfoOffset
    header += bytes(LANGUAGE_WINDOW_BYTES)
    header += le16(LANGUAGE_NAME_ID)
    header += code.encode("ascii") + b"\0"
    assert len(header) == HEADER_SIZE
    return bytes(header + blocks), [(0, "header")] + marks


def build_array(profile, languages, by_id, errors):
    packages = []
    for code in (language.code for language in languages):
        data, marks = build_package(profile, by_id, code)
        if len(data) >= 1 << 24:
            errors.add(0, f"{code} package is {len(data)} bytes; the length field has 24 bits")
        packages.append((code, data, marks))
    english = len(packages[0][1])
    if profile.en_us_package_bytes and english != profile.en_us_package_bytes:
        errors.add(0, f"en-US package is {english} bytes, must be "
                      f"{profile.en_us_package_bytes}: the English texts differ from the "
                      "fixed set")
    total = 4 + sum(len(data) for _, data, _ in packages)
    return total, packages


def hex_lines(data, indent="  "):
    for i in range(0, len(data), 16):
        yield indent + " ".join(f"0x{b:02X}," for b in data[i:i + 16])


def c_comment_text(text):
    # Quoted so that a comment never ends in a backslash (line splice).
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def render_source(profile, input_name, total, packages):
    out = [
        f"// Generated by generate_strings.py from {input_name}. Do not edit;",
        "// change the .strings file instead.",
        '#include "uefi/UefiBase.h"',
        "",
        "// A 32-bit total length counting itself, then one HII string package per",
        "// language. Aligned so that the length fields can be read in place.",
        f'extern "C" alignas(4) const UINT8 {profile.array}[{total}] = {{',
        "  // Total length",
    ]
    out += hex_lines(total.to_bytes(4, "little"))
    for number, (code, data, marks) in enumerate(packages, 1):
        out.append(f"  // Package {number}: {code}, {len(data)} bytes")
        bounds = [offset for offset, _ in marks] + [len(data)]
        for (offset, label), end in zip(marks, bounds[1:]):
            out.append(f"  // {code} {label}")
            out += hex_lines(data[offset:end])
    out += [
        "};",
        f'extern "C" const UINT32 {profile.array}Size = sizeof({profile.array});',
        "",
    ]
    return "\n".join(out)


def render_header(profile, input_name, by_id):
    out = [
        f"// Generated by generate_strings.py from {input_name}. Do not edit;",
        "// change the .strings file instead.",
        f"// String ids of the package list in {profile.array}.",
        "#pragma once",
        "",
        '#include "uefi/UefiBase.h"',
        "",
    ]
    for string_id in range(1, profile.last_id + 1):
        block = by_id[string_id]
        out.append(f"inline constexpr UINT16 {block.name} = {string_id};  // "
                   + c_comment_text(block.texts[ENGLISH]))
    out += [
        "",
        "// Highest id of the list; every id from 1 to it exists in English.",
        f"inline constexpr UINT16 {profile.last_id_constant} = {profile.last_id};",
        "",
    ]
    return "\n".join(out)


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def render_languages_header(list_name, languages):
    by_record = sorted(languages, key=lambda language: language.bios)
    out = [
        f"// Generated by generate_strings.py from {list_name}. Do not edit;",
        "// change the language list instead.",
        "// The languages of both drivers' string packages.",
        "#pragma once",
        "",
        '#include "uefi/UefiBase.h"',
        "",
        "// How many languages there are: string packages of each driver, and",
        "// strings of the SMBIOS BIOS Language Information record.",
        f"inline constexpr UINT8 kLanguageCount = {len(languages)};",
        "",
        "// The codes in package order, as the HII database lists a driver's",
        "// languages; the first is the fallback of every lookup.",
        "inline constexpr const CHAR8 kPackageLanguageList[] = "
        + c_string(";".join(language.code for language in languages)) + ";",
        "",
        "// One language of the list, in package order.",
        "struct PackageLanguage {",
        "  const CHAR8 *Code;    // \"en-US\"",
        "  UINT8 BiosNumber;     // its string number in the SMBIOS language record",
        "  const CHAR16 *Name;   // its own name, string id 1 of its package",
        "};",
        "inline constexpr PackageLanguage kPackageLanguages[kLanguageCount] = {",
    ]
    out += [f"    {{{c_string(language.code)}, {language.bios}, u{c_string(language.name)}}},"
            for language in languages]
    out += [
        "};",
        "",
        "// The SMBIOS BIOS Language Information record's strings, abbreviated",
        "// (\"enUS\"), in the record's order, null-terminated. Current Language",
        "// and the platform's language index count in this list.",
        "inline constexpr const CHAR8 *kBiosLanguageCodes[kLanguageCount + 1] = {",
    ]
    out += [f"    {c_string(language.bios_code)}," for language in by_record]
    out += [
        "    nullptr,",
        "};",
        "",
    ]
    return "\n".join(out)


def write_atomically(path, text):
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    temporary = path + ".tmp"
    with open(temporary, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    os.replace(temporary, path)


def remove_stale(paths):
    # A rejected input must not leave an earlier array behind for the build.
    for path in paths:
        try:
            os.remove(path)
        except FileNotFoundError:
            pass


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--languages", required=True, help="the language list")
    parser.add_argument("--languages-header", help="write the languages header, nothing else")
    parser.add_argument("--profile", choices=sorted(PROFILES))
    parser.add_argument("--input")
    parser.add_argument("--source", help="C++ file to write")
    parser.add_argument("--header", help="id header to write")
    args = parser.parse_args(argv)

    list_errors = Errors(args.languages)
    languages = load_languages(args.languages, list_errors)
    if args.languages_header:
        if list_errors.messages:
            remove_stale([args.languages_header])
            print("\n".join(list_errors.messages), file=sys.stderr)
            return 1
        write_atomically(args.languages_header,
                         render_languages_header(os.path.basename(args.languages), languages))
        return 0
    if not (args.profile and args.input and args.source and args.header):
        parser.error("--profile, --input, --source and --header are required without --languages-header")

    profile = PROFILES[args.profile]
    errors = Errors(args.input)
    errors.messages += list_errors.messages
    try:
        blocks = parse(args.input, errors)
    except OSError as e:
        errors.add(0, f"cannot read: {e.strerror}")
        blocks = []
    by_id = check(profile, languages, blocks, errors) if not errors.messages else {}
    if not errors.messages:
        total, packages = build_array(profile, languages, by_id, errors)
    if errors.messages:
        remove_stale([args.source, args.header])
        print("\n".join(errors.messages), file=sys.stderr)
        return 1

    input_name = os.path.basename(args.input)
    write_atomically(args.source, render_source(profile, input_name, total, packages))
    write_atomically(args.header, render_header(profile, input_name, by_id))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
