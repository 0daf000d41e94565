#!/usr/bin/env python3
"""The demo: the machine of the integration guide's example description
(platform/examples/demo.toml, built by tools/make_platform.py: OVMF with both
drivers and the reference platform in its own DXE volume, the maker
variables and the hashed power-on password in its variable store), booted
under QEMU as a machine would boot. The power-on prompt comes before anything boots; the demo password it
asks for is printed first. After it the boot manager finds no disk to boot
and starts the UEFI Shell, where `smbiosview -t 1` (or -t 0, 2, 3, 11, 13)
shows the records SmbiosMiscDxe made and `reset -s` powers off.

The image is the product's: the reference platform without its test
instrumentation, so the console shows what the firmware and the screens
print and no report line. --mode terminal: the serial console is this
terminal (Ctrl-A X leaves QEMU at any time).
--mode window opens QEMU's window instead: the same screens on the graphics
console, typed in the window. --mode script (CI) types the keys itself: the
password, then `smbiosview -t 1`, `smbiosview -t 0` and `reset -s` in the
Shell, prints what the screen showed and exits 0 when every step was seen.
tools/run-demo.sh chooses the mode and says why.

--secure-boot boots the Secure Boot image instead (Debian's split firmware
with Microsoft's keys, q35 with SMM and secure flash). That firmware does
not start its built-in Shell, so after the prompt it boots Debian's signed
chain from the FAT drive (shim, grub, the signed kernel) into a busybox
shell, which shows that Secure Boot is on; `poweroff -f` ends it.
"""

import argparse
import os
import select
import shutil
import subprocess
import sys
import tempfile
import tomllib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools"))
import make_flash  # noqa: E402
import make_platform  # noqa: E402
import run_scenario  # noqa: E402
import signed_chain  # noqa: E402
import tool_help  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(HERE))
# The demo machine is the example of the integration guide.
DESCRIPTION = os.path.join(ROOT, "platform", "examples", "demo.toml")


def demo_password():
    """The power-on password of the example description (the demo tells it)."""
    with open(DESCRIPTION, "rb") as handle:
        users = tomllib.load(handle).get("users", [])
    return next(user["password"] for user in users if user.get("record") == "poweron")


DEMO_PASSWORD = demo_password()

SCRIPT = """
image builtin product
boot timeout=240
type "%s\\r" after "Password: "
type "\\r" after "Press ESC in"
type "smbiosview -t 1\\r" after "Shell> "
type "smbiosview -t 0\\r" after "Shell> "
type "reset -s\\r" after "Shell> "
expect-screen "== POST Power-On Password =="
expect-screen "UEFI Interactive Shell"
expect-screen "Structure Type: System Information"
expect-screen "Structure Type: BIOS Information"
expect-screen "Shell> reset -s"
""" % DEMO_PASSWORD


SECURE_BOOT_INIT = """#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
[ -f /efivarfs.ko ] && insmod /efivarfs.ko
mount -t efivarfs efivarfs /sys/firmware/efi/efivars 2>/dev/null
echo
dmesg | grep -i "secure boot"
echo "Linux from Debian's signed chain. Try: cat /sys/class/dmi/id/product_name; poweroff -f ends it."
exec setsid cttyhack sh
"""

SECURE_BOOT_SCRIPT = """
image builtin product firmware=secure-boot
boot timeout=240
type "%s\\r" after "Password: "
type "cat /sys/class/dmi/id/bios_version\\r" after "poweroff -f ends it."
type "poweroff -f\\r" after "bios_version"
expect-screen "== POST Power-On Password =="
expect-screen "Secure boot enabled"
expect-screen "Linux from Debian's signed chain."
""" % DEMO_PASSWORD


# The demo's volume carries FirmwareApplication for F1, not the scenarios'
# LaunchTestApp (platform/qemu/FirmwareVolume.txt).
DEMO_EXCLUDE = ("LaunchTestApp",)


def demo_image(runner, secure_boot=False):
    """The built-in OVMF image of the demo (with secure_boot: the code image
    of the Secure Boot firmware), built once per content of the build's
    images. Returns (path, names)."""
    return run_scenario.builtin_image(runner.manifest, runner.cache_dir, runner.ovmf, exclude=DEMO_EXCLUDE, product=True,
                                      secure_boot=secure_boot)


def secure_boot_disk():
    lacking = signed_chain.missing()
    if lacking:
        raise run_scenario.SetupError("the Secure Boot demo needs %s (tools/install-deps.sh)" % ", ".join(lacking))
    return signed_chain.disk_files(SECURE_BOOT_INIT)


