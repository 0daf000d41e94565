#!/usr/bin/env python3
"""The screenshot command's own pieces on the host: the PPM to PNG
conversion (with the PPM still being written) and the checks of the
pictures, each of which must fail on the fault it is there for."""

import os
import sys
import tempfile
import unittest
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))
sys.path.insert(0, os.path.join(ROOT, "platform", "qemu"))

import make_screens  # noqa: E402
import run_scenario  # noqa: E402
import screen_png  # noqa: E402

WIDTH, HEIGHT = make_screens.EXPECTED_SIZE


def ppm(width, height, pixels, comment=b""):
    return b"P6\n" + comment + b"%d %d\n255\n" % (width, height) + pixels


def screen(colour=(10, 20, 30), box=None, width=WIDTH, height=HEIGHT):
    """RGB bytes of a flat screen, with a box of another colour when given
    as (x, y, w, h, colour)."""
    pixels = bytearray(bytes(colour) * (width * height))
    if box:
        x, y, w, h, inner = box
        for row in range(y, y + h):
            pixels[(row * width + x) * 3:(row * width + x + w) * 3] = bytes(inner) * w
    return bytes(pixels)


class Conversion(unittest.TestCase):
    def test_round_trip_keeps_every_pixel(self):
        pixels = bytes((i * 7) % 256 for i in range(13 * 5 * 3))
        for comment in (b"", b"# made by QEMU\n"):
            png = screen_png.ppm_to_png(ppm(13, 5, pixels, comment))
            self.assertEqual(screen_png.read_png(png), (13, 5, pixels))

    def test_a_ppm_still_being_written_is_incomplete_not_wrong(self):
        whole = ppm(4, 4, bytes(48))
        for cut in (0, 3, 9, len(whole) - 1):
            with self.assertRaises(screen_png.IncompleteImage, msg="cut at %d" % cut):
                screen_png.parse_ppm(whole[:cut])

    def test_other_images_are_refused(self):
        for data in (b"P3\n1 1\n255\n0 0 0\n", b"P6\n1 1\n65535\n" + bytes(6), b"P6\nx 1\n255\n" + bytes(3)):
            with self.assertRaises(ValueError):
                screen_png.parse_ppm(data)

    def test_a_damaged_png_is_refused(self):
        png = bytearray(screen_png.ppm_to_png(ppm(2, 2, bytes(12))))
        png[40] ^= 0xFF  # inside the pixel data: its CRC no longer holds
        with self.assertRaises(ValueError):
            screen_png.read_png(bytes(png))
        with self.assertRaises(ValueError):
            screen_png.read_png(b"GIF89a")

    def test_filtered_rows_of_other_encoders_are_read(self):
        # Two rows: 'Sub' then 'Up' filtered.
        raw = bytes([1, 10, 20, 30, 5, 5, 5, 2, 1, 1, 1, 1, 1, 1])
        body = (b"\0\0\0\x02" b"\0\0\0\x02" b"\x08\x02\x00\x00\x00")
        png = (screen_png.PNG_SIGNATURE + screen_png._chunk(b"IHDR", body) +
               screen_png._chunk(b"IDAT", zlib.compress(raw)) + screen_png._chunk(b"IEND", b""))
        self.assertEqual(screen_png.read_png(png), (2, 2, bytes([10, 20, 30, 15, 25, 35, 11, 21, 31, 16, 26, 36])))


