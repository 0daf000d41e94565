#!/usr/bin/env python3
"""Keys as terminals send them, at a password prompt in OVMF: every form of
the key table in platform/qemu/reference/README.md is typed on the serial
console at the administrator prompt (PromptAdminPasswordCancelable, through
the harness) between "ab" and the end of the entry, and the dialog's report
must show the table's effect: the length of the entry, the key that ended
it, the layout change, the application started.
"""

import os
import re
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "platform", "qemu"))
import run_scenario  # noqa: E402
import script_options  # noqa: E402

FIRMWARE_DIR = None
README = os.path.join(ROOT, "platform", "qemu", "reference", "README.md")
NAMES = {"ESC": "\x1b", "DEL": "\x7f", "BS": "\x08", "CR": "\r", "LF": "\n"}
DIALOG = "ref.DialogService.ReadPasswordWithKeysAndLayouts"
CALL = "call name=PasswordPromptProtocol.PromptAdminPasswordCancelable"

# The effect column begins with one of these; what the dialog then reports
# for the entry "ab" + key (+ Enter where the key does not end it).
EFFECTS = {
    "nothing": {"status": "EFI_SUCCESS", "length": "2", "char": "0xD"},
    "erases the last character": {"status": "EFI_SUCCESS", "length": "1", "char": "0xD"},
    "ends the entry": {"status": "EFI_SUCCESS", "length": "2", "char": "0xD"},
    "leaves the prompt": {"status": "EFI_ABORTED"},
    "starts the firmware application": {"status": "EFI_SUCCESS", "length": "2", "scan": "0xB", "char": "0x0"},
    "next keyboard layout": {"status": "EFI_SUCCESS", "length": "2", "char": "0xD"},
}


def key_table(path=README):
    """[(key, bytes text, bytes, effect)] from the README's key table."""
    with open(path, encoding="utf-8") as handle:
        text = handle.read()
    body = text.split("<!-- keys: the test reads this table -->", 1)[1].split("<!-- end of keys -->", 1)[0]
    rows = []
    for line in body.strip().splitlines()[2:]:
        key, forms, effect = [cell.strip() for cell in line.strip("|").split("|")]
        for form in re.findall(r"`([^`]*)`", forms):
            data = "".join(NAMES.get(token, token) for token in form.split())
            rows.append((key, form, data, effect))
    return rows


def effect_of(effect):
    for phrase, report in EFFECTS.items():
        if effect.startswith(phrase):
            return phrase, report
    raise ValueError("the key table names an effect the test does not know: %r" % effect)


def scenario_text(rows):
    lines = ["require ReferencePlatformDxe PasswordPromptDxe LaunchTestApp", "boot timeout=240",
             "platform admin password=Adm1n-Kq7pWm", "run dispatch"]
    checks = []
    for number, (key, form, data, effect) in enumerate(rows):
        phrase, report = effect_of(effect)
        ends = phrase in ("ends the entry", "leaves the prompt", "starts the firmware application")
        typed = "ab" + data + ("" if ends else "\r")
        lines += ["run print row-%d" % number, "run call PasswordPromptProtocol.PromptAdminPasswordCancelable",
                  "wait row-%d" % number,
                  "type %s after \"Password: \"" % quote(typed)]
        if phrase == "next keyboard layout":
            checks.append("expect ref.DialogService.LayoutChosen status=EFI_SUCCESS")
        checks.append("expect %s phase=done %s" % (DIALOG, " ".join("%s=%s" % item for item in report.items())))
        if phrase == "starts the firmware application":
            checks.append("expect launched size=1 option=31")
            lines.append("type \"\\x1b\" after \"Launched test application\"")
        elif phrase != "leaves the prompt":
            lines.append("type \"\\x1b\" after \"Enter Password Again\"")
        checks.append("expect %s status=EFI_ABORTED" % CALL)
    lines += checks + ["reject ref.LockOutService.NotifyLockOut", "reject-text Adm1n-Kq7pWm"]
    return "\n".join(lines) + "\n"


def quote(text):
    """A scenario word: the text in quotes, control bytes as \\xNN."""
    return '"' + "".join(c if " " < c < "\x7f" and c not in '"\\' else "\\x%02x" % ord(c) for c in text) + '"'


class KeyTableTest(unittest.TestCase):
    def test_every_form_of_the_table_has_its_effect_at_the_prompt(self):
        rows = key_table()
        self.assertGreaterEqual(len({key for key, _, _, _ in rows}), 20, "the key table was not found whole")
        scenario = run_scenario.parse_scenario(scenario_text(rows))
        ((boot, report, problems),) = run_scenario.Runner(FIRMWARE_DIR).run(scenario)
        # Each entry's report in order, beside the key that made it.
        done = [r for r in report.find(DIALOG, phase="done")]
        seen = "\n".join("%s" % r.line for r in done)
        self.assertEqual(problems, [], "\n".join(problems) + "\n--- the dialog's entries ---\n" + seen)
        switched = report.find("ref.SerialTerminal", type="tty-term", switched="1")
        self.assertTrue(switched, "the serial terminal was not made a TTY-Term terminal")


if __name__ == "__main__":
    (FIRMWARE_DIR,) = script_options.take("--firmware-dir")
    unittest.main()
