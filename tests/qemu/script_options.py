"""The command line of the Python test scripts ctest runs (here and in
tests/image): the options CMake passes are taken off it, and what is left
(a test name, -v, ...) is unittest's."""

import argparse
import sys

HELP = {
    "--firmware-dir": "the firmware flavour's build directory (images/manifest.json)",
    "--manifest": "the firmware build's image manifest",
    "--smbios-check": "path of our smbios-check program",
}


def take(*names):
    """The values of the required options `names`, in their order. They are
    taken off sys.argv, so that unittest.main() then reads only the rest."""
    parser = argparse.ArgumentParser()
    dests = [name.lstrip("-").replace("-", "_") for name in names]
    for name, dest in zip(names, dests):
        parser.add_argument(name, dest=dest, required=True, help=HELP.get(name))
    args, rest = parser.parse_known_args()
    sys.argv[1:] = rest
    return tuple(getattr(args, dest) for dest in dests)
