#!/usr/bin/env python3
"""Flash footprint of the drivers' images, beside OVMF's own DXE drivers.

For each driver image of a firmware build (images/manifest.json):
  * raw size, and per section its size in memory and in the file;
  * LZMA size: the image compressed as a firmware volume stores a DXE driver
    (LZMA, 13-byte header, dictionary 4 MiB), so figures compare with what
    flash really holds;
  * the 15 largest functions, from the lld-link map file beside the image (a
    function's size is the distance to the next symbol of .text, alignment
    padding included; with link-time optimisation everything inlined into a
    function counts as its own);
  * for PasswordPromptDxe, the LZMA size of its mandatory data (the two
    pictures and the string packages) against that of the whole image.
Beside them, from Debian's OVMF.fd unpacked with UEFIExtract (uefitool-cli):
OVMF's SmbiosPlatformDxe and the median of OVMF's DXE drivers (PE32 section,
raw and LZMA).

Usage: size_report.py --firmware-dir BUILD/firmware [--ovmf OVMF.fd]
                      [--images NAME...] [--functions N]
Exit status 0 with every figure printed; 1 when an image, its map file or
the OVMF figures cannot be had (the reason is printed).
"""

import argparse
import json
import lzma
import os
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tool_help  # noqa: E402

DEFAULT_OVMF = "/usr/share/ovmf/OVMF.fd"
DEFAULT_IMAGES = ["SmbiosMiscDxe", "PasswordPromptDxe"]
# What firmware volume tools store in a compressed section: LZMA1 in the
# "alone" container (properties, dictionary size, unpacked size: 13 bytes).
LZMA_FILTERS = [{"id": lzma.FILTER_LZMA1, "preset": 9 | lzma.PRESET_EXTREME, "dict_size": 1 << 22}]
# The mandatory data of PasswordPromptDxe: symbols in its map file.
MANDATORY_DATA = ["UsersImage", "FingerprintImage", "DriverStrings"]


class ReportError(Exception):
    """A figure cannot be had."""


def lzma_size(data):
    return len(lzma.compress(data, format=lzma.FORMAT_ALONE, filters=LZMA_FILTERS))


# --- PE images --------------------------------------------------------------

def pe_sections(data):
    """[(name, rva, virtual size, raw offset, raw size)] of a PE image."""
    if data[:2] != b"MZ":
        raise ReportError("not a PE image")
    (pe,) = struct.unpack_from("<I", data, 0x3C)
    if data[pe:pe + 4] != b"PE\0\0":
        raise ReportError("no PE signature")
    count, optional_size = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
    table = pe + 24 + optional_size
    sections = []
    for index in range(count):
        entry = table + 40 * index
        name = data[entry:entry + 8].rstrip(b"\0").decode("ascii", "replace")
        virtual_size, rva, raw_size, raw_offset = struct.unpack_from("<IIII", data, entry + 8)
        sections.append((name, rva, virtual_size, raw_offset, raw_size))
    return sections


def read_rva(data, sections, rva, size):
    for _, start, virtual_size, raw_offset, raw_size in sections:
        if start <= rva and rva + size <= start + min(virtual_size, raw_size):
            return data[raw_offset + rva - start:raw_offset + rva - start + size]
    raise ReportError("RVA 0x%X (+%d) is not in the file" % (rva, size))


# --- lld-link map files -------------------------------------------------------

MAP_SECTION = re.compile(r"^\s*([0-9a-fA-F]{4}):([0-9a-fA-F]{8}) ([0-9a-fA-F]{8})H\s+(\S+)")
MAP_SYMBOL = re.compile(r"^\s*([0-9a-fA-F]{4}):([0-9a-fA-F]{8})\s+(\S+)\s+([0-9a-fA-F]{16})\s+")


def read_map(path):
    """(sections {index: (name, length)}, symbols [(section, offset, name, va)])."""
    sections, symbols = {}, []
    try:
        with open(path) as handle:
            lines = handle.read().splitlines()
    except OSError as error:
        raise ReportError("%s: %s (the firmware flavour writes it beside the image)" % (path, error.strerror))
    for line in lines:
        match = MAP_SECTION.match(line)
        if match:
            index, offset, length = int(match.group(1), 16), int(match.group(2), 16), int(match.group(3), 16)
            name, known = match.group(4), sections.get(int(match.group(1), 16))
            # Sub-sections (.bss in .data) extend the section they live in.
            if known is None:
                sections[index] = (name, offset + length)
            else:
                sections[index] = (known[0], max(known[1], offset + length))
            continue
        match = MAP_SYMBOL.match(line)
        if match:
            symbols.append((int(match.group(1), 16), int(match.group(2), 16), match.group(3),
                            int(match.group(4), 16)))
    return sections, symbols


