#!/usr/bin/env python3
"""The demo: the machine of the integration guide's example description
(platform/examples/demo.toml, built by tools/make_platform.py: OVMF with both
drivers and the reference platform in its own DXE volume, the maker
variables and the hashed power-on password in its variable store), booted
under QEMU as a machine would boot. The power-on prompt comes before
anything boots; the demo password it asks for is printed first. After it the boot manager finds no disk to boot
and starts the UEFI Shell, where `smbiosview -t 1` (or -t 0, 2, 3, 11, 13)
shows the records SmbiosMiscDxe made and `reset -s` powers off.

The image is the product's: the reference platform without its test
instrumentation, so the console shows what the firmware and the screens
print and no report line. On a terminal the serial console is the terminal
(Ctrl-A X leaves QEMU at any time). --window
opens QEMU's window instead: the same screens on the graphics console, typed
in the window. Without a terminal (CI) the demo types the keys itself: the
password, then `smbiosview -t 1`, `smbiosview -t 0` and `reset -s` in the
Shell, prints what the screen showed and exits 0 when every step was seen.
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
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "tools"))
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


class ReportFilter:
    """Passes console output through without the report lines (those that
    begin with RESULT or DUMP) and the line break each report puts before
    itself. Line breaks and a line start that could still be a report are
    held back until the next byte decides."""

    PREFIXES = (b"RESULT ", b"DUMP ")

    def __init__(self, write):
        self.write = write
        self.breaks, self.start, self.dropping, self.at_start = b"", b"", False, True

    def feed(self, data):
        out = bytearray()
        for value in data:
            byte = bytes([value])
            if self.dropping:
                if byte == b"\n":
                    self.dropping, self.at_start = False, True
                continue
            if byte in (b"\r", b"\n"):
                if self.start:  # a short line that only began like a report
                    out += self.breaks + self.start
                    self.breaks, self.start = b"", b""
                self.breaks += byte
                self.at_start = True
                continue
            if not self.at_start:
                out += byte
                continue
            self.start += byte
            if self.start in self.PREFIXES:
                # The report's own fresh line goes with it.
                cut = 2 if self.breaks.endswith(b"\r\n") else 1 if self.breaks.endswith(b"\n") else 0
                out += self.breaks[:len(self.breaks) - cut]
                self.breaks, self.start, self.dropping = b"", b"", True
            elif not any(p.startswith(self.start) for p in self.PREFIXES):
                out += self.breaks + self.start
                self.breaks, self.start, self.at_start = b"", b"", False
        if out:
            self.write(bytes(out))


def prepare(firmware_dir, work):
    """The flash image of the demo machine (tools/make_platform.py on the
    example description, from the build's FFS files), and an empty FAT
    drive."""
    runner = run_scenario.Runner(firmware_dir)
    try:
        ((_, image),) = make_platform.build(make_platform.read_description(DESCRIPTION),
                                            os.path.dirname(DESCRIPTION), os.path.join(firmware_dir, "ffs"))
    except make_platform.DescriptionError as error:
        raise run_scenario.SetupError("demo image: %s" % error)
    flash = os.path.join(work, "flash.img")
    with open(flash, "wb") as handle:
        handle.write(image)
    fat = os.path.join(work, "fat")
    os.makedirs(fat, exist_ok=True)
    return runner, flash, fat


def qemu_command(qemu, flash, fat, window, work):
    command = [qemu, "-nodefaults", "-machine", "q35,smbios-entry-point-type=64",
               "-accel", os.environ.get("QEMU_ACCEL", "tcg"), "-cpu", run_scenario.BUILTIN_CPU, "-m", "256", "-device", "virtio-rng-pci",
               "-vga", "std", "-net", "none", "-no-reboot",
               "-drive", "if=pflash,format=raw,file=%s" % flash, "-drive", "format=raw,file=fat:rw:%s" % fat]
    if window:
        return command + ["-serial", "file:%s" % os.path.join(work, "serial.log")]
    return command + ["-display", "none", "-serial", "mon:stdio"]


def interactive(runner, flash, fat, window, work):
    command = qemu_command(runner.qemu, flash, fat, window, work)
    if window:
        return subprocess.call(command)
    import termios
    import tty
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    out = sys.stdout.buffer
    relay = ReportFilter(lambda data: (out.write(data), out.flush()))
    saved = termios.tcgetattr(sys.stdin.fileno())
    try:
        tty.setraw(sys.stdin.fileno())
        while process.poll() is None:
            readable, _, _ = select.select([sys.stdin, process.stdout], [], [], 0.2)
            if process.stdout in readable:
                data = os.read(process.stdout.fileno(), 65536)
                if not data:
                    break
                relay.feed(data)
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


def scripted(firmware_dir, work):
    runner, flash, _ = prepare(firmware_dir, work)
    scenario = run_scenario.parse_scenario(SCRIPT)
    runner.work_dir = os.path.join(work, "machine")
    ((boot, report, problems),) = runner.run(scenario, flash_image=flash)
    print(run_scenario.screen_text(report.console).replace("\r", ""))
    print("\n== demo: %s (%s, %.1f s) ==" % ("passed" if not problems else "FAILED", report.outcome, report.seconds))
    for problem in problems:
        print("problem: " + problem)
    return 1 if problems else 0


def main(argv):
    parser = tool_help.parser(__doc__, 'platform/qemu/builtin_demo.py --firmware-dir build/firmware', 'platform/qemu/builtin_demo.py --firmware-dir build/firmware --window')
    parser.add_argument("--firmware-dir", required=True)
    parser.add_argument("--window", action="store_true", help="open a QEMU window instead of the terminal")
    parser.add_argument("--script", action="store_true", help="type the keys even on a terminal")
    args = parser.parse_args(argv)
    work = tempfile.mkdtemp(prefix="builtin-demo-")
    try:
        terminal = sys.stdin.isatty() and sys.stdout.isatty() and not args.script
        print("== OVMF with PasswordPromptDxe, SmbiosMiscDxe and the reference platform in its DXE volume ==")
        print("   power-on password: %s" % DEMO_PASSWORD)
        if terminal or args.window:
            print("   after it, in the Shell: smbiosview -t 1 (or -t 0, 2, 3, 11, 13); reset -s powers off")
            if not args.window:
                print("   Ctrl-A X leaves QEMU at any time\n")
            runner, flash, fat = prepare(args.firmware_dir, work)
            return interactive(runner, flash, fat, args.window, work)
        print("   no terminal: typing the keys\n")
        return scripted(args.firmware_dir, work)
    except (run_scenario.SetupError, make_flash.FlashError, OSError) as error:
        print("demo: %s" % error, file=sys.stderr)
        return 2
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
