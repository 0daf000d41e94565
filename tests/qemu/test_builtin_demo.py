#!/usr/bin/env python3
"""The README's main command without a terminal: the demo boots the built-in
image, types the printed demo password at the power-on prompt and the Shell
commands, and exits 0; no report line reaches its console.
"""

import os
import subprocess
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "platform", "qemu"))
import builtin_demo  # noqa: E402
import script_options  # noqa: E402

FIRMWARE_DIR = None


class ScriptedDemoTest(unittest.TestCase):
    def test_without_terminal_exits_zero(self):
        result = subprocess.run([sys.executable, os.path.join(ROOT, "platform", "qemu", "builtin_demo.py"),
                                 "--firmware-dir", FIRMWARE_DIR, "--mode", "script"], stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=280)
        self.assertEqual(result.returncode, 0, result.stdout[-3000:] + result.stderr)
        self.assertIn("power-on password: %s" % builtin_demo.DEMO_PASSWORD, result.stdout)
        for text in ("== POST Power-On Password ==", "Shell> smbiosview -t 1", "Manufacturer: Brell",
                     "ProductName: Demo Machine", "== demo: passed"):
            self.assertIn(text, result.stdout)
        self.assertNotIn("RESULT ", result.stdout)
        self.assertNotIn(builtin_demo.DEMO_PASSWORD + "\n", result.stdout.split("typing the keys", 1)[1])

    def test_secure_boot_without_terminal_exits_zero(self):
        # --secure-boot: the prompt, then Debian's signed chain into Linux,
        # which sees Secure Boot on and our BIOS record.
        result = subprocess.run([sys.executable, os.path.join(ROOT, "platform", "qemu", "builtin_demo.py"),
                                 "--firmware-dir", FIRMWARE_DIR, "--mode", "script", "--secure-boot"], stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=280)
        self.assertEqual(result.returncode, 0, result.stdout[-3000:] + result.stderr)
        for text in ("(Secure Boot)", "== POST Power-On Password ==", "Secure boot enabled",
                     "DEMO Ver. 02.01.04", "== demo: passed"):
            self.assertIn(text, result.stdout)
        self.assertNotIn("RESULT ", result.stdout)


if __name__ == "__main__":
    (FIRMWARE_DIR,) = script_options.take("--firmware-dir")
    unittest.main()
