#!/usr/bin/env python3
"""Runs a scenario: our drivers inside OVMF under QEMU, driven by the harness.

The runner builds nothing: the images come from the firmware flavour's build
(images/manifest.json of its build directory). Per scenario it assembles, in
a temporary directory, the firmware volume (platform/qemu/FirmwareVolume.txt:
every built image listed there, in that order), the 4 MiB flash image (our
region with the scenario text, the identity block and the volume, then
OVMF.fd) and a FAT directory with the harness as \\EFI\\BOOT\\BOOTX64.EFI. Then
it boots QEMU once per `boot` of the scenario, on the same flash image, so
variables persist from one boot to the next.

Scenario file (one directive per line, words split as in a shell, so text
with spaces is quoted; '#' starts a comment line):

  image builtin [product] [smbios-platform=keep] [firmware=secure-boot]
                              boot the built-in image instead (no harness):
                              OVMF with the layout's files in its own DXE
                              volume (tools/make_image.py), the flash our
                              region then that image; OVMF's SmbiosPlatformDxe
                              is left out unless kept. Boots end in the
                              firmware's own way (the Shell's `reset -s`,
                              a halt), and `run` lines are refused.
                              With `product`, the layout's images as a user
                              gets them: the boot fails when a report line
                              (RESULT, DUMP, LOCKOUT) reaches the console,
                              and `expect`/`expect-dump` lines are refused.
                              Otherwise every machine carries the test
                              images in the products' place
                              (ReferencePlatformTestDxe for
                              ReferencePlatformDxe), whose report lines the
                              checks read. firmware=secure-boot builds
                              Debian's split Secure Boot firmware instead
                              (OVMF_CODE.secboot.fd, OVMF_VARS.ms.fd) and runs
                              it as q35 with SMM and secure flash
                              (--secure-boot does it for every built-in
                              scenario)
  variable <name> <vendor-guid> <hex>
                              a non-volatile variable written into the flash
                              image's variable store before the first boot
                              (as a factory programs maker variables)
  require <image>...          fail unless these images are part of the build
  exclude <image>...          leave these images out of the volume
  identity <hex>              the firmware identity block at 0xFFCD8000
  identity-file <path>        ... from a file (relative to the scenario)
  boot [timeout=<seconds>] [vga=none]
                              starts the next boot (implied before the first
                              directive below when absent)
  run <operation...>          a harness operation (platform/qemu/harness)
  platform <words...>         a line for the reference platform driver
  key <key> [after <text>]    press a key (QEMU monitor sendkey names: esc,
                              f1, ret, a, shift-a ...) once <text> is on screen
  hotkey <key> until <text>   press a key every half second from the start
                              of the boot until <text> is on the console (a
                              boot hot key: the console does not show when
                              the boot manager looks for it)
  type <text> [after <text>]  type on the serial console ("\\r" for Enter)
  wait <text>                 the inputs after it wait until <text> is on the
                              screen (after what the previous input waited for)
  expect <result> [k=v...]    a RESULT line <result> with these values, after
                              the line the previous expect matched
  reject <result> [k=v...]    no such RESULT line in this boot
  reject-text <text>          <text> never appears on the console in this boot
                              (a password, say)
  expect-screen <text>        <text> is on the screen (the console without
                              its RESULT and DUMP lines, lines joined by
                              "\\n"), after the text the previous
                              expect-screen matched
  expect-dump <tag> <hex>     the dump <tag> (DUMP lines) begins with these bytes
  screenshot <name> [after <text>]
                              with --screens-dir: save the graphics screen as
                              <name>.png there once <text> is on the console
                              (in order with the keys); ignored without it
  halt-after <text>           the boot ends in a halt after <text> (no output
                              for --halt-seconds); the runner stops QEMU
  expect-rest                 in that halt the processor rests: of 20 looks
                              at its registers through the monitor, one at
                              least finds it halted (HLT=1), where a
                              spinning loop never is
  exception                   the boot ends in a CPU exception

Every boot must power off (ResetSystem) after the harness reports
"harness phase=done failed=0", unless it is to halt or fault; "RESULT error"
lines, a CPU exception ("!!!! X64 Exception") and a time-out fail the boot.

Exit status: 0 passed, 1 a boot failed its checks, 2 the run could not be set
up (QEMU, OVMF or an image missing, bad scenario).
"""
import argparse
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools"))
sys.path.insert(0, HERE)