def demangle(names):
    """Readable names where llvm-undname knows the mangling; else as they are."""
    tool = shutil.which("llvm-undname") or next(
        (shutil.which("llvm-undname-%d" % v) for v in range(20, 12, -1) if shutil.which("llvm-undname-%d" % v)), None)
    if tool is None or not names:
        return list(names)
    result = subprocess.run([tool], input="\n".join(names) + "\n", capture_output=True, text=True)
    # llvm-undname echoes each input line, then its demangled form when it has
    # one; a blank line ends each entry.
    readable = {}
    for entry in result.stdout.split("\n\n"):
        lines = entry.strip("\n").splitlines()
        if len(lines) >= 2:
            readable[lines[0]] = lines[1]
    # The name alone: return type, calling convention and parameters dropped.
    short = []
    for name in names:
        match = re.search(r"__cdecl (.+?)\(", readable.get(name, ""))
        short.append(match.group(1) if match else readable.get(name, name))
    return short


def largest_functions(map_path, count):
    """[(size, name)] of the largest .text symbols, aliases folded into one."""
    sections, symbols = read_map(map_path)
    text = next((index for index, (name, _) in sections.items() if name == ".text"), None)
    if text is None:
        raise ReportError("%s: no .text section" % map_path)
    starts = {}
    for section, offset, name, _ in symbols:
        if section == text:
            starts.setdefault(offset, name)
    ordered = sorted(starts)
    sizes = [((ordered[i + 1] if i + 1 < len(ordered) else sections[text][1]) - start, starts[start])
             for i, start in enumerate(ordered)]
    sizes.sort(key=lambda entry: -entry[0])
    top = sizes[:count]
    return list(zip([size for size, _ in top], demangle([name for _, name in top])))


def symbol_rva(symbols, name):
    for _, _, symbol, va in symbols:
        if symbol == name:
            return va
    raise ReportError("symbol %s not in the map file" % name)


def mandatory_data(data, sections, map_path, image_base):
    """The bytes of the pictures and string packages, found through the map."""
    _, symbols = read_map(map_path)
    blobs = []
    for name in MANDATORY_DATA:
        rva = symbol_rva(symbols, name) - image_base
        if name == "DriverStrings":
            # A 32-bit total length counting itself, then the packages.
            (size,) = struct.unpack("<I", read_rva(data, sections, rva, 4))
        else:
            # A BMP file: its size is in its header.
            header = read_rva(data, sections, rva, 6)
            if header[:2] != b"BM":
                raise ReportError("%s is not a BMP file" % name)
            (size,) = struct.unpack_from("<I", header, 2)
        blobs.append((name, read_rva(data, sections, rva, size)))
    return blobs


def image_base(data):
    (pe,) = struct.unpack_from("<I", data, 0x3C)
    (base,) = struct.unpack_from("<Q", data, pe + 24 + 24)
    return base


# --- OVMF ---------------------------------------------------------------------

