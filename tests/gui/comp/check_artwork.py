#!/usr/bin/python3
"""Checks the generated artwork: every file the program loads is there at its
size, the table skins paint each field at its rectangle of the board geometry
in the right colour, the three looks differ only on fields and keys, sounds
have the mixer's format, and two runs of the generator give the same bytes."""
import filecmp
import json
import os
import subprocess
import sys
import tempfile
import unittest
import warnings
import wave

from PIL import Image

warnings.simplefilter("ignore", ResourceWarning)

ASSETS = sys.argv.pop(1) if len(sys.argv) > 1 else "build/assets"
GENERATOR = sys.argv.pop(1) if len(sys.argv) > 1 else "tools/artwork/generate.py"
GEOMETRY = os.path.join(os.path.dirname(GENERATOR), "board_geometry.json")
SKIN = os.path.join(ASSETS, "SKIN1")
BOARD_Y = 176
REDS = {1, 3, 5, 7, 9, 12, 14, 16, 18, 19, 21, 23, 25, 27, 30, 32, 34, 36}


def colour_class(rgb):
    r, g, b = rgb[:3]
    if r > 120 and r > 2 * g and r > 2 * b:
        return "red"
    if g > 90 and g > r + 40 and g > b + 20:
        return "green"
    if r < 60 and g < 60 and b < 60:
        return "black"
    return "other"


def expected_class(n):
    if n in (0, 37):
        return "green"
    return "red" if n in REDS else "black"


def majority(img, points):
    counts = {}
    for p in points:
        c = colour_class(img.getpixel(p))
        counts[c] = counts.get(c, 0) + 1
    return max(counts, key=counts.get)


