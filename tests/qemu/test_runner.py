#!/usr/bin/env python3
"""The QEMU runner's failure reports: a run that cannot be set up ends at
once with exit status 2 and says what is missing; a boot that never finishes
is stopped at its time-out with exit status 1. Never a hang.
"""

import json
import os
import subprocess
import sys
import tempfile
import unittest

import script_options

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RUNNER = os.path.join(ROOT, "platform", "qemu", "run_scenario.py")
FIRMWARE_DIR = None


class RunnerFailureTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.work.cleanup()

    def scenario(self, text):
        path = os.path.join(self.work.name, "case.scn")
        with open(path, "w") as handle:
            handle.write(text)
        return path

    def run_runner(self, scenario_text, *options, firmware_dir=None):
        command = [sys.executable, RUNNER, self.scenario(scenario_text),
                   "--firmware-dir", firmware_dir or FIRMWARE_DIR] + list(options)
        # A hanging runner ends the test with TimeoutExpired.
        done = subprocess.run(command, capture_output=True, text=True, timeout=120)
        return done.returncode, done.stdout + done.stderr

    def test_setup_errors_are_reported_at_once(self):
        broken_manifest = os.path.join(self.work.name, "broken")
        os.makedirs(os.path.join(broken_manifest, "images"))
        with open(os.path.join(broken_manifest, "images", "manifest.json"), "w") as handle:
            json.dump({"images": {"QemuHarness": {"path": "/nonexistent/QemuHarness.efi",
                                                  "subsystem": "efi_application"}}}, handle)
        cases = [
            ("qemu missing", "run print x\n", ["--qemu", "/nonexistent/qemu-system-x86_64"], None,
             "QEMU (/nonexistent/qemu-system-x86_64) not found"),
            ("ovmf missing", "run print x\n", ["--ovmf", "/nonexistent/OVMF.fd"], None,
             "OVMF firmware /nonexistent/OVMF.fd"),
            ("no build", "run print x\n", [], os.path.join(self.work.name, "nowhere"),
             "no image manifest"),
            ("image not built", "run print x\n", [], broken_manifest,
             "image QemuHarness is missing at /nonexistent/QemuHarness.efi"),
            ("image not in build", "require NoSuchDxe\nrun print x\n", [], None,
             "image NoSuchDxe is not part of this build"),
            ("bad directive", "boot\nfrobnicate\n", [], None, "unknown directive 'frobnicate'"),
        ]
        for label, text, options, firmware_dir, message in cases:
            with self.subTest(label):
                status, output = self.run_runner(text, *options, firmware_dir=firmware_dir)
                self.assertEqual(status, 2, output)
                self.assertIn(message, output)

    def test_boot_that_does_not_finish_times_out(self):
        status, output = self.run_runner("boot timeout=3\nrun stall 60000\n")
        self.assertEqual(status, 1, output)
        self.assertIn("timed out after", output)

    def test_screen_text_is_checked_in_order(self):
        # Report lines do not count as screen text.
        status, output = self.run_runner("run print Second\nrun print First\nexpect-screen First\n"
                                          "expect-screen Second\nexpect-screen phase=done\n")
        self.assertEqual(status, 1, output)
        self.assertIn("missing screen text 'Second' (after the previous screen text)", output)
        self.assertIn("missing screen text 'phase=done'", output)


if __name__ == "__main__":
    (FIRMWARE_DIR,) = script_options.take("--firmware-dir")
    unittest.main()
