#!/usr/bin/env python3
"""The README's main command without a terminal: the demo boots the built-in
image, types the printed demo password at the power-on prompt and the Shell
commands, and exits 0. On a terminal the console passes through a filter
that drops the reference platform's report lines and the line break each
one puts before itself, whatever way the bytes arrive.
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


def filtered(data, step):
    out = []
    relay = builtin_demo.ReportFilter(out.append)
    for start in range(0, len(data), step):
        relay.feed(data[start:start + step])
    return b"".join(out)


class ReportFilterTest(unittest.TestCase):
    CASES = [
        ("report between lines", b"one\r\n\r\nRESULT a=b\r\nPassword: ", b"one\r\nPassword: "),
        ("report after text", b"BdsDxe: x\r\nRESULT a=b\r\nShell> ", b"BdsDxe: xShell> "),
        ("dump lines", b"a\r\n\r\nDUMP t 0 00\r\nDUMP t 20 11\r\n\r\nRESULT dump\r\nb", b"a\r\nb"),
        ("text that begins like a report", b"RESUME\r\nDUMPED\r\nx", b"RESUME\r\nDUMPED\r\nx"),
        ("short line like a report", b"RES\r\nx", b"RES\r\nx"),
        ("report words inside a line", b"Shell> echo RESULT x\r\ny", b"Shell> echo RESULT x\r\ny"),
        # A line break waits for the next byte: it may be a report's own.
        ("line break held", b"Shell> ls\r\n", b"Shell> ls"),
        ("prompt shown at once", b"\r\nPassword: ", b"\r\nPassword: "),
    ]

    def test_cases(self):
        for what, data, shown in self.CASES:
            for step in (1, 3, len(data)):
                with self.subTest(what, step=step):
                    self.assertEqual(filtered(data, step), shown)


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
