#!/usr/bin/env python3
"""What the drivers add to a boot, in one run.

1. Instructions executed by each driver's image entry in the host firmware,
   counted by valgrind's callgrind (repeatable from run to run): the
   tests/entry_cost programs run one entry each, and only what runs inside
   the entry is collected. The count includes the simulated firmware's
   services the entry calls; the part spent in driver code (auth/, smbios/,
   support/, strings/) is shown beside it.
2. OVMF under QEMU: the time from starting QEMU to the harness's report of
   the dispatch of our firmware volume (the first report after the drivers'
   entries have run), with our two drivers in the volume and without them
   (the reference platform stays in both). Boots of the two kinds alternate;
   the result is the ratio of the medians.

Usage: boot_cost.py --host-build BUILD [--firmware-dir BUILD/firmware]
                    [--boots N] [--accel tcg|kvm] [--skip-qemu] [--skip-callgrind]
Exit status 0 with the figures printed; 1 when a measurement failed.
"""

import argparse
import select
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tool_help  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "platform", "qemu"))
sys.path.insert(0, os.path.join(ROOT, "tools"))

ENTRIES = [("SmbiosMiscDxe", "entry_cost_smbios", "SmbiosMiscDxeEntry"),
           ("PasswordPromptDxe", "entry_cost_password", "PasswordPromptDxeEntry")]
DRIVER_DIRS = ("auth", "smbios", "support", "strings")
OUR_DRIVERS = ["PasswordPromptDxe", "SmbiosMiscDxe"]
DISPATCH_REPORT = "RESULT dispatch"


class CostError(Exception):
    pass


# --- instruction counts -------------------------------------------------------

def callgrind_counts(program, entry):
    """(instructions inside the entry, of which in driver code)."""
    if shutil.which("valgrind") is None:
        raise CostError("valgrind not found (apt-get install valgrind)")
    if not os.path.isfile(program):
        raise CostError("%s not built (cmake --build <build> --target %s)" % (program, os.path.basename(program)))
    work = tempfile.mkdtemp(prefix="callgrind-")
    try:
        out = os.path.join(work, "callgrind.out")
        result = subprocess.run(["valgrind", "--tool=callgrind", "--toggle-collect=" + entry,
                                 "--callgrind-out-file=" + out, program], capture_output=True, text=True)
        if result.returncode != 0:
            raise CostError("%s failed under callgrind: %s" % (program, (result.stdout + result.stderr)[-400:]))
        with open(out) as handle:
            totals = re.search(r"^(?:summary|totals): (\d+)", handle.read(), re.M)
        if totals is None:
            raise CostError("no totals in %s" % out)
        annotated = subprocess.run(["callgrind_annotate", "--auto=no", "--threshold=100", out], capture_output=True, text=True)
        in_driver = 0
        for line in annotated.stdout.splitlines():
            match = re.match(r"^\s*([\d,]+)\s+(?:\([^)]*\)\s+)?(\S[^:]*):", line)
            if not match:
                continue
            path = os.path.relpath(match.group(2), ROOT) if os.path.isabs(match.group(2)) else match.group(2)
            if path.split(os.sep)[0] in DRIVER_DIRS:
                in_driver += int(match.group(1).replace(",", ""))
        return int(totals.group(1)), in_driver
    finally:
        shutil.rmtree(work, ignore_errors=True)


# --- OVMF boots -----------------------------------------------------------------

def boot_seconds(run_scenario, qemu, flash, fat, accel, timeout):
    """Seconds from QEMU's start to the dispatch report."""
    machine = run_scenario.Machine(qemu, flash, fat, accel)
    console = run_scenario.ConsoleText()
    started = time.monotonic()
    try:
        while time.monotonic() - started < timeout:
            readable, _, _ = select.select([machine.process.stdout], [], [], 0.05)
            if readable:
                chunk = os.read(machine.process.stdout.fileno(), 65536)
                if not chunk:
                    break
                new_from = console.add(chunk)
                if console.seen_since(DISPATCH_REPORT, new_from):
                    return time.monotonic() - started
            elif machine.process.poll() is not None:
                break
    finally:
        machine.stop()
    raise CostError("no \"%s\" line within %.0f s; console ends: %s"
                    % (DISPATCH_REPORT, timeout, console.text[-400:]))


