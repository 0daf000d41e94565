#!/usr/bin/env python3
"""Writes the FFS files of a build's images, as a vendor ships them.

One file per image of platform/qemu/FirmwareVolume.txt (the layout: file
GUID, file type, DXE dependency expression) whose .efi is in the images
folder: <name>.ffs, a DXE driver file (dependency section, PE32 section,
user-interface name) or an application file (PE32 and name). The build runs
this into build/firmware/ffs/; tools/make_image.py --ffs and
tools/make_platform.py take the files from there.

Example:
  tools/make_ffs.py --images-dir build/firmware/images -o build/firmware/ffs
  tools/make_ffs.py --list          # every file GUID and dependency GUID
"""

import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import tool_help  # noqa: E402
import make_fv  # noqa: E402

ROOT = os.path.dirname(HERE)
DEFAULT_LAYOUT = os.path.join(ROOT, "platform", "qemu", "FirmwareVolume.txt")


class LayoutError(Exception):
    """A layout line that is not name, GUID, type and dependencies."""


def load_layout(path=DEFAULT_LAYOUT):
    """[(image name, file GUID, file type, [dependency GUIDs])] in file order."""
    files = []
    with open(path) as handle:
        for number, raw in enumerate(handle, 1):
            line = raw.split("#", 1)[0].split()
            if not line:
                continue
            if len(line) != 4:
                raise LayoutError("%s:%d: expected name, GUID, type and dependencies" % (path, number))
            name, guid, kind, depex = line
            if kind not in make_fv.FILE_TYPES:
                raise LayoutError("%s:%d: %s has unknown file type %s" % (path, number, name, kind))
            files.append((name, guid, kind, [] if depex == "-" else depex.split("+")))
    return files


def layout_comments(path=DEFAULT_LAYOUT):
    """{dependency GUID: protocol name} from the layout's comment table."""
    names = {}
    with open(path) as handle:
        for raw in handle:
            if not raw.startswith("#"):
                continue
            words = raw[1:].split()
            for index, word in enumerate(words):
                if len(word) == 36 and word.count("-") == 4 and index > 0:
                    names[word.upper()] = " ".join(words[:index])
    return names


def ffs_for(kind, guid, image, depex, name):
    return make_fv.image_file(kind, guid, image, depex, ui=name)


def write_files(images_dir, output_dir, layout=None):
    """Writes <name>.ffs for every layout image found; returns the names."""
    os.makedirs(output_dir, exist_ok=True)
    written = []
    for name, guid, kind, depex in layout or load_layout():
        path = os.path.join(images_dir, name + ".efi")
        if not os.path.isfile(path):
            continue
        with open(path, "rb") as handle:
            data = ffs_for(kind, guid, handle.read(), depex, name)
        target = os.path.join(output_dir, name + ".ffs")
        with open(target + ".tmp", "wb") as handle:
            handle.write(data)
        os.replace(target + ".tmp", target)
        written.append(name)
    return written


def main(argv):
    parser = tool_help.parser(__doc__, 'tools/make_ffs.py --images-dir build/firmware/images -o build/firmware/ffs', 'tools/make_ffs.py --list')
    parser.add_argument("--images-dir", help="folder of the .efi images (build/firmware/images)")
    parser.add_argument("-o", "--output", help="folder for the .ffs files")
    parser.add_argument("--layout", default=DEFAULT_LAYOUT, help="the volume layout (FirmwareVolume.txt)")
    parser.add_argument("--list", action="store_true", help="print every file GUID and dependency GUID")
    args = parser.parse_args(argv)
    try:
        layout = load_layout(args.layout)
        if args.list:
            names = layout_comments(args.layout)
            for name, guid, kind, depex in layout:
                print("%s %s %s" % (name, guid, kind))
                for dependency in depex:
                    print("    needs %s %s" % (dependency, names.get(dependency.upper(), "")))
            return 0
        if not args.images_dir or not args.output:
            parser.error("--images-dir and -o are needed (or --list)")
        written = write_files(args.images_dir, args.output, layout)
    except (LayoutError, OSError, ValueError) as error:
        print("make_ffs: %s" % error, file=sys.stderr)
        return 1
    if not written:
        print("make_ffs: no image of the layout in %s" % args.images_dir, file=sys.stderr)
        return 1
    print("make_ffs: %s: %s" % (args.output, ", ".join(name + ".ffs" for name in written)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
