#!/usr/bin/python3
"""Makes the terminal's pictures, fonts and sounds.

Writes into OUT (default ./assets):
  OUT/Loading.png
  OUT/SKIN1/...   pictures, fonts, help pages (OUT/OEM_SKIN2 links to it)
  OUT/AUDIO/...   sounds

Everything is drawn from code and from board_geometry.json (the table and
racetrack fields, in board coordinates); the output is the same on every run.
"""
import argparse
import json
import math
import os
import re
import shutil
import struct
import sys
import wave

from PIL import Image, ImageDraw, ImageFilter, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
DEJAVU = "/usr/share/fonts/truetype/dejavu"

SCREEN_W, SCREEN_H = 1280, 1024
BOARD_X, BOARD_Y, BOARD_W, BOARD_H = 0, 176, 1280, 608

# Palette
FELT = (18, 104, 52)
FELT_DARK = (9, 62, 30)
RED = (178, 22, 30)
BLACK = (22, 22, 24)
GREEN = (0, 128, 64)
GOLD = (214, 176, 70)
GOLD_LIGHT = (250, 222, 130)
GOLD_DARK = (140, 105, 30)
CREAM = (255, 255, 214)
WHITE = (255, 255, 255)
GREY = (138, 152, 143)
WOOD_TOP = (52, 26, 14)
WOOD_BOTTOM = (24, 11, 6)
PANEL = (16, 34, 26)
MAGENTA = (255, 0, 255)

REDS = {1, 3, 5, 7, 9, 12, 14, 16, 18, 19, 21, 23, 25, 27, 30, 32, 34, 36}

FONT_FILES = {
    "AppFont.ttf": "DejaVuSans-Bold.ttf",
    "AppFontSlim.ttf": "DejaVuSansCondensed.ttf",
    "BoardChipsFont.ttf": "DejaVuSansCondensed-Bold.ttf",
    "PlayChipFont.ttf": "DejaVuSans-Bold.ttf",
}

_font_cache = {}


def font(size, face="DejaVuSans-Bold.ttf"):
    key = (size, face)
    if key not in _font_cache:
        _font_cache[key] = ImageFont.truetype(os.path.join(DEJAVU, face), size)
    return _font_cache[key]


def number_colour(n):
    if n == 0 or n == 37:
        return GREEN
    return RED if n in REDS else BLACK


def number_text(n):
    return "00" if n == 37 else str(n)


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def vgradient(size, top, bottom):
    w, h = size
    col = Image.new("RGB", (1, max(h, 1)))
    for y in range(h):
        col.putpixel((0, y), mix(top, bottom, y / max(h - 1, 1)))
    return col.resize((w, h))


def radial_felt(size, centre=FELT, edge=FELT_DARK):
    """Felt: lighter in the middle, darker towards the edges."""
    w, h = size
    g = Image.radial_gradient("L").resize((w, h), Image.BILINEAR)  # 0 centre .. 255 edge
    a = Image.new("RGB", (w, h), centre)
    b = Image.new("RGB", (w, h), edge)
    mask = g.point(lambda v: min(255, int(v * 1.15)))
    felt = Image.composite(b, a, mask)
    # a fine diagonal weave so it does not look flat
    weave = Image.new("L", (4, 4), 0)
    for i in range(4):
        weave.putpixel((i, i), 14)
    tile = Image.new("L", (w, h))
    # build the weave cheaply by tiling one row band
    band = Image.new("L", (w, 4))
    for x in range(0, w, 4):
        band.paste(weave, (x, 0))
    for y in range(0, h, 4):
        tile.paste(band, (0, y))
    dark = Image.new("RGB", (w, h), (0, 0, 0))
    return Image.composite(dark, felt, tile)


def text(draw, xy, s, size, fill=WHITE, face="DejaVuSans-Bold.ttf", anchor="mm", stroke=0,
         stroke_fill=(0, 0, 0)):
    draw.text(xy, s, font=font(size, face), fill=fill, anchor=anchor, stroke_width=stroke,
              stroke_fill=stroke_fill)


def fit_text(draw, box, s, size, fill=WHITE, face="DejaVuSans-Bold.ttf", stroke=0):
    """Centred text that fits the box (shrinks the size when needed)."""
    x, y, w, h = box
    while size > 8:
        l, t, r, b = draw.textbbox((0, 0), s, font=font(size, face), stroke_width=stroke)
        if r - l <= w - 8 and b - t <= h - 4:
            break
        size -= 1
    text(draw, (x + w / 2, y + h / 2), s, size, fill, face, stroke=stroke)


def rounded(draw, box, radius, fill=None, outline=None, width=1):
    x, y, w, h = box
    draw.rounded_rectangle((x, y, x + w - 1, y + h - 1), radius=radius, fill=fill,
                           outline=outline, width=width)


# --------------------------------------------------------------- keys

KEY_LOOKS = {
    # look: (gradient top, gradient bottom, border, text)
    "normal": ((86, 20, 24), (38, 6, 10), GOLD, WHITE),
    "hover": ((250, 214, 110), (176, 120, 30), GOLD_LIGHT, (40, 16, 6)),
    "win": ((90, 90, 90), (52, 52, 52), (120, 120, 120), (170, 170, 170)),
}


