#!/usr/bin/env python3
"""Runs generate_strings.py on the real string data and on broken copies of
it: the real data must generate, every broken copy (of a .strings file or of
the language list) must fail the build with a message naming the fault and
leave no array or header behind.

    test_generate_strings.py --generator strings/generate_strings.py --data-dir strings
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import unittest

ARGS = None

PASSWORD = ("password-prompt", "PasswordPromptDxe.strings")
SMBIOS = ("smbios-misc", "SmbiosMiscDxe.strings")


def block_span(lines, string_id):
    """Line range [start, end) of the block of string_id, header included."""
    start = next(i for i, l in enumerate(lines) if re.match(rf"\[{string_id}\s", l))
    end = next((i for i in range(start + 1, len(lines)) if lines[i].startswith("[")), len(lines))
    return start, end


def entry_index(lines, string_id, code):
    start, end = block_span(lines, string_id)
    return next(i for i in range(start, end) if lines[i].startswith(code + ":"))


# Edits of the data text, each returning the changed text.
def drop(string_id, code):
    def edit(text):
        lines = text.split("\n")
        del lines[entry_index(lines, string_id, code)]
        return "\n".join(lines)
    return edit


def replace(string_id, code, value):
    def edit(text):
        lines = text.split("\n")
        lines[entry_index(lines, string_id, code)] = f"{code}: {value}"
        return "\n".join(lines)
    return edit


def add(string_id, code, value):
    def edit(text):
        lines = text.split("\n")
        start, _ = block_span(lines, string_id)
        lines.insert(start + 1, f"{code}: {value}")
        return "\n".join(lines)
    return edit


def drop_block(string_id):
    def edit(text):
        lines = text.split("\n")
        start, end = block_span(lines, string_id)
        del lines[start:end]
        return "\n".join(lines)
    return edit


def rename(string_id, name):
    def edit(text):
        lines = text.split("\n")
        start, _ = block_span(lines, string_id)
        lines[start] = f"[{string_id} {name}]"
        return "\n".join(lines)
    return edit


# (what breaks, data, edit, fragment the error message must contain)
BROKEN_INPUTS = [
    ("missing translation", PASSWORD, drop(8, "de-DE"), "id 8 (STR_ENTER_PASSWORD) has no de-DE text"),
    ("missing id", PASSWORD, drop_block(47), "id 47 is missing"),
    ("id beyond the last", PASSWORD, lambda t: t + '\n[48 STR_EXTRA]\nen-US: "x"\n', "id 48 outside 1-47"),
    ("language name given in a driver's data", PASSWORD,
     lambda t: t.replace("[2 STR_", '[1 STR_LANGUAGE_NAME]\nen-US: "English"\n\n[2 STR_', 1),
     "id 1 is each language's own name from the language list"),
    ("English text changed in length", PASSWORD, replace(8, "en-US", '"Enter the Password"'),
     "en-US package is 2722 bytes, must be 2714"),
    ("translation of an English-only id", PASSWORD, add(3, "de-DE", '"Befehlsauthentifizierung"'),
     "id 3 is English only; remove the de-DE text"),
    ("empty line not empty", PASSWORD, replace(13, "fr-FR", '" "'), "fr-FR text of id 13 must be ''"),
    ("spacer where none belongs", PASSWORD, replace(26, "de-DE", '"   "'), "de-DE text of id 26 must be ''"),
    ("spacer missing in Japanese", PASSWORD, replace(26, "ja-JA", '""'), "ja-JA text of id 26 must be '   '"),
    ("empty translation", PASSWORD, replace(8, "it-IT", '""'), "it-IT text of id 8 is empty"),
    ("character outside UCS-2", PASSWORD, replace(33, "fr-FR", '"Empreinte \U0001F590"'), "U+1F590"),
    ("control character", PASSWORD, replace(34, "sv-SV", '"L\u00f6sen\tord"'), "control character"),
    ("hot key translated away", PASSWORD, replace(37, "de-DE", '"Einschaltkennwort ändern"'),
     "de-DE text of id 37 must name the key F7"),
    ("hot key renumbered", PASSWORD, replace(19, "es-ES", '"Pulse F10 = Aceptar"'), "must name the key F1"),
    ("escape key translated away", PASSWORD, replace(47, "fr-FR", '"Appuyez sur la touche pour annuler"'),
     "must name the key Esc"),
    ("another language's key label", PASSWORD, replace(47, "de-DE", '"Drücken Sie Échap, um abzubrechen"'),
     "must name the key Esc"),
    ("language given twice", PASSWORD, add(8, "de-DE", '"Passwort eingeben"'), "second de-DE text for id 8"),
    ("unknown language", PASSWORD, add(8, "pl-PL", '"Wprowadź hasło"'), "unknown language pl-PL"),
    ("name used twice", PASSWORD, rename(9, "STR_ENTER_PASSWORD"), "STR_ENTER_PASSWORD already names id 8"),
    ("name without the prefix", PASSWORD, rename(9, "ENTER_AGAIN"), "must start with STR_"),
    ("unterminated text", PASSWORD, replace(8, "nl-BE", '"Voer het wachtwoord in'), "unterminated"),
    ("unknown escape", PASSWORD, replace(8, "nl-BE", r'"Voer\n in"'), "unknown escape"),
    ("text after the quotes", PASSWORD, replace(8, "nl-BE", '"Voer in" x'), "unexpected 'x'"),
    ("malformed line", PASSWORD, lambda t: t.replace('da-DA: "Indtast adgangskode"', "da-DA Indtast"),
     "expected '[id NAME]'"),
    ("vendor name changed", SMBIOS, replace(2, "de-DE", '"Brel"'), "de-DE text of id 2 must be 'Brell'"),
    ("vendor language missing", SMBIOS, drop(2, "zh-TW"), "id 2 (SMBIOS_STR_VENDOR_NAME) has no zh-TW text"),
]


def list_line(code):
    """An edit of the language list's line of code."""
    def edit(transform):
        def apply(text):
            lines = text.split("\n")
            index = next(i for i, l in enumerate(lines) if l.startswith(code + " "))
            changed = transform(lines[index])
            if changed is None:
                del lines[index]
            else:
                lines[index] = changed
            return "\n".join(lines)
        return apply
    return edit


