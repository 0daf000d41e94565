#!/usr/bin/env python3
"""The data contracts' tables for the docs, from tools/contracts.py (which
contracts_python holds equal to contracts/*.h): the PCD tokens, the maker
variables with their vendors and layouts, and the firmware identity block.

A document carries each table between two marker lines,

    <!-- contract-table: pcd-tokens -->
    ...
    <!-- /contract-table -->

(tables: pcd-tokens, variables, variable-layouts, identity-block).

    contract_tables.py --print TABLE
    contract_tables.py --check DOC...     exit 1 when a table differs
    contract_tables.py --update DOC...    rewrite the tables in place
"""

import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import contracts  # noqa: E402
import tool_help  # noqa: E402

BLOCK = re.compile(r"(<!-- contract-table: ([a-z-]+) -->\n)(.*?)(<!-- /contract-table -->)", re.S)
KINDS = {"bool": "Boolean", "uint16": "16-bit", "uint32": "32-bit", "pointer": "pointer"}


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    return "\n".join(lines + ["| " + " | ".join(str(cell) for cell in row) + " |" for row in rows]) + "\n"


def pcd_tokens():
    rows = []
    for name, token in contracts.PCD_TOKENS.items():
        interface = "EFI_PCD_PROTOCOL, token space %s" % token.space if token.space else "PCD_PROTOCOL"
        rows.append(("`%s`" % name, interface, "%d (0x%X)" % (token.token, token.token), KINDS[token.kind]))
    return table(("Token", "Interface", "Number", "Kind"), rows)


def variables():
    rows = []
    for variable in contracts.VARIABLES.values():
        size = "%d bytes" % variable.size if variable.size is not None else "any (UTF-16 text)" \
            if variable.name != contracts.PLATFORM_LANG.name else "any (ASCII code with terminator)"
        rows.append(("`%s`" % variable.name, variable.vendor, size))
    return table(("Variable", "Vendor GUID", "Record size"), rows)


def variable_layouts():
    rows = []
    for variable in contracts.VARIABLES.values():
        for field, (offset, size) in variable.fields.items():
            rows.append(("`%s`" % variable.name, "`%s`" % field, offset, size))
    return table(("Variable", "Field", "Offset", "Bytes"), rows)


def identity_block():
    rows = [("`%s`" % field, "0x%X" % offset, size) for field, (offset, size) in contracts.IDENTITY_FIELDS.items()]
    return ("At physical 0x%X; offsets from the block's start.\n\n" % contracts.IDENTITY_BLOCK_ADDRESS
            + table(("Field", "Offset", "Bytes"), rows))


TABLES = {"pcd-tokens": pcd_tokens, "variables": variables, "variable-layouts": variable_layouts,
          "identity-block": identity_block}


def render(text, where, tables=None):
    """The document with every marked table regenerated from `tables`
    (default: these; another document's tool passes its own, which may
    include these); a table name not in it is an error."""
    tables = TABLES if tables is None else tables

    def replace(match):
        name = match.group(2)
        if name not in tables:
            raise ValueError("%s: unknown contract table %r" % (where, name))
        return match.group(1) + tables[name]() + match.group(4)
    return BLOCK.sub(replace, text)


def main(argv):
    parser = tool_help.parser(__doc__, "tools/contract_tables.py --print pcd-tokens",
                              "tools/contract_tables.py --check docs/contracts.md")
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--print", choices=sorted(TABLES), dest="table")
    mode.add_argument("--check", nargs="+", metavar="DOC")
    mode.add_argument("--update", nargs="+", metavar="DOC")
    args = parser.parse_args(argv)
    if args.table:
        sys.stdout.write(TABLES[args.table]())
        return 0
    stale = []
    try:
        for path in args.check or args.update:
            with open(path, encoding="utf-8") as handle:
                text = handle.read()
            if not BLOCK.search(text):
                raise ValueError("%s holds no contract table" % path)
            fresh = render(text, path)
            if fresh != text:
                stale.append(path)
                if args.update:
                    with open(path, "w", encoding="utf-8") as handle:
                        handle.write(fresh)
    except (OSError, ValueError) as error:
        print("contract_tables: %s" % error, file=sys.stderr)
        return 2
    if args.check and stale:
        for path in stale:
            print("%s: a contract table differs from the headers; run tools/contract_tables.py --update %s"
                  % (path, path))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
