"""Debian's signed boot chain on a FAT drive, for the Secure Boot image: shim
(shim-signed) as the removable-media loader \\EFI\\BOOT\\BOOTX64.EFI, grub
(grub-efi-amd64-signed) beside it, a grub.cfg that boots Debian's signed
kernel with an initramfs of busybox-static whose init is given.

Files returned are {path in the FAT drive: bytes}, as run_scenario.Runner.run
and the demo take them.
"""

import glob
import gzip
import os

SHIM = "/usr/lib/shim/shimx64.efi.signed"
GRUB = "/usr/lib/grub/x86_64-efi-signed/grubx64.efi.signed"
BUSYBOX = "/bin/busybox"

GRUB_CFG = """set timeout=0
menuentry "Debian" {
  linux /vmlinuz console=ttyS0 quiet panic=-1
  initrd /initrd.img
}
"""


def kernel_path():
    """Debian's signed kernel (the cloud flavour where installed)."""
    found = sorted(glob.glob("/boot/vmlinuz-*-cloud-amd64")) or sorted(glob.glob("/boot/vmlinuz-*"))
    return found[-1] if found else None


def missing():
    """What of the chain this machine lacks, as package names."""
    lacking = []
    for path, package in ((SHIM, "shim-signed"), (GRUB, "grub-efi-amd64-signed"), (BUSYBOX, "busybox-static")):
        if not os.path.exists(path):
            lacking.append(package)
    if kernel_path() is None:
        lacking.append("linux-image-cloud-amd64")
    return lacking


def cpio_newc(entries):
    """An uncompressed newc archive: entries (name, mode, data, rdev major, minor)."""
    out = bytearray()
    for number, (name, mode, data, major, minor) in enumerate(entries + [("TRAILER!!!", 0, b"", 0, 0)], 1):
        encoded = name.encode() + b"\0"
        fields = (number, mode, 0, 0, 1, 0, len(data), 0, 0, major, minor, len(encoded), 0)
        out += b"070701" + b"".join(b"%08X" % f for f in fields) + encoded
        out += b"\0" * (-len(out) % 4) + data
        out += b"\0" * (-len(out) % 4)
    return bytes(out)


def read(path):
    with open(path, "rb") as handle:
        return handle.read()


def efivarfs_module():
    """The kernel's efivarfs module, or None (Debian's cloud kernel has it as
    a module; the initramfs then carries it as /efivarfs.ko)."""
    release = os.path.basename(kernel_path())[len("vmlinuz-"):]
    path = "/lib/modules/%s/kernel/fs/efivarfs/efivarfs.ko" % release
    return read(path) if os.path.exists(path) else None


def initramfs(init):
    """A gzip'ed initramfs: busybox, /init (the script `init`), the efivarfs
    module when the kernel has it as one."""
    directory, regular, device = 0o040755, 0o100755, 0o020600
    entries = [("bin", directory, b"", 0, 0), ("dev", directory, b"", 0, 0), ("proc", directory, b"", 0, 0),
               ("sys", directory, b"", 0, 0), ("dev/console", device, b"", 5, 1),
               ("bin/busybox", regular, read(BUSYBOX), 0, 0), ("init", regular, init.encode(), 0, 0)]
    module = efivarfs_module()
    if module is not None:
        entries.append(("efivarfs.ko", 0o100644, module, 0, 0))
    return gzip.compress(cpio_newc(entries), 6)


def disk_files(init, loader=None):
    """The FAT drive: the chain with `loader` (default shim) as BOOTX64.EFI."""
    return {
        "EFI/BOOT/BOOTX64.EFI": loader if loader is not None else read(SHIM),
        "EFI/BOOT/grubx64.efi": read(GRUB),
        "EFI/BOOT/grub.cfg": GRUB_CFG.encode(),
        "EFI/debian/grub.cfg": GRUB_CFG.encode(),
        "vmlinuz": read(kernel_path()),
        "initrd.img": initramfs(init),
    }