def move_first(code):
    def apply(text):
        lines = text.split("\n")
        index = next(i for i, l in enumerate(lines) if l.startswith(code + " "))
        first = next(i for i, l in enumerate(lines) if l and not l.startswith("#"))
        lines.insert(first, lines.pop(index))
        return "\n".join(lines)
    return apply


# (what breaks in the language list, edit, fragment of the message). A broken
# list fails both drivers' data and the languages header.
BROKEN_LISTS = [
    ("English not first", move_first("de-DE"), "en-US must come first, not de-DE"),
    ("code given twice", list_line("da-DA")(lambda l: l.replace("da-DA", "de-DE")), "de-DE listed twice"),
    ("SMBIOS number given twice", list_line("fi-FI")(lambda l: l.replace(" 12 ", " 5  ")),
     "SMBIOS number 5 given twice"),
    ("gap in the SMBIOS numbers", list_line("zh-TW")(lambda l: l.replace(" 14 ", " 15 ")),
     "must run from 1 to 14 without a gap"),
    ("malformed line", list_line("nl-BE")(lambda l: l.replace("10", "ten")), "expected 'xx-YY  number  name'"),
    ("language without a name", list_line("no-NO")(lambda l: "no-NO   11"), "expected 'xx-YY  number  name'"),
    ("language added without translations", list_line("zh-TW")(lambda l: l + "\npl-PL   15    Polski"),
     "has no pl-PL text"),
]


def run_generator(profile, input_path, out_dir, languages=None):
    source = os.path.join(out_dir, "out.cpp")
    header = os.path.join(out_dir, "out.h")
    result = subprocess.run(
        [sys.executable, ARGS.generator, "--languages", languages or real_list(),
         "--profile", profile, "--input", input_path, "--source", source, "--header", header],
        capture_output=True, text=True, encoding="utf-8")
    return result, source, header


def run_languages_header(languages, out_dir):
    header = os.path.join(out_dir, "Languages.h")
    result = subprocess.run(
        [sys.executable, ARGS.generator, "--languages", languages, "--languages-header", header],
        capture_output=True, text=True, encoding="utf-8")
    return result, header


def real_list():
    return os.path.join(ARGS.data_dir, "Languages.txt")