def ovmf_dxe_drivers(ovmf):
    """{name: PE32 section bytes} of every DXE driver in OVMF.fd."""
    tool = shutil.which("UEFIExtract")
    if tool is None:
        raise ReportError("UEFIExtract not found (apt-get install uefitool-cli)")
    work = tempfile.mkdtemp(prefix="ovmf-extract-")
    try:
        copy = os.path.join(work, "OVMF.fd")
        try:
            shutil.copyfile(ovmf, copy)
        except OSError as error:
            raise ReportError("%s: %s (apt-get install ovmf)" % (ovmf, error.strerror))
        subprocess.run([tool, copy, "all"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        drivers = {}
        for directory, subdirectories, files in os.walk(copy + ".dump"):
            if "info.txt" not in files:
                continue
            with open(os.path.join(directory, "info.txt"), errors="replace") as handle:
                info = handle.read()
            if "Subtype: DXE driver" not in info:
                continue
            guid = re.search(r"File GUID: (\S+)", info)
            name = re.search(r"^Text: (.+)$", info, re.M)
            pe32 = [d for d in subdirectories if d.endswith("PE32 image section")]
            if not pe32 or guid is None:
                continue
            with open(os.path.join(directory, pe32[0], "body.bin"), "rb") as handle:
                body = handle.read()
            # The same file can sit in more than one volume: one entry per GUID.
            drivers.setdefault(guid.group(1), (name.group(1).strip() if name else guid.group(1), body))
        if not drivers:
            raise ReportError("%s: UEFIExtract found no DXE driver" % ovmf)
        return {name: body for name, body in drivers.values()}
    finally:
        shutil.rmtree(work, ignore_errors=True)


# --- report -------------------------------------------------------------------

def report_image(name, path, functions):
    try:
        with open(path, "rb") as handle:
            data = handle.read()
    except OSError as error:
        raise ReportError("%s: %s" % (path, error.strerror))
    sections = pe_sections(data)
    compressed = lzma_size(data)
    print("%s  (%s)" % (name, path))
    print("  raw %d bytes, LZMA %d bytes" % (len(data), compressed))
    print("  %-8s %10s %10s" % ("section", "in memory", "in file"))
    for section, _, virtual_size, _, raw_size in sections:
        print("  %-8s %10d %10d" % (section, virtual_size, raw_size))
    map_path = os.path.splitext(path)[0] + ".map"
    print("  %d largest functions (bytes):" % functions)
    for size, function in largest_functions(map_path, functions):
        print("  %8d  %s" % (size, function))
    if name == "PasswordPromptDxe":
        blobs = mandatory_data(data, sections, map_path, image_base(data))
        joined = b"".join(blob for _, blob in blobs)
        parts = ", ".join("%s %d" % (blob_name, len(blob)) for blob_name, blob in blobs)
        mandatory = lzma_size(joined)
        print("  mandatory data: %d bytes raw (%s), LZMA %d bytes = %.0f%% of the image's LZMA %d"
              % (len(joined), parts, mandatory, 100.0 * mandatory / compressed, compressed))
    print()
    return len(data), compressed


def main(argv):
    parser = tool_help.parser(__doc__, 'tools/size_report.py --firmware-dir build/firmware')
    parser.add_argument("--firmware-dir", required=True, help="the firmware flavour's build directory")
    parser.add_argument("--ovmf", default=DEFAULT_OVMF, help="OVMF image to compare with (default %(default)s)")
    parser.add_argument("--images", nargs="+", default=DEFAULT_IMAGES, help="images to report")
    parser.add_argument("--functions", type=int, default=15, help="largest functions listed per image")
    args = parser.parse_args(argv)
    manifest_path = os.path.join(args.firmware_dir, "images", "manifest.json")
    try:
        with open(manifest_path) as handle:
            manifest = json.load(handle)["images"]
        ours = {}
        for name in args.images:
            if name not in manifest:
                raise ReportError("%s: not part of the build (%s)" % (name, manifest_path))
            ours[name] = report_image(name, manifest[name]["path"], args.functions)

        drivers = ovmf_dxe_drivers(args.ovmf)
        raw = {name: len(body) for name, body in drivers.items()}
        packed = {name: lzma_size(body) for name, body in drivers.items()}
        print("OVMF (%s, %d DXE drivers; PE32 sections)" % (args.ovmf, len(drivers)))
        rows = []
        if "SmbiosPlatformDxe" in drivers:
            rows.append(("SmbiosPlatformDxe", raw["SmbiosPlatformDxe"], packed["SmbiosPlatformDxe"]))
        rows.append(("median DXE driver", statistics.median(raw.values()), statistics.median(packed.values())))
        for label, size, compressed in rows:
            print("  %-20s raw %8.0f  LZMA %8.0f" % (label, size, compressed))
        print()
        print("%-20s %8s %8s %12s %12s" % ("ours vs OVMF", "raw", "LZMA", "x Smbios", "x median"))
        smbios = rows[0] if rows[0][0] == "SmbiosPlatformDxe" else None
        median = rows[-1]
        for name, (size, compressed) in ours.items():
            against_smbios = "%.2f/%.2f" % (size / smbios[1], compressed / smbios[2]) if smbios else "-"
            print("%-20s %8d %8d %12s %12s" % (name, size, compressed, against_smbios,
                                                "%.2f/%.2f" % (size / median[1], compressed / median[2])))
        print("(x: raw/LZMA ratio)")
    except (ReportError, OSError, ValueError, KeyError) as error:
        print("size report: %s" % error)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
