#!/usr/bin/env python3
"""The reference platform's glyph package generator: the package list's
layout (an HII package list with one simple font package of wide glyphs,
then the end package), a 16x16 glyph placed in the 19-row cell, only the
East Asian characters of the texts taken, and the refusals."""

import os
import struct
import subprocess
import sys
import tempfile
import unittest
import uuid

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "platform", "qemu", "reference"))

import make_font_package  # noqa: E402

GENERATOR = os.path.join(ROOT, "platform", "qemu", "reference", "make_font_package.py")
# U+7BA1 with a recognisable pattern: row r is (r, 0xF0 | r).
KAN = "7BA1:" + "".join("%02X%02X" % (row, 0xF0 | row) for row in range(16))
KANA = "30D1:" + "FF" * 32


class Generator(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.folder.cleanup()

    def file(self, name, text):
        path = os.path.join(self.folder.name, name)
        with open(path, "w", encoding="utf-8") as handle:
            handle.write(text)
        return path

    def generate(self, font_lines, strings):
        font = self.file("font.hex", "\n".join(font_lines) + "\n")
        texts = self.file("texts.strings", strings)
        output = os.path.join(self.folder.name, "FontGlyphs.cpp")
        done = subprocess.run([sys.executable, GENERATOR, "--font", font, "--output", output, texts],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        return done, output

    def test_the_package_list_holds_the_texts_east_asian_characters_in_order(self):
        strings = '[5 TITLE]\nen-US: "BIOS Password \u00e4"\nja-JA: "BIOS \u7ba1\u30d1"\n'
        codes = make_font_package.characters([self.file("t.strings", strings)])
        self.assertEqual(codes, [0x30D1, 0x7BA1])  # the Latin letters and the umlaut are the firmware's
        glyphs = [make_font_package.wide_glyph(code, bytes.fromhex(line.split(":")[1]))
                  for code, line in ((0x30D1, KANA), (0x7BA1, KAN))]
        data = make_font_package.package_list(glyphs)
        self.assertEqual(uuid.UUID(bytes_le=data[:16]), make_font_package.PACKAGE_LIST_GUID)
        self.assertEqual(struct.unpack_from("<I", data, 16)[0], len(data))
        header = struct.unpack_from("<I", data, 20)[0]
        self.assertEqual(header >> 24, 0x07)
        self.assertEqual(header & 0xFFFFFF, 4 + 4 + 2 * 44)
        self.assertEqual(struct.unpack_from("<HH", data, 24), (0, 2))
        self.assertEqual(data[-4:], struct.pack("<I", 4 | 0xDF << 24))
        first, second = data[28:72], data[72:116]
        self.assertEqual(struct.unpack_from("<HB", first), (0x30D1, 0x02))
        self.assertEqual(struct.unpack_from("<HB", second), (0x7BA1, 0x02))
        left, right = second[3:22], second[22:41]
        self.assertEqual(left[0], 0)  # one blank row above
        self.assertEqual(list(left[1:17]), list(range(16)))
        self.assertEqual(list(right[1:17]), [0xF0 | row for row in range(16)])
        self.assertEqual(bytes(left[17:]) + bytes(right[17:]), bytes(4))  # two blank rows below
        self.assertEqual(second[41:], bytes(3))

    def test_the_language_names_of_the_language_list_are_texts_too(self):
        # Each package's id 1 comes from the list, not from a .strings file.
        names = self.file("Languages.txt", "# code bios name\nen-US   1     English\nja-JA   6     \u306b\u307b\u3093\u3054\n"
                                           "zh-CN   13    \u7b80\u4f53\u4e2d\u6587\n")
        self.assertEqual(make_font_package.characters([names]),
                         sorted(ord(c) for c in "\u306b\u307b\u3093\u3054\u7b80\u4f53\u4e2d\u6587"))

    def test_the_source_carries_the_list_and_its_counts(self):
        done, output = self.generate([KAN, KANA], 'ja-JA: "\u7ba1\u30d1"\n')
        self.assertEqual(done.returncode, 0, done.stdout)
        with open(output) as handle:
            source = handle.read()
        self.assertIn("const UINTN kReferenceFontGlyphs = 2;", source)
        self.assertIn("const UINTN kReferenceFontPackageSize = %d;" % (20 + 8 + 88 + 4), source)

    def test_a_character_the_font_lacks_or_a_narrow_glyph_fails_the_build(self):
        for font, why in (([KANA], "U+7BA1"), (["7BA1:" + "00" * 16, KANA], "not a 16x16 glyph")):
            with self.subTest(why):
                done, _ = self.generate(font, 'ja-JA: "\u7ba1\u30d1"\n')
                self.assertNotEqual(done.returncode, 0)
                self.assertIn(why, done.stdout)

    def test_a_missing_font_file_names_the_package(self):
        texts = self.file("texts.strings", 'ja-JA: "\u7ba1"\n')
        done = subprocess.run([sys.executable, GENERATOR, "--font", os.path.join(self.folder.name, "none.hex"),
                               "--output", os.path.join(self.folder.name, "out.cpp"), texts],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("unifont", done.stdout)


if __name__ == "__main__":
    unittest.main()