class GeneratorTest(unittest.TestCase):
    def read_data(self, name):
        with open(os.path.join(ARGS.data_dir, name), encoding="utf-8") as f:
            return f.read()

    def test_real_data_generates_self_contained_sources(self):
        for (profile, name), constant in ((PASSWORD, "STR_ENTER_PASSWORD = 8;"),
                                          (SMBIOS, "SMBIOS_STR_VENDOR_NAME = 2;")):
            with self.subTest(profile), tempfile.TemporaryDirectory() as out:
                result, source, header = run_generator(profile, os.path.join(ARGS.data_dir, name), out)
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(source, encoding="utf-8") as f:
                    includes = re.findall(r"^\s*#\s*include\s+(\S+)", f.read(), re.M)
                # The firmware flavour compiles it freestanding.
                self.assertEqual(includes, ['"uefi/UefiBase.h"'])
                with open(header, encoding="utf-8") as f:
                    self.assertIn(constant, f.read())

    def test_broken_input_fails_and_leaves_no_array(self):
        for what, (profile, name), edit, message in BROKEN_INPUTS:
            with self.subTest(what), tempfile.TemporaryDirectory() as out:
                original = self.read_data(name)
                broken = edit(original)
                self.assertNotEqual(broken, original, "the edit changed nothing")
                path = os.path.join(out, name)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(broken)
                # Outputs of an earlier good run must not survive a rejection.
                for stale in ("out.cpp", "out.h"):
                    with open(os.path.join(out, stale), "w") as f:
                        f.write("stale")
                result, source, header = run_generator(profile, path, out)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertRegex(result.stderr, rf"{re.escape(name)}(:\d+)?: error: ")
                self.assertFalse(os.path.exists(source))
                self.assertFalse(os.path.exists(header))

    def test_the_languages_header_follows_the_list(self):
        # Count, package order and the SMBIOS record's order come from the
        # list: a language moved in the list moves in the header.
        with open(real_list(), encoding="utf-8") as f:
            original = f.read()
        swapped = original.replace("es-ES   3 ", "es-ES   4 ").replace("it-IT   4 ", "it-IT   3 ")
        self.assertNotEqual(swapped, original)
        with tempfile.TemporaryDirectory() as out:
            path = os.path.join(out, "Languages.txt")
            with open(path, "w", encoding="utf-8") as f:
                f.write(swapped)
            result, header = run_languages_header(path, out)
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(header, encoding="utf-8") as f:
                text = f.read()
        self.assertIn("kLanguageCount = 14;", text)
        self.assertIn('kPackageLanguageList[] = "en-US;da-DA;de-DE;es-ES;fi-FI;', text)
        self.assertIn('{"ja-JA", 6, u"にほんご"},', text)
        record = re.search(r"kBiosLanguageCodes\[kLanguageCount \+ 1\] = \{(.*?)\};", text, re.S).group(1)
        self.assertEqual(re.findall(r'"(\w+)"', record)[:5], ["enUS", "deDE", "itIT", "esES", "frFR"])
        self.assertIn("nullptr", record)

    def test_a_broken_list_fails_every_output(self):
        with open(real_list(), encoding="utf-8") as f:
            original = f.read()
        for what, edit, message in BROKEN_LISTS:
            with self.subTest(what), tempfile.TemporaryDirectory() as out:
                broken = edit(original)
                self.assertNotEqual(broken, original, "the edit changed nothing")
                path = os.path.join(out, "Languages.txt")
                with open(path, "w", encoding="utf-8") as f:
                    f.write(broken)
                for stale in ("out.cpp", "out.h", "Languages.h"):
                    with open(os.path.join(out, stale), "w") as f:
                        f.write("stale")
                for profile, name in (PASSWORD, SMBIOS):
                    result, source, header = run_generator(profile, os.path.join(ARGS.data_dir, name), out, path)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn(message, result.stderr)
                    self.assertFalse(os.path.exists(source))
                    self.assertFalse(os.path.exists(header))
                if "has no" in message:
                    continue  # the list alone is sound; only the drivers' data lack the language
                result, header = run_languages_header(path, out)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertRegex(result.stderr, r"Languages\.txt(:\d+)?: error: ")
                self.assertFalse(os.path.exists(header))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--generator", required=True)
    parser.add_argument("--data-dir", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
