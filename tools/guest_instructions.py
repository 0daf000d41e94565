#!/usr/bin/env python3
"""Guest instructions each firmware image executes while OVMF boots.

Boots OVMF under QEMU (TCG, -icount, so virtual time follows the instruction
count) with the instruction-counting plugin of bench/guest_insns, which
counts the instructions executed per 4 KiB page of guest code. The first
boot option is platform/qemu/imagemap: it reports where every loaded image
sits, marks the end of the counted window and powers off. So the window is
the whole boot from reset to the first boot option, and each image's figure
is what ran inside its own address range (its own code, not the services it
calls).

Two boots:
- "built in": our drivers and the reference platform in OVMF's DXE volume
  (tools/make_image.py, as the main command boots), no password stored;
- "Debian's OVMF": /usr/share/ovmf/OVMF.fd as Debian ships it.

Usage: guest_instructions.py [--firmware-dir BUILD/firmware] [--plugin SO]
                             [--shift N] [--top N] [--only builtin|ovmf]
Exit status 0 with the figures printed; 1 when a boot or a count failed.
"""

import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "platform", "qemu"))
sys.path.insert(0, os.path.join(ROOT, "tools"))

import make_flash  # noqa: E402
import make_image  # noqa: E402
import tool_help  # noqa: E402

OUR_DRIVERS = ("SmbiosMiscDxe", "PasswordPromptDxe", "ReferencePlatformDxe")
IMAGE_MAP = "ImageMap"
PAGE = 4096
IMAGE_LINE = re.compile(r"RESULT image file=(\S+) base=0x([0-9A-F]+) size=0x([0-9A-F]+)")


class CountError(Exception):
    pass


def read_counts(path):
    """({page number: instructions}, how the window ended)."""
    try:
        with open(path) as handle:
            lines = handle.read().splitlines()
    except OSError:
        raise CountError("the plugin wrote no counts (%s)" % path)
    if not lines or not lines[0].startswith("window "):
        raise CountError("%s: not a counts file" % path)
    counts = {}
    for line in lines[1:]:
        page, count = line.split()
        counts[int(page, 16)] = int(count)
    return counts, lines[0].split()[1]


def parse_images(console):
    """[(file GUID or None, base, size)] as the image map reported them."""
    images = []
    for match in IMAGE_LINE.finditer(console):
        guid = None if match.group(1) == "none" else match.group(1).upper()
        images.append((guid, int(match.group(2), 16), int(match.group(3), 16)))
    return images


def attribute(counts, images, names):
    """({image name: instructions}, instructions outside every image). An
    image's range is whole pages: images are loaded page-aligned."""
    per_image, claimed = {}, set()
    for guid, base, size in images:
        name = names.get(guid, guid or IMAGE_MAP)
        first, last = base // PAGE, (base + size + PAGE - 1) // PAGE
        pages = [page for page in range(first, last) if page not in claimed]
        claimed.update(pages)
        per_image[name] = per_image.get(name, 0) + sum(counts.get(page, 0) for page in pages)
    outside = sum(count for page, count in counts.items() if page not in claimed)
    return per_image, outside


def volume_names(image):
    """{file GUID: UI name} of the DXE volume of an OVMF image."""
    names = {}
    for _, item in make_image.CompactFile(image).dxe_volume().files():
        guid = str(item.name).upper()
        try:
            names[guid] = item.ui_name() or guid
        except make_image.ImageError:
            pass  # a pad file (the padded-out SmbiosPlatformDxe) has no sections
    return names


