#!/usr/bin/env python3
"""The data tables of docs/builtin-image.md, made from the definitions the
tools use (tools/platform_data.py, platform/qemu/FirmwareVolume.txt), so that
the guide cannot drift from them. Each table stands between
"<!-- contract-table: NAME -->" and "<!-- /contract-table -->" lines, as the
tables of tools/contract_tables.py do, whose renderer does the work.

Example:
  tools/guide_tables.py --check docs/builtin-image.md    # exit 1 if a table differs
  tools/guide_tables.py --write docs/builtin-image.md    # rewrite the tables
"""

import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import tool_help  # noqa: E402
import contract_tables  # noqa: E402
import make_ffs  # noqa: E402
import platform_data as data  # noqa: E402

KIND_TEXT = {"ascii": "ASCII, NUL-terminated", "u16": "UINT16", "u32": "UINT32", "utf16": "UTF-16",
             "uuid": "16 raw bytes"}


def field_rows(fields, width_in_chars=False):
    rows = []
    for field in fields:
        size = "%d bytes" % field.size
        if field.kind == "utf16":
            size = "%d characters (%d bytes)" % (field.size // 2, field.size)
        rows.append("| `%s` | 0x%03X | %s | %s | %s |" % (field.name, field.offset, KIND_TEXT[field.kind], size,
                                                       field.meaning))
    return rows


def identity():
    return ["Block at physical 0x%08X, %d bytes (0x%X) read; offsets from its start:"
            % (data.IDENTITY_ADDRESS, data.IDENTITY_SIZE, data.IDENTITY_SIZE), "",
            "| Field | Offset | Type | Size | Use |", "|---|---|---|---|---|"] + field_rows(data.IDENTITY_FIELDS)


def variables():
    rows = ["| Variable | Vendor GUID | Attributes | Contents |", "|---|---|---|---|"]
    for v in data.VARIABLES:
        rows.append("| `%s` | %s | 0x%X | %s |" % (v.name, v.vendor, v.attributes, v.layout))
    return rows


def mud():
    return ["`Brell_MUD`, %d bytes:" % data.MUD_SIZE, "", "| Field | Offset | Type | Size | Use |",
            "|---|---|---|---|---|"] + field_rows(data.MUD_FIELDS) + [
            "", "`Brell_TAGS`, %d bytes:" % data.TAGS_SIZE, "", "| Field | Offset | Type | Size | Use |",
            "|---|---|---|---|---|"] + field_rows(data.TAGS_FIELDS)


def pcds():
    kinds = {"uint16": "UINT16", "uint32": "UINT32", "bool": "Boolean", "pointer": "pointer"}
    rows = ["| Token | Name | Kind | Set by | Meaning |", "|---|---|---|---|---|"]
    for token in data.PCDS:
        number = "%d" % token.number if token.space is None else "0x%X, space %s" % (token.number, token.space)
        setter = "the description (`[pcd]`)" if token.set_by == "platform" else token.set_by
        rows.append("| %s | `%s` | %s | %s | %s |" % (number, token.name, kinds[token.kind], setter, token.meaning))
    return rows


def ffs_files():
    names = make_ffs.layout_comments()
    rows = ["| File | File GUID | Type | Dependencies (all must be installed) |", "|---|---|---|---|"]
    for name, guid, kind, depex in make_ffs.load_layout():
        needs = ", ".join("%s %s" % (names.get(g.upper(), "?"), g) for g in depex) or "none (application)"
        rows.append("| `%s.ffs` | %s | %s | %s |" % (name, guid, kind, needs))
    return rows


TABLES = {name: (lambda make=make: table_text(make())) for name, make in (
    ("guide-identity", identity), ("guide-variables", variables), ("guide-mud", mud), ("guide-pcds", pcds),
    ("guide-ffs", ffs_files))}


def render(text, where="the guide"):
    """The text with every table block made anew; unknown names are errors."""
    return contract_tables.render(text, where, TABLES)


def table_text(lines):
    return "\n".join(lines) + "\n"


def main(argv):
    parser = tool_help.parser(__doc__, 'tools/guide_tables.py --check docs/builtin-image.md', 'tools/guide_tables.py --write docs/builtin-image.md')
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--check", metavar="GUIDE")
    mode.add_argument("--write", metavar="GUIDE")
    args = parser.parse_args(argv)
    path = args.check or args.write
    with open(path) as handle:
        text = handle.read()
    found = {m.group(2) for m in contract_tables.BLOCK.finditer(text)}
    missing = sorted(set(TABLES) - found)
    if missing:
        print("guide_tables: %s has no table block %s" % (path, ", ".join(missing)), file=sys.stderr)
        return 1
    try:
        made = render(text, path)
    except ValueError as error:
        print("guide_tables: %s" % error, file=sys.stderr)
        return 1
    if args.write:
        with open(path, "w") as handle:
            handle.write(made)
        return 0
    if made != text:
        print("guide_tables: the tables of %s differ from the definitions; run tools/guide_tables.py --write %s"
              % (path, path), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
