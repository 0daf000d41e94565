#!/usr/bin/env python3
"""Pictures of every screen: runs the scenarios of tests/screens/ in real
firmware (platform/qemu/run_scenario.py, several at once) and saves the
graphics console at each `screenshot` of them as <name>.png, then checks
the pictures:

  - every picture a scenario names was made, and nothing else is there;
  - each is a PNG file of the expected size (the prompts' 1024x768) that is
    not one flat colour;
  - the administrator prompt and the lock-out screen differ.

With --gallery README, the gallery's table must list exactly these pictures.

    make_screens.py --firmware-dir build/firmware --out docs/screens

Exit status 0 when every scenario passed and every check held.
"""

import argparse
import concurrent.futures
import glob
import os
import re
import shlex
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)

import tool_help  # noqa: E402
import screen_png  # noqa: E402

RUNNER = os.path.join(ROOT, "platform", "qemu", "run_scenario.py")
SCENARIOS = os.path.join(ROOT, "tests", "screens")
EXPECTED_SIZE = (1024, 768)
# Pictures that must not look alike: the prompt and the screen that ends it.
MUST_DIFFER = (("admin-prompt", "system-locked"),)


def screenshots(scenario):
    """The picture names a scenario file asks for, in order."""
    names = []
    with open(scenario) as handle:
        for line in handle:
            words = shlex.split(line, comments=True)
            if words[:1] == ["screenshot"] and len(words) > 1:
                names.append(words[1])
    return names


def run(scenario, firmware_dir, out, extra):
    command = [sys.executable, RUNNER, scenario, "--firmware-dir", firmware_dir, "--screens-dir", out] + extra
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return done.returncode, done.stdout


def check_picture(path):
    """Problems of one picture (empty list when it is fine), and its pixels."""
    try:
        with open(path, "rb") as handle:
            width, height, pixels = screen_png.read_png(handle.read())
    except OSError as error:
        return ["%s: %s" % (os.path.basename(path), error.strerror)], None
    except ValueError as error:
        return ["%s: not a readable PNG file (%s)" % (os.path.basename(path), error)], None
    problems = []
    if (width, height) != EXPECTED_SIZE:
        problems.append("%s: %dx%d, expected %dx%d" % ((os.path.basename(path), width, height) + EXPECTED_SIZE))
    if pixels == pixels[:3] * (width * height):
        problems.append("%s: one flat colour" % os.path.basename(path))
    return problems, pixels


def gallery_names(readme):
    """The picture names the gallery's table shows (<img src="name.png" ...>)."""
    with open(readme, encoding="utf-8") as handle:
        return re.findall(r'<img src="([a-z0-9_-]+)\.png"', handle.read())


def check(out, wanted, gallery=None):
    problems, pixels = [], {}
    present = sorted(os.path.splitext(name)[0] for name in os.listdir(out) if name.endswith(".png"))
    for name in sorted(set(present) - set(wanted)):
        problems.append("%s.png is made by no scenario" % name)
    for name in wanted:
        path = os.path.join(out, name + ".png")
        if not os.path.exists(path):
            problems.append("%s.png was not made" % name)
            continue
        found, data = check_picture(path)
        problems += found
        pixels[name] = data
    for first, second in MUST_DIFFER:
        if pixels.get(first) is not None and pixels.get(first) == pixels.get(second):
            problems.append("%s.png and %s.png show the same screen" % (first, second))
    if gallery is not None:
        listed = gallery_names(gallery)
        for name in sorted(set(wanted) - set(listed)):
            problems.append("the gallery does not show %s.png" % name)
        for name in sorted(set(listed) - set(wanted)):
            problems.append("the gallery shows %s.png, which no scenario makes" % name)
    return problems


def main(argv):
    parser = tool_help.parser(__doc__, 'tools/make_screens.py --firmware-dir build/firmware')
    parser.add_argument("--firmware-dir", required=True, help="build directory of the firmware flavour")
    parser.add_argument("--out", default=os.path.join(ROOT, "docs", "screens"), help="where the pictures go")
    parser.add_argument("--scenarios", default=SCENARIOS, help="folder of the screen scenarios")
    parser.add_argument("--gallery", help="the gallery README whose table must list the pictures")
    parser.add_argument("--jobs", type=int, default=3, help="scenarios run at once (default 3)")
    parser.add_argument("--check-only", action="store_true", help="check the pictures in --out, run nothing")
    args, extra = parser.parse_known_args(argv)

    scenarios = sorted(glob.glob(os.path.join(args.scenarios, "*.scn")))
    if not scenarios:
        print("make_screens: no scenarios in %s" % args.scenarios, file=sys.stderr)
        return 2
    wanted = [name for scenario in scenarios for name in screenshots(scenario)]
    duplicates = sorted({name for name in wanted if wanted.count(name) > 1})
    if duplicates:
        print("make_screens: pictures named twice: %s" % ", ".join(duplicates), file=sys.stderr)
        return 2
    os.makedirs(args.out, exist_ok=True)

    failed = False
    if not args.check_only:
        for name in os.listdir(args.out):
            if name.endswith(".png"):
                os.remove(os.path.join(args.out, name))
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            runs = {scenario: pool.submit(run, scenario, args.firmware_dir, args.out, extra) for scenario in scenarios}
            for scenario, future in runs.items():
                status, output = future.result()
                name = os.path.relpath(scenario, ROOT)
                print("%s: %s" % (name, "passed" if status == 0 else "FAILED (status %d)" % status))
                if status != 0:
                    failed = True
                    print("  " + output.rstrip().replace("\n", "\n  "))

    problems = check(args.out, wanted, args.gallery)
    for problem in problems:
        print("problem: " + problem)
    print("%d pictures in %s%s" % (len(wanted), os.path.relpath(args.out), "" if problems or failed else ", all checks passed"))
    return 1 if problems or failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