def boot(qemu, plugin, firmware, image_map, shift, timeout, work):
    """One counted boot; returns (counts per page, the images reported)."""
    fat = os.path.join(work, "fat")
    os.makedirs(os.path.join(fat, "EFI", "BOOT"), exist_ok=True)
    shutil.copyfile(image_map, os.path.join(fat, "EFI", "BOOT", "BOOTX64.EFI"))
    flash = os.path.join(work, "flash.img")
    # An empty scenario: the reference platform finds no password to ask for.
    make_flash.write_flash(flash, make_flash.build_region(b"\n"), firmware)
    out = os.path.join(work, "counts.txt")
    command = [
        qemu, "-nodefaults", "-machine", "q35,smbios-entry-point-type=64", "-accel", "tcg", "-cpu", "max",
        "-icount", "shift=%d,sleep=off" % shift, "-plugin", "%s,out=%s" % (plugin, out),
        "-m", "256", "-display", "none", "-vga", "std", "-net", "none", "-no-reboot", "-serial", "stdio",
        "-drive", "if=pflash,format=raw,file=%s" % flash, "-drive", "format=raw,file=fat:rw:%s" % fat,
    ]
    try:
        result = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        raise CountError("the boot did not power off within %.0f s" % timeout)
    console = result.stdout.decode("latin-1")
    if result.returncode != 0:
        raise CountError("QEMU exited with %d: %s" % (result.returncode, result.stderr.decode("latin-1")[-400:]))
    counts, window = read_counts(out)
    images = parse_images(console)
    if window != "marker" or not images:
        raise CountError("the image map did not run (window ended at %s); console ends: %s" % (window, console[-400:]))
    return counts, images


def report(title, counts, images, names, top, ours):
    per_image, outside = attribute(counts, images, names)
    total = sum(counts.values())
    print("%s: %s guest instructions from reset to the first boot option" % (title, format(total, ",")))
    for name in ours:
        if name in per_image:
            print("  %-28s %15s" % (name, format(per_image[name], ",")))
    platform = {name: count for name, count in per_image.items() if name not in ours and name != IMAGE_MAP}
    ranked = sorted(platform.items(), key=lambda item: -item[1])
    print("  OVMF's %d loaded images: median %s, largest:" % (len(platform), format(int(statistics.median(platform.values())), ",")))
    for name, count in ranked[:top]:
        print("  %-28s %15s" % (name, format(count, ",")))
    print("  %-28s %15s" % ("outside loaded images", format(outside, ",")))
    print("  (SEC, PEI, images unloaded before the map; the image map itself: %s)"
          % format(per_image.get(IMAGE_MAP, 0), ","))
    return per_image


def main(argv):
    parser = tool_help.parser(__doc__, "tools/guest_instructions.py --firmware-dir build/firmware --top 10")
    parser.add_argument("--firmware-dir", default=os.path.join(ROOT, "build", "firmware"))
    parser.add_argument("--plugin", default=os.path.join(ROOT, "build", "bench", "guest_insns", "libguest_insns.so"))
    parser.add_argument("--ovmf", default=make_flash.DEFAULT_OVMF)
    parser.add_argument("--shift", type=int, default=5, help="-icount shift: 2^N ns of virtual time per instruction")
    parser.add_argument("--top", type=int, default=8, help="OVMF images listed by name")
    parser.add_argument("--only", choices=("builtin", "ovmf"))
    parser.add_argument("--timeout", type=float, default=300)
    args = parser.parse_args(argv)

    import run_scenario
    qemu = shutil.which("qemu-system-x86_64")
    try:
        if qemu is None:
            raise CountError("qemu-system-x86_64 not found (apt-get install qemu-system-x86)")
        if not os.path.isfile(args.plugin):
            raise CountError("plugin %s not built (cmake --build build --target guest_insns)" % args.plugin)
        manifest = run_scenario.load_manifest(args.firmware_dir)
        image_map = run_scenario.image_path(manifest, IMAGE_MAP)
        with open(args.ovmf, "rb") as handle:
            stock = handle.read()
        work = tempfile.mkdtemp(prefix="guest-insns-")
        try:
            if args.only in (None, "builtin"):
                cache = os.path.join(args.firmware_dir, "builtin-images")
                firmware, _ = run_scenario.builtin_image(manifest, cache, args.ovmf)
                with open(firmware, "rb") as handle:
                    names = volume_names(handle.read())
                counts, images = boot(qemu, args.plugin, firmware, image_map, args.shift, args.timeout,
                                      os.path.join(work, "builtin"))
                report("Built in (our drivers and the reference platform)", counts, images, names, args.top,
                       OUR_DRIVERS)
            if args.only in (None, "ovmf"):
                counts, images = boot(qemu, args.plugin, args.ovmf, image_map, args.shift, args.timeout,
                                      os.path.join(work, "ovmf"))
                report("Debian's OVMF", counts, images, volume_names(stock), args.top, ())
        finally:
            shutil.rmtree(work, ignore_errors=True)
    except (CountError, run_scenario.SetupError, make_flash.FlashError, make_image.ImageError, OSError) as error:
        print("guest instructions: %s" % error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
