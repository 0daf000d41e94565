#!/usr/bin/env python3
"""Turn a committed picture file into a C++ source defining it as constant data.

    embed_picture.py NAME INPUT.bmp OUTPUT.cpp

defines  extern "C" const UINT8 NAME[]  (the file's bytes, 4-byte aligned) and
extern "C" const UINT32 NAMESize  (its length). The output is rewritten only
when its text changes, so an unchanged picture does not trigger a rebuild.
"""

import os
import sys


def main():
    name, source, output = sys.argv[1:4]
    with open(source, "rb") as picture:
        data = picture.read()
    lines = [
        f"// {name}: generated from {os.path.basename(source)} by embed_picture.py; do not edit.",
        '#include "uefi/UefiBase.h"',
        "",
        f'extern "C" alignas(4) const UINT8 {name}[{len(data)}] = {{',
    ]
    for start in range(0, len(data), 16):
        lines.append("  " + ", ".join(f"0x{byte:02X}" for byte in data[start:start + 16]) + ",")
    lines += ["};", "", f'extern "C" const UINT32 {name}Size = {len(data)};', ""]
    text = "\n".join(lines)

    try:
        with open(output, "r", encoding="ascii") as existing:
            if existing.read() == text:
                return 0
    except OSError:
        pass
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    with open(output, "w", encoding="ascii", newline="\n") as out:
        out.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