class Files(unittest.TestCase):
    SIZES = {
        "Screen1280_normal.png": (1280, 1024), "Screen1280_hover.png": (1280, 1024),
        "Screen1280_disable_win.png": (1280, 1024), "Track1280_normal.png": (1280, 1024),
        "Track1280_hover.png": (1280, 1024), "Track1280_disable_win.png": (1280, 1024),
        "00_Screen1280_normal.png": (1280, 1024), "00_Track1280_disable_win.png": (1280, 1024),
        "smallButtonN.png": (80, 54), "smallButtonH.png": (80, 54), "smallButtonP.png": (80, 54),
        "smallButtonD.png": (80, 54), "bigButtonN.png": (169, 94), "bigButtonD.png": (169, 94),
        "MsgPanel.png": (858, 189), "SetupPanel.png": (820, 710), "AdminPanel.png": (300, 500),
        "PayPanel.png": (300, 500), "CountersPanel.png": (300, 500), "ClientLock.png": (722, 665),
        "JackpotBack.png": (440, 66), "JackpotBackDisabled.png": (440, 66),
        "JackpotBackOff.png": (440, 66),
        "JackpotWin.png": (1280, 1024), "StatisticsWindow.png": (1185, 662),
        "00_StatisticsWindow.png": (1185, 662), "StatisticsWheel.png": (557, 557),
        "00_StatisticsWheel.png": (557, 557), "NoLastGame.png": (1280, 1024),
        "TouchCalib.png": (1280, 1024), "TouchCalibConfirm.png": (1280, 1024),
        "HelpEng.jpg": (1280, 1024), "00_HelpEng.jpg": (1280, 1024),
        "ScreenSaver.jpg": (1280, 1024),
    }

    def test_pictures_at_their_sizes(self):
        for name, size in self.SIZES.items():
            with self.subTest(name=name):
                self.assertEqual(Image.open(os.path.join(SKIN, name)).size, size)
        self.assertEqual(Image.open(os.path.join(ASSETS, "Loading.png")).size, (1280, 1024))

    def test_strips_and_fonts(self):
        chips = Image.open(os.path.join(SKIN, "chips.png")).convert("RGB")
        self.assertEqual(chips.size[1], 47)
        self.assertEqual(chips.size[0] % 45, 0)
        self.assertGreaterEqual(chips.size[0] // 45, 2)
        self.assertEqual(chips.getpixel((0, 0)), (255, 0, 255))   # colour key around the chip
        frames = Image.open(os.path.join(SKIN, "CurrentChips.bmp")).convert("RGB")
        self.assertEqual(frames.size[1], 50)
        self.assertEqual(frames.size[0] % 50, 0)
        self.assertEqual(frames.getpixel((0, 0)), (255, 255, 255))  # white key
        self.assertEqual(chips.size[0] // 45, 6)   # plain, won, then the chips of 1, 5, 10 and 25
        console = Image.open(os.path.join(SKIN, "ConsoleFont.bmp")).convert("L")
        self.assertEqual(console.size[0] % 256, 0)
        cw = console.size[0] // 256
        for c in "_gjy|A":   # every glyph inside its cell, the underscore too
            cell = console.crop((ord(c) * cw, 0, ord(c) * cw + cw, console.size[1]))
            self.assertIsNotNone(cell.point(lambda v: 255 if v > 60 else 0).getbbox(), c)
        for name in ("AppFont.ttf", "AppFontSlim.ttf", "BoardChipsFont.ttf", "PlayChipFont.ttf"):
            with open(os.path.join(SKIN, name), "rb") as f:
                self.assertIn(f.read(4), (b"\x00\x01\x00\x00", b"true", b"OTTO"))
        for colour in ("Red", "Blk", "Grn"):
            small = Image.open(os.path.join(SKIN, colour + "Num.png"))
            large = Image.open(os.path.join(SKIN, colour + "NumL.png"))
            self.assertLessEqual(small.size[1] + 20, 64)   # fits the bar with the colour shift
            self.assertLessEqual(large.size[1], 64)

    def test_picture_texts_of_both_languages(self):
        for language in (11, 12):
            folder = os.path.join(SKIN, "TextImages", str(language))
            for number, size in ((21, (729, 36)), (207, (848, 25)), (788, (848, 25)), (100, (848, 25))):
                img = Image.open(os.path.join(folder, "%d.png" % number))
                self.assertEqual(img.size, size, (language, number))
                self.assertIsNotNone(img.getbbox(), (language, number))   # it says something

    def test_sounds_in_mixer_format(self):
        names = ["button_press.wav", "menu_select.wav", "menu_back.wav", "menu_validate.wav",
                 "selection.wav", "bet_place_normal.wav", "bet_place_group.wav",
                 "bet_place_error.wav", "bet_clear_current.wav", "bet_clear_all.wav",
                 "bet_repeat.wav", "bet_store_to_memory.wav", "bet_restore_from_memory.wav",
                 "plain_win.wav", "jackpot_win.wav", "intro.wav"]
        for name in names:
            with self.subTest(name=name):
                with wave.open(os.path.join(ASSETS, "AUDIO", name)) as w:
                    self.assertEqual(w.getframerate(), 22050)
                    self.assertEqual(w.getsampwidth(), 2)
                    self.assertEqual(w.getnchannels(), 2)
                    self.assertGreater(w.getnframes(), 500)
                    self.assertLess(w.getnframes(), 22050 * 4)


class Skins(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(GEOMETRY) as f:
            cls.geometry = json.load(f)

    def looks(self, prefix, view):
        return [Image.open(os.path.join(SKIN, "%s%s1280_%s.png" % (prefix, view, look))).convert("RGB")
                for look in ("normal", "hover", "disable_win")]

    def test_table_fields_stand_at_their_rectangles(self):
        for prefix, kind in (("", "singleZero"), ("00_", "doubleZero")):
            normal, hover, win = self.looks(prefix, "Screen")
            for b in self.geometry[kind]["tableButtons"]:
                n = b["index"]
                x, y, w, h = b["rect"]
                y += BOARD_Y
                # sample near the four corners, away from the gold line and the text
                pts = [(x + 8, y + 8), (x + w - 9, y + 8), (x + 8, y + h - 9), (x + w - 9, y + h - 9)]
                with self.subTest(kind=kind, button=n):
                    if n <= 37:
                        self.assertEqual(majority(normal, pts), expected_class(n))
                    p = pts[0]
                    self.assertNotEqual(normal.getpixel(p), hover.getpixel(p))
                    self.assertNotEqual(normal.getpixel(p), win.getpixel(p))
                    # the middle of the top edge, inside the gold frame, too
                    if n <= 36 and 1 <= n:
                        inside = normal.getpixel((x + w // 2, y + 8))
                        self.assertEqual(colour_class(inside), expected_class(n))

    def test_track_segments_carry_their_numbers_colours(self):
        for prefix, kind in (("", "singleZero"), ("00_", "doubleZero")):
            normal, hover, _ = self.looks(prefix, "Track")
            for b in self.geometry[kind]["trackButtons"]:
                n = b["index"]
                if n > 37:
                    continue
                if "rect" in b:  # a straight part of the ring
                    x, y, w, h = b["rect"]
                    b = {"points": [(x, y), (x + w, y), (x + w, y + h), (x, y + h)]}
                pts = [(px, py + BOARD_Y) for px, py in b["points"]]
                cx = sum(p[0] for p in pts) / len(pts)
                cy = sum(p[1] for p in pts) / len(pts)
                # points between the centre and each corner, clear of the number text
                samples = [(int(cx + (px - cx) * 0.75), int(cy + (py - cy) * 0.75)) for px, py in pts]
                with self.subTest(kind=kind, number=n):
                    self.assertEqual(majority(normal, samples), expected_class(n))
                    self.assertNotEqual(normal.getpixel(samples[0]), hover.getpixel(samples[0]))

    def test_looks_agree_outside_fields_and_keys(self):
        normal, hover, win = self.looks("", "Screen")
        for p in ((640, BOARD_Y + 10), (20, BOARD_Y + 590), (1270, BOARD_Y + 600), (700, 1010)):
            self.assertEqual(normal.getpixel(p), hover.getpixel(p))
            self.assertEqual(normal.getpixel(p), win.getpixel(p))
        # bottom-row keys: normal, pressed and disabled looks differ
        key = (23 + 30, 905 + 70)
        self.assertNotEqual(normal.getpixel(key), hover.getpixel(key))
        self.assertNotEqual(normal.getpixel(key), win.getpixel(key))


class JackpotStrips(unittest.TestCase):
    # Where the switched-off strip writes "OFF" (beside the title) and where
    # the pot's box lies.
    WORD = (140, 26, 160, 40)
    POT = (190, 10, 250, 32)

    def light_pixels(self, name, box):
        img = Image.open(os.path.join(SKIN, name)).convert("RGB").crop(box)
        return sum(1 for p in img.getdata() if sum(p) > 300)

    def test_off_only_on_the_switched_off_strip(self):
        self.assertGreater(self.light_pixels("JackpotBackOff.png", self.WORD), 10)
        for name in ("JackpotBack.png", "JackpotBackDisabled.png"):
            with self.subTest(name=name):
                self.assertEqual(self.light_pixels(name, self.WORD), 0)   # no word there
                self.assertEqual(self.light_pixels(name, self.POT), 0)    # the pot's dark box

    def test_lock_picture_leaves_the_bar_free(self):
        # Opaque over the board above the banner, clear from the banner's top
        # (screen y 548, picture row 316) down: jackpot strip and amounts read through.
        img = Image.open(os.path.join(SKIN, "ClientLock.png"))
        alpha = img.getchannel("A")
        self.assertEqual(alpha.getpixel((361, 150)), 255)
        self.assertIsNone(alpha.crop((0, 316, 722, 665)).getbbox())


class Generator(unittest.TestCase):
    def test_two_runs_give_the_same_files(self):
        with tempfile.TemporaryDirectory() as a, tempfile.TemporaryDirectory() as b:
            for out in (a, b):
                subprocess.run([sys.executable, GENERATOR, "--out", out], check=True, timeout=120)
            cmp = filecmp.dircmp(os.path.join(a, "SKIN1"), os.path.join(b, "SKIN1"))
            self.assertFalse(cmp.left_only or cmp.right_only)
            _, mismatch, errors = filecmp.cmpfiles(os.path.join(a, "SKIN1"), os.path.join(b, "SKIN1"),
                                                   cmp.common_files, shallow=False)
            self.assertEqual(mismatch, [])
            self.assertEqual(errors, [])


if __name__ == "__main__":
    unittest.main()