import make_flash  # noqa: E402
from boot_report import BootReport, Result, check_boot, screen_text, tail  # noqa: E402,F401
from firmware_assembly import (HARNESS_IMAGE, build_volume, builtin_files, builtin_image,  # noqa: E402,F401
                               image_path, load_layout, load_manifest, store_variables)
from qemu_machine import BUILTIN_CPU, ConsoleText, Machine, boot_machine, secure_boot_flash  # noqa: E402,F401
from scenario_file import DEFAULT_TIMEOUT, SetupError, parse_scenario  # noqa: E402,F401
import tool_help  # noqa: E402


class Runner:
    def __init__(self, firmware_dir, qemu="qemu-system-x86_64", ovmf=make_flash.DEFAULT_OVMF,
                 accel="tcg", halt_seconds=3.0, show=False, work_dir=None, screens_dir=None, rest_seconds=0.0,
                 secure_boot=False):
        """secure_boot: boot every built-in scenario on the Secure Boot image."""
        self.secure_boot = secure_boot
        self.qemu = shutil.which(qemu)
        if self.qemu is None:
            raise SetupError("QEMU (%s) not found: apt-get install qemu-system-x86" % qemu)
        make_flash.read_ovmf(ovmf)  # a clear error now rather than at boot
        self.ovmf = ovmf
        self.manifest = load_manifest(firmware_dir)
        self.accel, self.halt_seconds, self.show, self.work_dir = accel, halt_seconds, show, work_dir
        self.screens_dir, self.rest_seconds = screens_dir, rest_seconds
        if screens_dir is not None:
            os.makedirs(screens_dir, exist_ok=True)
        # Built-in images, one per content of the build's images.
        self.cache_dir = os.path.join(firmware_dir, "builtin-images")

    def run(self, scenario, fat_files=None, flash_image=None, command=None):
        """Runs every boot; returns [(boot, report, problems)]. Stops after
        the first failed boot (later boots build on its state).
        fat_files: {path in the FAT drive: bytes} put on the drive besides
        (or, for a built-in image, instead of) the harness.
        flash_image: a whole flash image built elsewhere (tools/make_platform.py)
        to boot, a copy of it, as it is: no region or variables are written,
        so the scenario has no platform, variable or identity lines.
        command(flash path, FAT folder): the QEMU command line to boot it
        with, instead of ours."""
        if flash_image is not None:
            scenario.builtin = True
            if scenario.variables or scenario.identity or any(boot.platform for boot in scenario.boots):
                raise SetupError("a flash image of its own takes no platform, variable or identity lines")
        for name in scenario.require + ([] if scenario.builtin else [HARNESS_IMAGE]):
            image_path(self.manifest, name)
        work = self.work_dir or tempfile.mkdtemp(prefix="qemu-scenario-")
        os.makedirs(work, exist_ok=True)
        try:
            fat = os.path.join(work, "fat")
            os.makedirs(fat, exist_ok=True)
            secure_boot = scenario.builtin and (scenario.secure_boot or self.secure_boot) and flash_image is None
            if flash_image is not None:
                firmware, volume = None, b""
                names = {guid.upper(): name for name, guid, _, _ in load_layout()}
            elif scenario.builtin:
                firmware, names = builtin_image(self.manifest, self.cache_dir, self.ovmf, scenario.exclude,
                                                scenario.keep_smbios_platform, scenario.product, secure_boot)
                volume = b""
            else:
                firmware = self.ovmf
                volume, names = build_volume(self.manifest, scenario.exclude)
                os.makedirs(os.path.join(fat, "EFI", "BOOT"), exist_ok=True)
                shutil.copyfile(image_path(self.manifest, HARNESS_IMAGE), os.path.join(fat, "EFI", "BOOT", "BOOTX64.EFI"))
                with open(os.path.join(work, "volume.fv"), "wb") as handle:
                    handle.write(volume)
            for relative, data in (fat_files or {}).items():
                target = os.path.join(fat, *relative.replace("\\", "/").strip("/").split("/"))
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with open(target, "wb") as handle:
                    handle.write(data)
            flash = os.path.join(work, "flash.img")
            outcomes = []
            for index, boot in enumerate(scenario.boots):
                if flash_image is not None:
                    if index == 0:
                        shutil.copyfile(flash_image, flash)
                else:
                    text = "\n".join(boot.platform + boot.harness) + "\n"
                    region = make_flash.build_region(text.encode("ascii"), scenario.identity, volume)
                    if secure_boot:
                        make_flash.write_vars_device(flash, region, update=index > 0)
                    else:
                        make_flash.write_flash(flash, region, firmware, update=index > 0)
                    if index == 0 and scenario.variables:
                        store_variables(flash, scenario.variables)
                report = boot_machine(self.qemu, flash, fat, boot, names, self.accel,
                                      self.halt_seconds, self.show, self.screens_dir,
                                      BUILTIN_CPU if scenario.builtin else None, self.rest_seconds,
                                      firmware if secure_boot else None,
                                      command(flash, fat) if command else None)
                with open(os.path.join(work, "console-%d.txt" % (index + 1)), "w") as handle:
                    handle.write(report.console)
                problems = check_boot(boot, report, harness=not scenario.builtin,
                                      screens=self.screens_dir is not None, product=scenario.product)
                outcomes.append((boot, report, problems))
                if problems:
                    break
            return outcomes
        finally:
            if self.work_dir is None:
                shutil.rmtree(work, ignore_errors=True)


