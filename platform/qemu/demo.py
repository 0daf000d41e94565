#!/usr/bin/env python3
"""Boots OVMF under QEMU with the reference platform and both drivers loaded
from our firmware volume, and shows a person what the drivers installed:
the interfaces, the registered languages, IsAdminAuthorized's answer and the
SMBIOS records SmbiosMiscDxe added, decoded by dmidecode.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools"))
import contracts  # noqa: E402
import run_scenario  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "tools"))
import tool_help  # noqa: E402

SCENARIO = """
require ReferencePlatformDxe PasswordPromptDxe SmbiosMiscDxe
boot
platform pcd token=58 value=0xBEE
run dispatch
run images
run protocol PasswordPromptProtocol
run protocol PasswordPromptProtocol2
run protocol 9C4CDEAB-ED68-4716-9356-1E957C7FFC1B
run call PasswordPromptProtocol.IsAdminAuthorized
run dump hii 14702E6F-73FB-46D5-BF5B-F0AD781A17B7
run dump smbios
"""

def identity_block():
    """A firmware identity block as the firmware image carries it: version
    prefix, release date and the four version words."""
    return contracts.identity_block("DEMO", version3=2, version0=1, version1=4, version2=7,
                                    month=12, day=22, year=2026)


SHOWN = ("fv", "dispatch", "image", "protocol", "call", "hii", "smbios")


def languages(package_list):
    """The language codes of the string packages of an exported list."""
    codes, offset = [], 20
    while offset + 4 <= len(package_list):
        word = int.from_bytes(package_list[offset:offset + 4], "little")
        size, kind = word & 0xFFFFFF, word >> 24
        if kind == 0xDF or size < 4:
            break
        if kind == 0x04:
            codes.append(package_list[offset + 46:offset + 52].split(b"\0")[0].decode("ascii"))
        offset += size
    return codes


def main(argv):
    parser = tool_help.parser(__doc__, 'platform/qemu/demo.py --firmware-dir build/firmware --smbios-check build/tools/smbios/smbios-check')
    parser.add_argument("--firmware-dir", required=True)
    parser.add_argument("--smbios-check", required=True, help="path of our smbios-check program")
    parser.add_argument("--show", action="store_true", help="echo the firmware's serial console")
    args = parser.parse_args(argv)
    try:
        runner = run_scenario.Runner(args.firmware_dir, show=args.show)
        scenario = run_scenario.parse_scenario(SCENARIO)
        scenario.identity = identity_block()
        outcomes = runner.run(scenario)
    except run_scenario.SetupError as error:
        print("demo: %s" % error, file=sys.stderr)
        return 2
    boot, report, problems = outcomes[0]
    print("\n== OVMF booted (%s, %.1f s); what the harness saw ==" % (report.outcome, report.seconds))
    for result in report.results:
        if result.name in SHOWN:
            print("  " + result.line[len("RESULT "):])
    hii = report.dumps.get("hii.14702E6F-73FB-46D5-BF5B-F0AD781A17B7")
    if hii:
        print("\n== PasswordPromptDxe's languages in the HII database ==\n  " + ";".join(languages(hii)))
    table = report.dumps.get("smbios.table3") or report.dumps.get("smbios.table2")
    if table and shutil.which("dmidecode"):
        with tempfile.TemporaryDirectory() as work:
            raw, dump = os.path.join(work, "table.bin"), os.path.join(work, "dmi.bin")
            with open(raw, "wb") as handle:
                handle.write(table)
            subprocess.run([args.smbios_check, "--make-dump", raw, dump], check=True)
            print("\n== SMBIOS records (dmidecode -t 0,1,2,3,11,13) ==")
            decoded = subprocess.run(["dmidecode", "--from-dump", dump, "-t", "0,1,2,3,11,13"],
                                     capture_output=True, text=True)
            print(decoded.stdout)
            check = subprocess.run([args.smbios_check, dump], capture_output=True, text=True)
            print("== Conformance check: %s ==" % ("no violation" if check.returncode == 0 else "VIOLATIONS"))
            if check.returncode != 0:
                print(check.stdout + check.stderr)
    for problem in problems:
        print("problem: " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