def qemu_ratio(firmware_dir, boots, accel, timeout):
    import make_flash
    import run_scenario
    qemu = shutil.which("qemu-system-x86_64")
    if qemu is None:
        raise CostError("qemu-system-x86_64 not found (apt-get install qemu-system-x86)")
    try:
        manifest = run_scenario.load_manifest(firmware_dir)
        for name in OUR_DRIVERS + [run_scenario.HARNESS_IMAGE]:
            run_scenario.image_path(manifest, name)
        work = tempfile.mkdtemp(prefix="boot-cost-")
        try:
            fat = os.path.join(work, "fat")
            os.makedirs(os.path.join(fat, "EFI", "BOOT"))
            shutil.copyfile(manifest[run_scenario.HARNESS_IMAGE], os.path.join(fat, "EFI", "BOOT", "BOOTX64.EFI"))
            flashes = {}
            for kind, exclude in (("with", []), ("without", OUR_DRIVERS)):
                volume, _ = run_scenario.build_volume(manifest, exclude)
                region = make_flash.build_region(b"dispatch\n", b"", volume)
                flashes[kind] = (os.path.join(work, kind + ".img"), region)
            times = {"with": [], "without": []}
            for index in range(boots):
                # Alternate which kind goes first, so a drift in machine load
                # falls on both alike.
                order = ("with", "without") if index % 2 == 0 else ("without", "with")
                for kind in order:
                    path, region = flashes[kind]
                    # A fresh flash image every boot: each starts from the
                    # same variable store.
                    make_flash.write_flash(path, region)
                    times[kind].append(boot_seconds(run_scenario, qemu, path, fat, accel, timeout))
            return times
        finally:
            shutil.rmtree(work, ignore_errors=True)
    except (run_scenario.SetupError, make_flash.FlashError) as error:
        raise CostError(str(error))


def main(argv):
    parser = tool_help.parser(__doc__, 'tools/boot_cost.py --host-build build')
    parser.add_argument("--host-build", required=True, help="the host build directory (tests/entry_cost programs)")
    parser.add_argument("--firmware-dir", help="the firmware flavour's build (default: HOST_BUILD/firmware)")
    parser.add_argument("--boots", type=int, default=7, help="boots of each kind (default %(default)s)")
    parser.add_argument("--accel", default=os.environ.get("QEMU_ACCEL", "tcg"), help="QEMU accelerator")
    parser.add_argument("--timeout", type=float, default=120, help="seconds per boot")
    parser.add_argument("--skip-callgrind", action="store_true")
    parser.add_argument("--skip-qemu", action="store_true")
    args = parser.parse_args(argv)
    firmware_dir = args.firmware_dir or os.path.join(args.host_build, "firmware")
    try:
        if not args.skip_callgrind:
            print("Instructions executed by each image entry in the host firmware (callgrind):")
            print("  %-18s %14s %16s" % ("entry", "instructions", "in driver code"))
            for name, program, entry in ENTRIES:
                total, driver = callgrind_counts(os.path.join(args.host_build, "tests", "entry_cost", program), entry)
                print("  %-18s %14d %16d" % (name, total, driver))
        if not args.skip_qemu:
            times = qemu_ratio(firmware_dir, args.boots, args.accel, args.timeout)
            with_median, without_median = statistics.median(times["with"]), statistics.median(times["without"])
            print("OVMF boot to the dispatch report (%s, %d interleaved boots of each kind):"
                  % (args.accel, args.boots))
            for kind in ("with", "without"):
                print("  %-16s median %.3f s  (%s)" % (kind + " drivers", statistics.median(times[kind]),
                                                     " ".join("%.3f" % t for t in times[kind])))
            print("  ratio with/without: %.3f (%+.0f ms)" % (with_median / without_median,
                                                            1000 * (with_median - without_median)))
    except CostError as error:
        print("boot cost: %s" % error)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