def draw_key(img, box, label, look, radius=12, size=22, second=None):
    x, y, w, h = box
    if w <= 0 or h <= 0:
        return
    top, bottom, border, ink = KEY_LOOKS[look]
    body = vgradient((w, h), top, bottom)
    mask = Image.new("L", (w, h), 0)
    ImageDraw.Draw(mask).rounded_rectangle((0, 0, w - 1, h - 1), radius=radius, fill=255)
    # drop shadow
    shadow = Image.new("L", (w + 8, h + 8), 0)
    ImageDraw.Draw(shadow).rounded_rectangle((4, 6, w + 3, h + 5), radius=radius, fill=140)
    shadow = shadow.filter(ImageFilter.GaussianBlur(3))
    img.paste((0, 0, 0), (x - 4, y - 4), shadow)
    img.paste(body, (x, y), mask)
    d = ImageDraw.Draw(img)
    d.rounded_rectangle((x, y, x + w - 1, y + h - 1), radius=radius, outline=border, width=3)
    # a soft highlight along the top
    hl = Image.new("L", (w - 8, max(h // 3, 1)), 0)
    ImageDraw.Draw(hl).rounded_rectangle((0, 0, w - 9, max(h // 3, 1) - 1), radius=radius // 2,
                                         fill=40)
    img.paste((255, 255, 255), (x + 4, y + 4), hl)
    if label:
        if second:
            fit_text(d, (x, y + 4, w, h // 2), label, size, ink)
            fit_text(d, (x, y + h // 2, w, h // 2 - 4), second, size - 6, ink)
        else:
            fit_text(d, (x, y, w, h), label, size, ink)


def draw_chip(img, box, colour, value, look):
    x, y, w, h = box
    cx, cy = x + w / 2, y + h / 2
    r = min(w, h) / 2 - 4
    d = ImageDraw.Draw(img)
    if look == "hover":
        # a golden halo round the marked chip, fading out before the key's corners
        glow = Image.new("L", (w + 20, h + 20), 0)
        gr = r + 6
        ImageDraw.Draw(glow).ellipse((w / 2 + 10 - gr, h / 2 + 10 - gr, w / 2 + 10 + gr,
                                      h / 2 + 10 + gr), fill=235)
        glow = glow.filter(ImageFilter.GaussianBlur(3))
        img.paste(GOLD_LIGHT, (x - 10, y - 10), glow)
    if look == "win":
        colour = mix(colour, (110, 110, 110), 0.7)
    d.ellipse((cx - r, cy - r, cx + r, cy + r), fill=colour, outline=(20, 20, 20), width=2)
    # edge stripes
    for k in range(8):
        a = k * math.pi / 4
        x1, y1 = cx + math.cos(a) * (r - 7), cy + math.sin(a) * (r - 7)
        d.line((x1, y1, cx + math.cos(a) * (r - 1), cy + math.sin(a) * (r - 1)), fill=WHITE,
               width=6)
    ri = r * 0.62
    d.ellipse((cx - ri, cy - ri, cx + ri, cy + ri), fill=mix(colour, WHITE, 0.25),
              outline=WHITE, width=2)
    if value:
        text(d, (cx, cy), value, 26, WHITE, stroke=3, stroke_fill=(20, 20, 20))


# --------------------------------------------------------------- the bar around the board

TOP_KEYS = [  # (x, y, w, h, label)
    (34, 21, 140, 70, "SERIES 5/8"),
    (180, 21, 140, 70, "BIG SERIES"),
    (34, 96, 140, 70, "ZERO GAME"),
    (180, 96, 140, 70, "ORPHANS"),
    (1041, 97, 197, 72, "NEIGHBOURS"),
]
NEIGHBOUR_WIDTH_KEYS = [(1041, 22, 48, 68, "1"), (1091, 22, 48, 68, "2"),
                        (1140, 22, 48, 68, "3"), (1189, 22, 48, 68, "4")]
BOTTOM_KEYS = [
    (23, 905, 169, 94, "CASH OUT"),
    (392, 907, 163, 88, "STATISTICS"),
    (563, 905, 169, 94, None),  # view switch: "RACETRACK" on the table skin, "TABLE" on the track skin
    (738, 905, 169, 94, "CLEAR"),
    (913, 905, 169, 94, "REPEAT"),
    (1088, 905, 169, 94, "START"),
]
DENOMINATION_KEYS = [(198, 950, 91, 48, "\u2013"), (293, 950, 91, 48, "+")]
CHIP_KEYS = [((29, 811, 82, 81), (236, 236, 236)), ((111, 811, 82, 81), (200, 28, 36)),
             ((192, 811, 82, 81), (30, 80, 190)), ((273, 811, 82, 81), (20, 140, 60))]
CHIP_VALUES = ["1", "5", "10", "25"]  # the bar's chip values, in the keys' order
CREDIT_DISPLAYS = [(382, 822, 142, 56), (529, 822, 142, 56), (676, 822, 142, 56),
                   (824, 822, 142, 56), (970, 822, 142, 56), (1116, 822, 142, 56)]
TIME_BAR = (351, 100, 595, 39)
NUMBER_STRIP = (347, 18, 665, 64)


def frame(img):
    """Wooden rail above and below the betting area, with gold trim."""
    img.paste(vgradient((SCREEN_W, BOARD_Y), WOOD_TOP, WOOD_BOTTOM), (0, 0))
    img.paste(vgradient((SCREEN_W, SCREEN_H - BOARD_Y - BOARD_H), WOOD_BOTTOM, WOOD_TOP),
              (0, BOARD_Y + BOARD_H))
    d = ImageDraw.Draw(img)
    for y in (BOARD_Y - 4, BOARD_Y + BOARD_H):
        d.rectangle((0, y, SCREEN_W, y + 3), fill=GOLD)
        d.line((0, y + 1, SCREEN_W, y + 1), fill=GOLD_LIGHT)
    # status line
    d.rectangle((0, 1000, SCREEN_W, SCREEN_H), fill=(8, 8, 8))
    d.line((0, 1000, SCREEN_W, 1000), fill=GOLD_DARK)


def bar(img, look, track):
    d = ImageDraw.Draw(img)
    # last numbers strip and betting time recess
    x, y, w, h = NUMBER_STRIP
    rounded(d, (x - 4, y - 4, w + 8, h + 8), 10, fill=(6, 6, 6), outline=GOLD_DARK, width=2)
    x, y, w, h = TIME_BAR
    rounded(d, (x - 4, y - 4, w + 8, h + 8), 8, fill=(6, 6, 6), outline=GOLD_DARK, width=2)
    if look == "normal":
        # full time bar: green to amber to red
        band = Image.new("RGB", (w, h))
        for i in range(w):
            t = i / (w - 1)
            c = mix((40, 190, 60), (240, 200, 40), t * 2) if t < 0.5 else \
                mix((240, 200, 40), (210, 40, 30), (t - 0.5) * 2)
            ImageDraw.Draw(band).line((i, 0, i, h), fill=c)
        shine = vgradient((w, h), (255, 255, 255), (0, 0, 0))
        band = Image.blend(band, shine, 0.18)
        img.paste(band, (x, y))
    else:
        img.paste(vgradient((w, h), (30, 30, 30), (12, 12, 12)), (x, y))
    text(d, (x + w / 2, y - 14), "BETTING TIME", 11, GREY)
    text(d, (NUMBER_STRIP[0] + NUMBER_STRIP[2] / 2, NUMBER_STRIP[1] - 11), "LAST NUMBERS", 11, GREY)

    for (kx, ky, kw, kh, label) in TOP_KEYS:
        draw_key(img, (kx, ky, kw, kh), label, look, size=19)
    text(d, (1140, 12), "NEIGHBOURS WIDTH", 10, GREY)
    for (kx, ky, kw, kh, label) in NEIGHBOUR_WIDTH_KEYS:
        draw_key(img, (kx, ky, kw, kh), label, look, radius=8, size=28)

    for (box, colour), value in zip(CHIP_KEYS, CHIP_VALUES):
        draw_chip(img, box, colour, value, look)

    for box in CREDIT_DISPLAYS:
        rounded(d, box, 8, fill=(6, 8, 7), outline=GOLD_DARK, width=2)
    # denomination
    rounded(d, (206, 912, 172, 34), 8, fill=(6, 8, 7), outline=GOLD_DARK, width=2)
    for (kx, ky, kw, kh, label) in DENOMINATION_KEYS:
        draw_key(img, (kx, ky, kw, kh), label, look, radius=10, size=30)

    for (kx, ky, kw, kh, label) in BOTTOM_KEYS:
        if label is None:
            label = "TABLE" if track else "RACETRACK"
        draw_key(img, (kx, ky, kw, kh), label, look, size=22)


# --------------------------------------------------------------- the betting area

FIELD_LOOK = {"normal": 0.0, "hover": 0.38, "win": 0.0}


def field_fill(base, look):
    if look == "hover":
        return mix(base, WHITE, 0.38)
    if look == "win":
        # a lit, bright gold: unmistakably a winning field, not a dimmed one
        return mix(base, (255, 214, 40), 0.85)
    return base


def poly_of(entry, oy):
    if "rect" in entry:
        x, y, w, h = entry["rect"]
        return [(x, y + oy), (x + w, y + oy), (x + w, y + h + oy), (x, y + h + oy)]
    return [(p[0], p[1] + oy) for p in entry["points"]]


def centroid(points):
    a = cx = cy = 0.0
    n = len(points)
    for i in range(n):
        x0, y0 = points[i]
        x1, y1 = points[(i + 1) % n]
        c = x0 * y1 - x1 * y0
        a += c
        cx += (x0 + x1) * c
        cy += (y0 + y1) * c
    if abs(a) < 1e-9:
        xs = [p[0] for p in points]
        ys = [p[1] for p in points]
        return (sum(xs) / n, sum(ys) / n)
    a *= 0.5
    return (cx / (6 * a), cy / (6 * a))


OUTSIDE_LABELS = {38: "1st 12", 39: "2nd 12", 40: "3rd 12", 44: "1 - 18", 45: "EVEN",
                  48: "ODD", 49: "19 - 36", 41: "2 to 1", 42: "2 to 1", 43: "2 to 1"}


def diamond(d, cx, cy, w, h, fill):
    d.polygon([(cx, cy - h / 2), (cx + w / 2, cy), (cx, cy + h / 2), (cx - w / 2, cy)],
              fill=fill, outline=GOLD_LIGHT)


def table_view(img, geo, look):
    oy = BOARD_Y
    img.paste(radial_felt((BOARD_W, BOARD_H)), (BOARD_X, BOARD_Y))
    d = ImageDraw.Draw(img)
    for b in geo["tableButtons"]:
        idx = b["index"]
        pts = poly_of(b, oy)
        x0, y0 = pts[0]
        x1, y1 = pts[2]
        if idx <= 37:
            base = number_colour(idx)
            d.rectangle((x0, y0, x1, y1), fill=field_fill(base, look))
        else:
            base = mix(FELT, (0, 0, 0), 0.12)
            d.rectangle((x0, y0, x1, y1), fill=field_fill(base, look) if look != "normal" else None)
    # gold lines over every field
    for b in geo["tableButtons"]:
        pts = poly_of(b, oy)
        d.rectangle((pts[0][0], pts[0][1], pts[2][0], pts[2][1]), outline=GOLD, width=3)
    for b in geo["tableButtons"]:
        idx = b["index"]
        pts = poly_of(b, oy)
        cx, cy = centroid(pts)
        w = pts[2][0] - pts[0][0]
        h = pts[2][1] - pts[0][1]
        if idx <= 37:
            size = 44 if idx != 0 or h < 200 else 60
            ink = (40, 20, 0) if look == "win" else WHITE
            text(d, (cx, cy), number_text(idx), size, ink, stroke=2 if look != "win" else 0)
        elif idx == 47:
            diamond(d, cx, cy, w * 0.55, h * 0.6, field_fill(RED, look))
        elif idx == 46:
            diamond(d, cx, cy, w * 0.55, h * 0.6, field_fill(BLACK, look))
        else:
            ink = (40, 20, 0) if look == "win" else CREAM
            fit_text(d, (pts[0][0], pts[0][1], w, h), OUTSIDE_LABELS.get(idx, ""), 34, ink)


SERIES_LABELS = {53: "ZERO GAME", 54: "BIG SERIES", 55: "ORPHANS", 56: "SERIES 5/8"}
SERIES_LABELS_00 = {54: "ORPHANS", 55: "SERIES 5/8", 56: "BIG SERIES"}  # what each band places


def track_view(img, geo, look, double_zero):
    oy = BOARD_Y
    img.paste(radial_felt((BOARD_W, BOARD_H)), (BOARD_X, BOARD_Y))
    d = ImageDraw.Draw(img)
    numbers = [b for b in geo["trackButtons"] if b["index"] <= 37]
    series = [b for b in geo["trackButtons"] if b["index"] >= 53]
    # outer shadow of the ring
    for b in numbers:
        pts = poly_of(b, oy)
        d.polygon([(x + 3, y + 4) for (x, y) in pts], fill=(6, 40, 18))
    for b in series:
        pts = poly_of(b, oy)
        base = mix(FELT, (0, 0, 0), 0.2)
        d.polygon(pts, fill=field_fill(base, look) if look != "normal" else base)
    for b in series:
        pts = poly_of(b, oy)
        d.polygon(pts, outline=GOLD)
    for b in numbers:
        pts = poly_of(b, oy)
        d.polygon(pts, fill=field_fill(number_colour(b["index"]), look), outline=GOLD)
        d.line(pts + [pts[0]], fill=GOLD, width=2)
    for b in numbers:
        pts = poly_of(b, oy)
        cx, cy = centroid(pts)
        ink = (40, 20, 0) if look == "win" else WHITE
        text(d, (cx, cy), number_text(b["index"]), 26, ink, stroke=1 if look != "win" else 0)
    labels = SERIES_LABELS_00 if double_zero else SERIES_LABELS
    for b in series:
        pts = poly_of(b, oy)
        xs = [p[0] for p in pts]
        ys = [p[1] for p in pts]
        cx, cy = centroid(pts)
        w = max(xs) - min(xs)
        h = max(ys) - min(ys)
        ink = (40, 20, 0) if look == "win" else CREAM
        fit_text(d, (cx - w / 2, cy - h / 2, w, h), labels.get(b["index"], ""), 22, ink)


def screen_skin(geo, look, track, double_zero):
    img = Image.new("RGB", (SCREEN_W, SCREEN_H), (0, 0, 0))
    frame(img)
    if track:
        track_view(img, geo, look, double_zero)
    else:
        table_view(img, geo, look)
    bar(img, look, track)
    return img


# --------------------------------------------------------------- panels and pictures

def panel(size, title=None, alpha=255, radius=22, title_size=30, rule=False):
    w, h = size
    img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    body = vgradient((w, h), (30, 58, 44), (10, 22, 16)).convert("RGBA")
    mask = Image.new("L", (w, h), 0)
    ImageDraw.Draw(mask).rounded_rectangle((0, 0, w - 1, h - 1), radius=radius, fill=alpha)
    img.paste(body, (0, 0), mask)
    d = ImageDraw.Draw(img)
    d.rounded_rectangle((1, 1, w - 2, h - 2), radius=radius, outline=GOLD + (255,), width=4)
    d.rounded_rectangle((8, 8, w - 9, h - 9), radius=max(radius - 6, 2),
                        outline=GOLD_DARK + (255,), width=1)
    if title:
        text(d, (w / 2, 34), title, title_size, GOLD_LIGHT)
    if title or rule:
        d.line((30, 58, w - 30, 58), fill=GOLD_DARK + (255,), width=2)
    return img


def number_badge(n_colour, size, badge, large=False):
    w, h = size
    bw, bh = badge
    img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    x0 = (w - bw) // 2
    y0 = (h - bh) // 2
    if large:
        d.ellipse((x0, y0, x0 + bw - 1, y0 + bh - 1), fill=n_colour + (255,),
                  outline=GOLD + (255,), width=3)
    else:
        d.rounded_rectangle((x0, y0, x0 + bw - 1, y0 + bh - 1), radius=7,
                            fill=n_colour + (255,), outline=GOLD + (255,), width=2)
    return img


# Board chips: slide 0 the plain chip, 1 the won chip, then one slide per chip
# value (1, 5, 10, 25) in the colour of its key on the bar.
CHIP_COLOURS = [(236, 236, 236), (200, 28, 36), (30, 80, 190), (20, 140, 60)]


def chips_strip():
    cw, ch = 45, 47
    looks = [((200, 28, 36), WHITE), (GOLD, (255, 250, 220))] + [
        (c, (20, 20, 20) if c == CHIP_COLOURS[0] else WHITE) for c in CHIP_COLOURS]
    img = Image.new("RGB", (cw * len(looks), ch), MAGENTA)
    for i, (colour, rim) in enumerate(looks):
        d = ImageDraw.Draw(img)
        x0 = i * cw
        d.ellipse((x0 + 2, 5, x0 + cw - 3, ch - 2), fill=(30, 30, 30))            # edge shadow
        d.ellipse((x0 + 1, 1, x0 + cw - 3, ch - 6), fill=colour, outline=(20, 20, 20))
        cx, cy, r = x0 + (cw - 2) / 2, (ch - 5) / 2, (cw - 4) / 2
        for k in range(6):
            a = k * math.pi / 3
            d.line((cx + math.cos(a) * (r - 6), cy + math.sin(a) * (r - 6),
                    cx + math.cos(a) * (r - 1), cy + math.sin(a) * (r - 1)), fill=rim, width=5)
        d.ellipse((cx - r * 0.6, cy - r * 0.6, cx + r * 0.6, cy + r * 0.6),
                  fill=mix(colour, WHITE, 0.55), outline=rim)
    return img


def current_chip_frames():
    n, s = 8, 50
    img = Image.new("RGB", (n * s, s), WHITE)
    d = ImageDraw.Draw(img)
    for i in range(n):
        t = 0.5 + 0.5 * math.cos(2 * math.pi * i / n)
        r = 20 + 3 * t
        cx, cy = i * s + s / 2, s / 2
        c = mix(GOLD_DARK, (255, 236, 120), t)
        d.ellipse((cx - r, cy - r, cx + r, cy + r), outline=c, width=4)
        d.ellipse((cx - r + 6, cy - r + 6, cx + r - 6, cy + r - 6), outline=(200, 40, 20), width=2)
    return img


def wheel_picture(size, double_zero):
    """Wheel with its pockets in the order the statistics chart uses."""
    conv = [0, 26, 3, 35, 12, 28, 7, 29, 18, 22, 9, 31, 14, 20, 1, 33, 16, 24, 5, 10, 23, 8, 30,
            11, 36, 13, 27, 6, 34, 17, 25, 2, 21, 4, 19, 15, 32]
    conv00 = [37, 1, 13, 36, 24, 3, 15, 34, 22, 5, 17, 32, 20, 7, 11, 30, 26, 9, 28, 0, 2, 14, 35,
              23, 4, 16, 33, 21, 6, 18, 31, 19, 8, 12, 29, 25, 10, 27]
    m = 38 if double_zero else 37
    table = conv00 if double_zero else conv

    def win_number(start, pos):
        e = (pos % m) - (start % m)
        while e < 0:
            e += m
        return table[e]

    w = h = size
    img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    cx = cy = size / 2
    ro, ri = size / 2 - 4, size / 2 - 52
    d.ellipse((cx - ro - 2, cy - ro - 2, cx + ro + 2, cy + ro + 2), fill=WOOD_TOP + (255,),
              outline=GOLD + (255,), width=4)
    step = 2 * math.pi / m
    for k in range(m):
        n = win_number(19, 38 - k) if double_zero else win_number(0, 37 - k)
        a0 = step * k - step / 2 - math.pi / 2
        a1 = a0 + step
        pts = []
        for j in range(6):
            a = a0 + (a1 - a0) * j / 5
            pts.append((cx + math.cos(a) * (ro - 8), cy + math.sin(a) * (ro - 8)))
        for j in range(5, -1, -1):
            a = a0 + (a1 - a0) * j / 5
            pts.append((cx + math.cos(a) * ri, cy + math.sin(a) * ri))
        d.polygon(pts, fill=number_colour(n) + (255,), outline=GOLD + (255,))
        am = (a0 + a1) / 2
        tx, ty = cx + math.cos(am) * (ro - 30), cy + math.sin(am) * (ro - 30)
        layer = Image.new("RGBA", (44, 30), (0, 0, 0, 0))
        text(ImageDraw.Draw(layer), (22, 15), number_text(n), 17, WHITE)
        layer = layer.rotate(-math.degrees(am) - 90, resample=Image.BICUBIC, expand=True)
        img.alpha_composite(layer, (int(tx - layer.width / 2), int(ty - layer.height / 2)))
    d.ellipse((cx - ri, cy - ri, cx + ri, cy + ri), fill=(24, 54, 36, 255),
              outline=GOLD + (255,), width=3)
    d.ellipse((cx - 30, cy - 30, cx + 30, cy + 30), fill=GOLD_DARK + (255,),
              outline=GOLD_LIGHT + (255,), width=3)
    return img


def wheel_numbers(double_zero):
    """The pockets in the order the statistics chart draws its petals, clockwise from the top."""
    conv = [0, 26, 3, 35, 12, 28, 7, 29, 18, 22, 9, 31, 14, 20, 1, 33, 16, 24, 5, 10, 23, 8, 30,
            11, 36, 13, 27, 6, 34, 17, 25, 2, 21, 4, 19, 15, 32]
    conv00 = [37, 1, 13, 36, 24, 3, 15, 34, 22, 5, 17, 32, 20, 7, 11, 30, 26, 9, 28, 0, 2, 14, 35,
              23, 4, 16, 33, 21, 6, 18, 31, 19, 8, 12, 29, 25, 10, 27]
    m = 38 if double_zero else 37
    table = conv00 if double_zero else conv

    def win_number(start, pos):
        e = (pos % m) - (start % m)
        while e < 0:
            e += m
        return table[e]

    return [win_number(19, 38 - k) if double_zero else win_number(0, 37 - k) for k in range(m)]


def statistics_window(double_zero):
    img = panel((1185, 662), "STATISTICS", alpha=255)
    d = ImageDraw.Draw(img)
    text(d, (120, 24), "LAST NUMBERS", 16, CREAM)
    rounded(d, (50, 36, 141, 604), 10, fill=(4, 10, 7, 255), outline=GOLD_DARK + (255,), width=2)
    rounded(d, (900, 106, 260, 56), 10, fill=(4, 10, 7, 255), outline=GOLD_DARK + (255,), width=2)
    rounded(d, (900, 159, 260, 56), 10, fill=(4, 10, 7, 255), outline=GOLD_DARK + (255,), width=2)
    text(d, (888, 134), "HOT", 18, (255, 150, 60), anchor="rm")
    text(d, (888, 187), "COLD", 18, (120, 180, 255), anchor="rm")
    # The chart (a petal per pocket, reaching at most 198 px from the centre)
    # inside a ring that names each pocket where its petal points.
    cx, cy, r = 391 + 200, 130 + 200, 232
    d.ellipse((cx - r, cy - r, cx + r, cy + r), fill=(4, 10, 7, 255), outline=GOLD + (255,), width=3)
    d.ellipse((cx - 202, cy - 202, cx + 202, cy + 202), outline=GOLD_DARK + (255,), width=1)
    text(d, (cx, 84), "WHEEL FREQUENCY - LAST 100 GAMES", 16, CREAM)
    numbers = wheel_numbers(double_zero)
    step = 2 * math.pi / len(numbers)
    for k, n in enumerate(numbers):
        a = step * k - math.pi / 2
        ink = {RED: (255, 90, 90), BLACK: WHITE, GREEN: (90, 230, 120)}[number_colour(n)]
        text(d, (cx + math.cos(a) * 217, cy + math.sin(a) * 217), number_text(n), 13, ink)
    if double_zero:
        text(d, (1030, 600), "DOUBLE ZERO TABLE", 14, GREY)
    return img


def lock_picture():
    # The picture covers the board above the lock banner: the banner stands
    # right under it (screen x 211..1068, y 548..736; here from row 316), and
    # the rows below the picture's top part are clear, so that the jackpot
    # strip and the bar's amounts read through during a lock.
    img = Image.new("RGBA", (722, 665), (0, 0, 0, 0))
    top = panel((722, 312), None, alpha=255, radius=30)  # opaque: nothing of the board reads through
    d = ImageDraw.Draw(top)
    cx = 361
    text(d, (cx, 38), "PLAYBOARD LOCKED", 40, GOLD_LIGHT)
    # padlock
    d.arc((cx - 55, 70, cx + 55, 206), 180, 360, fill=GOLD + (255,), width=20)
    d.rounded_rectangle((cx - 80, 136, cx + 80, 252), radius=16, fill=GOLD + (255,),
                        outline=GOLD_DARK + (255,), width=4)
    d.ellipse((cx - 13, 170, cx + 13, 196), fill=(30, 16, 4, 255))
    d.rectangle((cx - 5, 190, cx + 5, 230), fill=(30, 16, 4, 255))
    text(d, (cx, 283), "PLEASE CALL AN ATTENDANT", 24, CREAM)
    img.paste(top, (0, 0))
    return img


def jackpot_back(kind):
    # One strip 440 x 66 under the board: title, lucky number, pot and the
    # jackpot bet under the pot (the bar's labels lie on these places).
    # kind "lucky": the lucky number shown; "hidden": the jackpot counts but
    # its lucky number is not shown yet (the pot alone); "off": the table's
    # jackpot is switched off (no pot).
    img = panel((440, 66), None, alpha=255, radius=12)
    d = ImageDraw.Draw(img)
    title = (150, 150, 150) if kind == "off" else GOLD_LIGHT
    text(d, (66, 33), "JACKPOT", 21, title, stroke=2, stroke_fill=(60, 30, 0))
    if kind == "lucky":
        d.ellipse((131, 8, 169, 46), fill=(6, 8, 7, 255), outline=GOLD + (255,), width=2)
        text(d, (150, 56), "LUCKY", 9, GREY)
    elif kind == "hidden":
        d.ellipse((131, 8, 169, 46), fill=(6, 8, 7, 255), outline=GOLD_DARK + (255,), width=1)
    if kind == "off":
        text(d, (150, 33), "OFF", 14, (150, 150, 150))
    else:
        rounded(d, (178, 4, 254, 38), 8, fill=(6, 8, 7, 255), outline=GOLD_DARK + (255,), width=2)
    return img


def jackpot_win():
    img = Image.new("RGBA", (SCREEN_W, SCREEN_H), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    # a golden banner across the middle, rays behind it
    for k in range(24):
        a0 = k * math.pi / 12
        a1 = a0 + math.pi / 24
        d.polygon([(640, 520), (640 + math.cos(a0) * 900, 520 + math.sin(a0) * 900),
                   (640 + math.cos(a1) * 900, 520 + math.sin(a1) * 900)],
                  fill=(255, 210, 80, 70))
    d.rounded_rectangle((40, 300, 1240, 760), radius=40, fill=(60, 10, 10, 235),
                        outline=GOLD + (255,), width=8)
    text(d, (640, 420), "JACKPOT!", 130, GOLD_LIGHT, stroke=5, stroke_fill=(90, 40, 0))
    d.rounded_rectangle((12, 630, 1012 + 256, 744), radius=20, fill=(10, 4, 4, 200))
    return img


def help_page(double_zero):
    img = Image.new("RGB", (SCREEN_W, SCREEN_H))
    img.paste(radial_felt((SCREEN_W, SCREEN_H)), (0, 0))
    d = ImageDraw.Draw(img)
    d.rectangle((20, 20, SCREEN_W - 21, SCREEN_H - 21), outline=GOLD, width=6)
    text(d, (640, 90), "HOW TO PLAY", 64, GOLD_LIGHT, stroke=3, stroke_fill=(40, 20, 0))
    rows = [("Straight up", "1 number", "35 : 1"), ("Split", "2 numbers", "17 : 1"),
            ("Street", "3 numbers", "11 : 1"), ("Corner", "4 numbers", "8 : 1")]
    if double_zero:
        rows.append(("Five numbers", "0, 00, 1, 2, 3", "6 : 1"))
    rows += [("Six line", "6 numbers", "5 : 1"), ("Column", "12 numbers", "2 : 1"),
             ("Dozen", "12 numbers", "2 : 1"), ("Red / Black", "18 numbers", "1 : 1"),
             ("Even / Odd", "18 numbers", "1 : 1"), ("1-18 / 19-36", "18 numbers", "1 : 1")]
    y = 200
    text(d, (330, y), "BET", 30, CREAM)
    text(d, (660, y), "COVERS", 30, CREAM)
    text(d, (960, y), "PAYS", 30, CREAM)
    d.line((180, y + 28, 1100, y + 28), fill=GOLD, width=2)
    for name, covers, pays in rows:
        y += 54
        text(d, (330, y), name, 28, WHITE)
        text(d, (660, y), covers, 28, WHITE)
        text(d, (960, y), pays, 28, GOLD_LIGHT)
    text(d, (640, 930), "Touch a field to place the selected chip.  Touch anywhere to close.",
         24, CREAM)
    return img


def full_message(title, line, bg=(6, 14, 10)):
    img = Image.new("RGB", (SCREEN_W, SCREEN_H), bg)
    d = ImageDraw.Draw(img)
    d.rectangle((30, 30, SCREEN_W - 31, SCREEN_H - 31), outline=GOLD_DARK, width=4)
    text(d, (640, 470), title, 72, GOLD_LIGHT, stroke=3, stroke_fill=(40, 20, 0))
    if line:
        text(d, (640, 560), line, 30, CREAM)
    return img


def touch_calibration(confirm):
    """The calibration screen: the two targets one eighth in from the lower
    left and upper right corners (where the touch drivers put calibration
    points 1 and 2), the text lines left free at the top left, and on the
    confirmation picture the Save and Discard keys at their touch zones."""
    img = Image.new("RGB", (SCREEN_W, SCREEN_H), (8, 8, 12))
    d = ImageDraw.Draw(img)
    targets = ((SCREEN_W // 8, SCREEN_H * 7 // 8, "1"), (SCREEN_W * 7 // 8, SCREEN_H // 8, "2"))
    for (x, y, label) in targets:
        d.ellipse((x - 30, y - 30, x + 30, y + 30), outline=(230, 60, 40), width=4)
        d.line((x - 45, y, x + 45, y), fill=WHITE, width=2)
        d.line((x, y - 45, x, y + 45), fill=WHITE, width=2)
        text(d, (x + 60, y - 50), label, 36, GOLD_LIGHT)
    if confirm:
        for (box, caption, colour) in (((101, 611, 174, 79), "SAVE", (30, 120, 50)),
                                       ((731, 611, 189, 79), "DISCARD", (150, 40, 30))):
            rounded(d, box, 12, fill=colour, outline=GOLD_LIGHT, width=3)
            text(d, (box[0] + box[2] // 2, box[1] + box[3] // 2), caption, 30, WHITE)
        text(d, (640, 480), "Touch anywhere to test the new calibration", 30, CREAM)
    else:
        text(d, (640, 480), "Touch and hold the centre of each target", 34, GOLD_LIGHT)
    return img


def screen_saver():
    img = Image.new("RGB", (SCREEN_W, SCREEN_H), (0, 0, 0))
    img.paste(radial_felt((SCREEN_W, SCREEN_H), (20, 70, 40), (0, 8, 4)), (0, 0))
    wheel = wheel_picture(560, False)
    img.paste(wheel, (360, 150), wheel)
    d = ImageDraw.Draw(img)
    text(d, (640, 800), "ROULETTE", 96, GOLD_LIGHT, stroke=4, stroke_fill=(60, 30, 0))
    text(d, (640, 890), "TOUCH THE SCREEN TO PLAY", 34, CREAM)
    return img


def loading_picture():
    img = full_message("ROULETTE", "Loading, please wait ...", bg=(4, 20, 12))
    return img


def console_font():
    """256 glyph cells in one row, 8 x 14 each: the bitmap font of the console."""
    cw, ch = 8, 14
    img = Image.new("RGB", (cw * 256, ch), (0, 0, 0))
    d = ImageDraw.Draw(img)
    f = font(12, "DejaVuSansMono.ttf")
    # on a common baseline 3 px above the cell's foot, so that descenders and
    # the underscore stay inside the cell ("RPC_PORT_RNG1" keeps its "_")
    for c in range(32, 127):
        d.text((c * cw + cw / 2, ch - 3), chr(c), font=f, fill=(220, 255, 220), anchor="ms")
    return img


def key_skin(size, look, big):
    w, h = size
    img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    top, bottom, border, _ = KEY_LOOKS["win" if look == "D" else
                                       ("hover" if look == "P" else "normal")]
    if look == "H":
        top, bottom = mix(top, WHITE, 0.18), mix(bottom, WHITE, 0.1)
    body = vgradient((w, h), top, bottom).convert("RGBA")
    mask = Image.new("L", (w, h), 0)
    r = 14 if big else 10
    ImageDraw.Draw(mask).rounded_rectangle((0, 0, w - 1, h - 1), radius=r, fill=255)
    img.paste(body, (0, 0), mask)
    d = ImageDraw.Draw(img)
    d.rounded_rectangle((0, 0, w - 1, h - 1), radius=r, outline=border + (255,), width=3)
    hl = Image.new("RGBA", (w - 8, h // 3), (255, 255, 255, 0))
    ImageDraw.Draw(hl).rounded_rectangle((0, 0, w - 9, h // 3 - 1), radius=r // 2,
                                         fill=(255, 255, 255, 36))
    img.alpha_composite(hl, (4, 4))
    return img


# --------------------------------------------------------------- sounds

RATE = 22050


def tone(freqs, ms, volume=0.45, attack=5, decay=None, sweep=0.0):
    n = int(RATE * ms / 1000)
    decay = ms if decay is None else decay
    frames = bytearray()
    for i in range(n):
        t = i / RATE
        env = min(1.0, (i / (RATE * attack / 1000.0)) if attack else 1.0)
        env *= math.exp(-3.0 * (t * 1000.0) / decay)
        v = 0.0
        for f in freqs:
            v += math.sin(2 * math.pi * (f + sweep * t) * t)
        v = v / len(freqs) * env * volume
        s = int(max(-1.0, min(1.0, v)) * 32767)
        frames += struct.pack("<hh", s, s)
    return bytes(frames)


def silence(ms):
    return bytes(4 * int(RATE * ms / 1000))


SOUNDS = {
    "button_press.wav": lambda: tone([1200, 2400], 45, 0.35, 1, 30),
    "menu_select.wav": lambda: tone([880, 1320], 70, 0.35, 2, 60),
    "menu_back.wav": lambda: tone([660], 60, 0.35, 2, 60) + tone([440], 90, 0.35, 2, 80),
    "menu_validate.wav": lambda: tone([660], 60, 0.35) + tone([990], 120, 0.35, 2, 120),
    "selection.wav": lambda: tone([1500], 40, 0.3, 1, 40),
    "bet_place_normal.wav": lambda: tone([2200, 3300], 60, 0.4, 1, 25) + tone([1800], 40, 0.2, 1, 20),
    "bet_place_group.wav": lambda: b"".join(tone([2200, 3300], 50, 0.35, 1, 25) for _ in range(3)),
    "bet_place_error.wav": lambda: tone([180, 190], 260, 0.45, 5, 400),
    "bet_clear_current.wav": lambda: tone([900], 120, 0.35, 2, 100, sweep=-2500),
    "bet_clear_all.wav": lambda: tone([1200], 260, 0.35, 2, 220, sweep=-3000),
    "bet_repeat.wav": lambda: tone([1046], 70, 0.35) + tone([1318], 90, 0.35),
    "bet_store_to_memory.wav": lambda: tone([784], 70, 0.35) + tone([1046], 70, 0.35) + tone([1318], 90, 0.35),
    "bet_restore_from_memory.wav": lambda: tone([1318], 70, 0.35) + tone([1046], 70, 0.35) + tone([784], 90, 0.35),
    "plain_win.wav": lambda: b"".join(tone([f, f * 1.5], 120, 0.4, 4, 200) for f in (523, 659, 784, 1046)),
    "jackpot_win.wav": lambda: b"".join(tone([f, f * 1.25, f * 1.5], 150, 0.42, 4, 300)
                                        for f in (523, 659, 784, 1046, 784, 1046, 1318)),
    "intro.wav": lambda: b"".join(tone([f, f * 2], 180, 0.35, 10, 400) for f in (392, 523, 659, 784))
    + silence(60) + tone([1046, 1568], 500, 0.35, 10, 600),
}


def write_wav(path, data):
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(data)


# --------------------------------------------------------------- main

def save(img, path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if path.endswith(".jpg"):
        img.convert("RGB").save(path, quality=90)
    elif path.endswith(".bmp"):
        img.convert("RGB").save(path)
    else:
        img.save(path, optimize=False, compress_level=6)


# Picture texts: the texts of the demo table drawn as pictures, one per
# message number and language (TextImages/<language>/<number>.png below the
# image folder).  A picture is drawn at the top left of its widget, so each is
# made to the size of the place that shows it: a row of a message box (848
# wide, white) or the message line under the table (729 x 36, cream, capitals,
# the game phases, large enough to read from a player's distance).  Numbers
# shown elsewhere keep their drawn texts.
TEXTS_SQL = os.path.join(HERE, "..", "..", "db", "seed", "20_texts.sql")
MESSAGE_LINE_TEXTS = set([10, 20, 21, 22, 23, 24, 30, 31, 35, 40, 51, 53, 102, 103, 110, 120, 121] +
                         [n for n in range(54, 100)])
MESSAGE_BOX_TEXTS = {52, 100, 101, 106, 206, 207, 210, 211, 213, 214, 222, 713, 779, 780, 781, 782,
                     783, 784, 787, 788, 794, 803, 804}
BOX_ROW = (848, 25)  # the message line centres it, where 52, 100, 101 and 106 are phases
MESSAGE_LINE = (729, 36)


def read_texts(path):
    """{(language, number): text} from the INSERT rows of the texts script."""
    row = re.compile(r"VALUES \((\d+), 0, (\d+), '((?:[^']|'')*)'\);")
    texts = {}
    with open(path) as f:
        for line in f:
            m = row.search(line)
            if m:
                texts[(int(m.group(2)), int(m.group(1)))] = m.group(3).replace("''", "'")
    return texts


def text_picture(s, size, fill, start_size):
    img = Image.new("RGBA", size, (0, 0, 0, 0))
    fit_text(ImageDraw.Draw(img), (0, 0, size[0], size[1]), s, start_size, fill)
    return img


def text_images(skin, texts_path):
    for (language, number), s in sorted(read_texts(texts_path).items()):
        if number in MESSAGE_LINE_TEXTS:
            img = text_picture(s.upper(), MESSAGE_LINE, CREAM, 28)
        elif number in MESSAGE_BOX_TEXTS:
            img = text_picture(s, BOX_ROW, WHITE, 22)
        else:
            continue
        save(img, os.path.join(skin, "TextImages", str(language), "%d.png" % number))


def generate(out, geometry_path, texts_path=TEXTS_SQL):
    with open(geometry_path) as f:
        geometry = json.load(f)
    skin = os.path.join(out, "SKIN1")
    audio = os.path.join(out, "AUDIO")
    os.makedirs(skin, exist_ok=True)
    os.makedirs(audio, exist_ok=True)

    # full-screen skins of both table kinds
    for prefix, kind, dz in (("", "singleZero", False), ("00_", "doubleZero", True)):
        geo = geometry[kind]
        for look, suffix in (("normal", "_normal.png"), ("hover", "_hover.png"),
                             ("win", "_disable_win.png")):
            save(screen_skin(geo, look, False, dz), os.path.join(skin, prefix + "Screen1280" + suffix))
            save(screen_skin(geo, look, True, dz), os.path.join(skin, prefix + "Track1280" + suffix))

    for name, look in (("N", "N"), ("H", "H"), ("P", "P"), ("D", "D")):
        save(key_skin((80, 54), look, False), os.path.join(skin, "smallButton%s.png" % name))
        save(key_skin((169, 94), look, True), os.path.join(skin, "bigButton%s.png" % name))

    save(panel((858, 189)), os.path.join(skin, "MsgPanel.png"))
    # Setup and log pages draw their own title line above the rule.
    save(panel((820, 710), rule=True), os.path.join(skin, "SetupPanel.png"))
    # The operator pages write their own titles on these.
    save(panel((300, 500)), os.path.join(skin, "AdminPanel.png"))
    save(panel((300, 500)), os.path.join(skin, "PayPanel.png"))
    save(panel((300, 500)), os.path.join(skin, "CountersPanel.png"))
    save(lock_picture(), os.path.join(skin, "ClientLock.png"))
    save(jackpot_back("lucky"), os.path.join(skin, "JackpotBack.png"))
    save(jackpot_back("hidden"), os.path.join(skin, "JackpotBackDisabled.png"))
    save(jackpot_back("off"), os.path.join(skin, "JackpotBackOff.png"))
    save(jackpot_win(), os.path.join(skin, "JackpotWin.png"))

    # Tiles keep their sizes; the badge inside leaves a margin, so that tiles
    # drawn at the bar's spacing (6 px overlap) and the statistics window's
    # (15 px overlap in rows) do not touch, and the shifted large tile stays
    # inside the 64 px bar.
    small, badge = (45, 36), (38, 26)
    large, lbadge = (52, 52), (42, 42)
    for name, colour in (("Red", RED), ("Blk", BLACK), ("Grn", GREEN)):
        save(number_badge(colour, small, badge), os.path.join(skin, name + "Num.png"))
        save(number_badge(colour, large, lbadge, True), os.path.join(skin, name + "NumL.png"))
    save(number_badge((200, 90, 20), small, badge), os.path.join(skin, "HotNum.png"))
    save(number_badge((30, 80, 170), small, badge), os.path.join(skin, "ColdNum.png"))
    save(Image.new("RGB", small, MAGENTA), os.path.join(skin, "EmptyNum.bmp"))

    save(statistics_window(False), os.path.join(skin, "StatisticsWindow.png"))
    save(statistics_window(True), os.path.join(skin, "00_StatisticsWindow.png"))
    save(wheel_picture(557, False), os.path.join(skin, "StatisticsWheel.png"))
    save(wheel_picture(557, True), os.path.join(skin, "00_StatisticsWheel.png"))

    save(chips_strip(), os.path.join(skin, "chips.png"))
    save(current_chip_frames(), os.path.join(skin, "CurrentChips.bmp"))
    save(console_font(), os.path.join(skin, "ConsoleFont.bmp"))
    save(full_message("NO GAME RECORDED", "this history place is empty"),
         os.path.join(skin, "NoLastGame.png"))
    save(touch_calibration(False), os.path.join(skin, "TouchCalib.png"))
    save(touch_calibration(True), os.path.join(skin, "TouchCalibConfirm.png"))
    save(help_page(False), os.path.join(skin, "HelpEng.jpg"))
    save(help_page(True), os.path.join(skin, "00_HelpEng.jpg"))
    save(screen_saver(), os.path.join(skin, "ScreenSaver.jpg"))
    save(loading_picture(), os.path.join(out, "Loading.png"))
    text_images(skin, texts_path)

    for target, source in FONT_FILES.items():
        shutil.copyfile(os.path.join(DEJAVU, source), os.path.join(skin, target))

    for name, make in SOUNDS.items():
        write_wav(os.path.join(audio, name), make())

    # The shell may look for the pictures under OEM_SKIN2 as well.
    link = os.path.join(out, "OEM_SKIN2")
    if not os.path.lexists(link):
        os.symlink("SKIN1", link)


def main(argv):
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--out", default="assets")
    p.add_argument("--geometry", default=os.path.join(HERE, "board_geometry.json"))
    p.add_argument("--texts", default=TEXTS_SQL, help="the texts script of the demo table")
    p.add_argument("--stamp", default=None, help="file touched when everything is written")
    args = p.parse_args(argv)
    generate(args.out, args.geometry, args.texts)
    if args.stamp:
        with open(args.stamp, "w") as f:
            f.write("ok\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