class Checks(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.out = self.folder.name

    def tearDown(self):
        self.folder.cleanup()

    def write(self, name, pixels, width=WIDTH, height=HEIGHT):
        with open(os.path.join(self.out, name + ".png"), "wb") as handle:
            handle.write(screen_png.encode_png(width, height, pixels))

    def gallery(self, names):
        path = os.path.join(self.out, "README.md")
        with open(path, "w") as handle:
            for name in names:
                handle.write('| <img src="%s.png" width="256"> | text | scenario |\n' % name)
        return path

    def test_good_pictures_pass(self):
        self.write("admin-prompt", screen(box=(300, 300, 400, 200, (230, 230, 230))))
        self.write("system-locked", screen(box=(300, 320, 400, 120, (200, 40, 30))))
        wanted = ["admin-prompt", "system-locked"]
        self.assertEqual(make_screens.check(self.out, wanted, self.gallery(wanted)), [])

    def test_each_fault_is_found(self):
        dialog = screen(box=(300, 300, 400, 200, (230, 230, 230)))
        cases = [
            ("flat colour", lambda: self.write("admin-prompt", screen()), "one flat colour"),
            ("wrong size", lambda: self.write("admin-prompt", screen(width=800, height=600), 800, 600), "800x600"),
            ("not a PNG", lambda: open(os.path.join(self.out, "admin-prompt.png"), "wb").write(b"BM"), "not a readable PNG"),
            ("missing", lambda: None, "admin-prompt.png was not made"),
            ("same as the lock-out", lambda: self.write("admin-prompt", dialog), "show the same screen"),
            ("made by no scenario", lambda: (self.write("admin-prompt", screen(box=(0, 0, 5, 5, (1, 2, 3)))),
                                            self.write("stray", dialog)), "stray.png is made by no scenario"),
        ]
        for label, make, expected in cases:
            with self.subTest(label):
                for name in os.listdir(self.out):
                    os.remove(os.path.join(self.out, name))
                self.write("system-locked", dialog)
                make()
                problems = make_screens.check(self.out, ["admin-prompt", "system-locked"])
                self.assertTrue(any(expected in problem for problem in problems), problems)

    def test_the_gallery_must_show_exactly_the_pictures(self):
        self.write("admin-prompt", screen(box=(300, 300, 400, 200, (230, 230, 230))))
        self.write("system-locked", screen(box=(300, 320, 400, 120, (200, 40, 30))))
        wanted = ["admin-prompt", "system-locked"]
        problems = make_screens.check(self.out, wanted, self.gallery(["admin-prompt", "old-screen"]))
        self.assertIn("the gallery does not show system-locked.png", problems)
        self.assertIn("the gallery shows old-screen.png, which no scenario makes", problems)

    def test_scenario_screenshots_are_read_in_order(self):
        path = os.path.join(self.out, "a.scn")
        with open(path, "w") as handle:
            handle.write('# screenshot not-this\nscreenshot first after "Password: "\ntype "x"\nscreenshot second\n')
        self.assertEqual(make_screens.screenshots(path), ["first", "second"])


class ScreenshotDirective(unittest.TestCase):
    def test_a_screenshot_waits_in_line_with_the_keys(self):
        scenario = run_scenario.parse_scenario('boot\nkey esc after "A"\nscreenshot admin-prompt after "B"\ntype "x"\n')
        self.assertEqual(scenario.boots[0].inputs,
                         [("key", "esc", "A"), ("screenshot", "admin-prompt", "B"), ("type", "x", None)])

    def test_names_that_are_no_file_name_are_refused(self):
        for name in ("../up", "Admin", "a b", "-x"):
            with self.subTest(name), self.assertRaises(run_scenario.SetupError):
                run_scenario.parse_scenario('boot\nscreenshot "%s"\n' % name)

    def test_a_screenshot_never_taken_fails_the_boot_only_when_screens_are_wanted(self):
        boot = run_scenario.parse_scenario('boot\nscreenshot never after "not on screen"\n').boots[0]
        report = run_scenario.BootReport()
        report.outcome = "poweroff"
        report.results.append(run_scenario.Result("harness", {"phase": "done", "failed": "0"}, "RESULT harness"))
        self.assertEqual(run_scenario.check_boot(boot, report), [])
        self.assertTrue(any("screenshot never not taken" in p for p in run_scenario.check_boot(boot, report, screens=True)))


if __name__ == "__main__":
    unittest.main()