def prepare(firmware_dir, work, secure_boot=False):
    """The flash image of the demo machine: tools/make_platform.py on the
    example description, from the build's FFS files (with secure_boot on
    Debian's Secure Boot pair: the second flash device and the code image),
    and the FAT drive (empty, or with the signed chain). Returns (runner,
    flash, code or None, fat)."""
    runner = run_scenario.Runner(firmware_dir)
    description = make_platform.read_description(DESCRIPTION)
    if secure_boot:
        description["firmware"]["start"] = make_platform.SECURE_BOOT
    try:
        devices = dict(make_platform.build(description, os.path.dirname(DESCRIPTION),
                                           os.path.join(firmware_dir, "ffs")))
    except make_platform.DescriptionError as error:
        raise run_scenario.SetupError("demo image: %s" % error)
    flash = os.path.join(work, "flash.img")
    code = os.path.join(work, "code.img") if secure_boot else None
    for path, suffix in ((flash, ""), (code, make_platform.CODE_SUFFIX)):
        if path is not None:
            with open(path, "wb") as handle:
                handle.write(devices[suffix])
    fat = os.path.join(work, "fat")
    os.makedirs(fat, exist_ok=True)
    for relative, data in (secure_boot_disk() if secure_boot else {}).items():
        target = os.path.join(fat, *relative.split("/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as handle:
            handle.write(data)
    return runner, flash, code, fat


def qemu_command(qemu, flash, fat, window, work, code=None):
    firmware = (run_scenario.secure_boot_flash(code, flash) if code
                else ["-drive", "if=pflash,format=raw,file=%s" % flash])
    command = [qemu, "-nodefaults", "-machine", "q35,smbios-entry-point-type=64",
               "-accel", os.environ.get("QEMU_ACCEL", "tcg"), "-cpu", run_scenario.BUILTIN_CPU, "-m", "256", "-device", "virtio-rng-pci",
               "-vga", "std", "-net", "none", "-no-reboot"] + firmware + [
               "-drive", "format=raw,file=fat:rw:%s" % fat]
    if window:
        return command + ["-serial", "file:%s" % os.path.join(work, "serial.log")]
    return command + ["-display", "none", "-serial", "mon:stdio"]


def interactive(runner, flash, code, fat, window, work):
    command = qemu_command(runner.qemu, flash, fat, window, work, code)
    if window:
        return subprocess.call(command)
    import termios
    import tty
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    # The product image prints no report line (tests/qemu/builtin_product_quiet.scn):
    # the console goes through as it is.
    out = sys.stdout.buffer
    saved = termios.tcgetattr(sys.stdin.fileno())
    try:
        tty.setraw(sys.stdin.fileno())
        while process.poll() is None:
            readable, _, _ = select.select([sys.stdin, process.stdout], [], [], 0.2)
            if process.stdout in readable:
                data = os.read(process.stdout.fileno(), 65536)
                if not data:
                    break
                out.write(data)
                out.flush()
            if sys.stdin in readable:
                keys = os.read(sys.stdin.fileno(), 1024)
                try:
                    process.stdin.write(keys)
                    process.stdin.flush()
                except BrokenPipeError:
                    break
    finally:
        termios.tcsetattr(sys.stdin.fileno(), termios.TCSADRAIN, saved)
        try:
            process.wait(timeout=10)  # its output has ended; let it exit
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    print("\nQEMU ended (status %d)." % process.returncode)
    return 0 if process.returncode == 0 else 1


def scripted(firmware_dir, work, secure_boot=False):
    runner, flash, code, _ = prepare(firmware_dir, work, secure_boot)
    scenario = run_scenario.parse_scenario(SECURE_BOOT_SCRIPT if secure_boot else SCRIPT)
    runner.work_dir = os.path.join(work, "machine")
    ((boot, report, problems),) = runner.run(
        scenario, secure_boot_disk() if secure_boot else None, flash_image=flash,
        command=lambda image, fat: qemu_command(runner.qemu, image, fat, False, work, code))
    print(run_scenario.screen_text(report.console).replace("\r", ""))
    print("\n== demo: %s (%s, %.1f s) ==" % ("passed" if not problems else "FAILED", report.outcome, report.seconds))
    for problem in problems:
        print("problem: " + problem)
    return 1 if problems else 0


def main(argv):
    parser = tool_help.parser(__doc__, "platform/qemu/builtin_demo.py --firmware-dir build/firmware --mode terminal",
                              "platform/qemu/builtin_demo.py --firmware-dir build/firmware --mode script --secure-boot")
    parser.add_argument("--firmware-dir", required=True)
    parser.add_argument("--mode", choices=("terminal", "window", "script"),
                        help="terminal: the keys come from this terminal; window: a QEMU window; "
                             "script: the demo types them (tools/run-demo.sh chooses and says why)")
    parser.add_argument("--prepare", action="store_true",
                        help="only build the demo's OVMF image (the build's `demo` target does)")
    parser.add_argument("--secure-boot", action="store_true",
                        help="the Secure Boot image: after the prompt, Debian's signed chain into Linux")
    args = parser.parse_args(argv)
    work = tempfile.mkdtemp(prefix="builtin-demo-")
    try:
        if args.prepare:
            path, _ = demo_image(run_scenario.Runner(args.firmware_dir), args.secure_boot)
            print("demo image: %s" % path)
            return 0
        if args.mode is None:
            parser.error("--mode is required (or --prepare)")
        mode = args.mode
        print("== OVMF%s with PasswordPromptDxe, SmbiosMiscDxe and the reference platform in its DXE volume =="
              % (" (Secure Boot)" if args.secure_boot else ""))
        print("   power-on password: %s" % DEMO_PASSWORD)
        if mode != "script":
            print("   at the prompt: F1 starts the firmware application, F4 changes the keyboard layout,")
            print("   F7 changes the power-on password, Backspace erases")
            if args.secure_boot:
                print("   after it, Linux from Debian's signed chain: a busybox shell; poweroff -f powers off")
            else:
                print("   after it, in the Shell: smbiosview -t 1 (or -t 0, 2, 3, 11, 13); reset -s powers off")
            runner, flash, code, fat = prepare(args.firmware_dir, work, args.secure_boot)
            if mode == "terminal":
                print("   Ctrl-A X leaves QEMU at any time")
                # The firmware clears the screen as it boots, these lines
                # with it: the person starts the machine once they have read
                # them.
                try:
                    input("   press Enter to start the machine (the screen is cleared as it boots) ")
                except EOFError:
                    return 1
                print()
            return interactive(runner, flash, code, fat, mode == "window", work)
        print("   typing the keys\n")
        return scripted(args.firmware_dir, work, args.secure_boot)
    except (run_scenario.SetupError, make_flash.FlashError, make_platform.DescriptionError, OSError) as error:
        print("demo: %s" % error, file=sys.stderr)
        return 2
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