def main(argv):
    parser = tool_help.parser(__doc__, "platform/qemu/run_scenario.py tests/qemu/drivers_dispatch.scn --firmware-dir build/firmware --show")
    parser.add_argument("scenario", help="scenario file")
    parser.add_argument("--firmware-dir", required=True,
                        help="build directory of the firmware flavour (holds images/manifest.json)")
    parser.add_argument("--qemu", default="qemu-system-x86_64")
    parser.add_argument("--ovmf", default=make_flash.DEFAULT_OVMF)
    parser.add_argument("--accel", default=os.environ.get("QEMU_ACCEL", "tcg"),
                        help="QEMU accelerator (default tcg, or $QEMU_ACCEL)")
    parser.add_argument("--timeout", type=float, default=DEFAULT_TIMEOUT, help="seconds per boot")
    parser.add_argument("--halt-seconds", type=float, default=3.0,
                        help="silence after the halt text that counts as a halt")
    parser.add_argument("--work-dir", help="keep the assembled machine and console logs here")
    parser.add_argument("--show", action="store_true", help="echo the serial console while booting")
    parser.add_argument("--screens-dir", help="save the scenario's screenshots here (PNG files)")
    parser.add_argument("--rest-seconds", type=float, default=0.0,
                        help="in a halt, measure QEMU's host processor time for this long and print it")
    parser.add_argument("--secure-boot", action="store_true",
                        help="boot a built-in scenario on the Secure Boot image (firmware=secure-boot)")
    args = parser.parse_args(argv)
    try:
        with open(args.scenario) as handle:
            scenario = parse_scenario(handle.read(), os.path.dirname(os.path.abspath(args.scenario)), args.timeout)
        runner = Runner(args.firmware_dir, args.qemu, args.ovmf, args.accel, args.halt_seconds,
                        args.show, args.work_dir, args.screens_dir, args.rest_seconds, args.secure_boot)
        outcomes = runner.run(scenario)
    except (SetupError, make_flash.FlashError, ValueError, OSError) as error:
        print("run_scenario: %s" % error, file=sys.stderr)
        return 2
    failed = False
    for index, (boot, report, problems) in enumerate(outcomes, 1):
        state = "FAILED" if problems else "passed"
        print("boot %d: %s (%s, %.1f s, %d results)" % (index, state, report.outcome, report.seconds, len(report.results)))
        if report.rest_cpu is not None:
            print("  in the halt QEMU used %.1f %% of a host core over %.0f s" % (100 * report.rest_cpu, args.rest_seconds))
        if report.rest_looks is not None:
            print("  the processor was halted at %d of %d looks" % report.rest_looks)
        for result in report.results:
            print("  " + result.line)
        for problem in problems:
            print("  problem: " + problem)
        if problems:
            failed = True
            print("  --- last console lines ---")
            print("  " + tail(report.console).replace("\n", "\n  "))
            if report.stderr.strip():
                print("  --- QEMU stderr ---\n  " + tail(report.stderr, 10).replace("\n", "\n  "))
    if not failed and len(outcomes) < len(scenario.boots):
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
