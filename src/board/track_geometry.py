#!/usr/bin/env python3
"""Lays out the racetrack of both table kinds (buttons and hot spots) and
writes it into tools/artwork/board_geometry.json, from which the skins are
drawn and the board's tables are generated.

The ring is a stadium: straight rows along the top and the bottom and
half-ellipse ends.  A few cells are fixed outright (the zero and its
neighbours on both kinds, number 5 of the single-zero track, the series
bands of the double-zero track); everything else follows from the ring.
Run it after changing the layout:  python3 src/board/track_geometry.py"""
import json
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
GEO = os.path.join(HERE, "..", "..", "tools", "artwork", "board_geometry.json")

SINGLE = [0, 32, 15, 19, 4, 21, 2, 25, 17, 34, 6, 27, 13, 36, 11, 30, 8, 23, 10, 5, 24, 16, 33, 1, 20, 14,
          31, 9, 22, 18, 29, 7, 28, 12, 35, 3, 26]
DOUBLE = [0, 28, 9, 26, 30, 11, 7, 20, 32, 17, 5, 22, 34, 15, 3, 24, 36, 13, 1, 37, 27, 10, 25, 29, 12, 8, 19,
          31, 18, 6, 21, 33, 16, 4, 23, 35, 14, 2]


def cell_of(n, dz):
    if n == 0:
        return (0, 5) if dz else (0, 3)
    if n == 37:
        return (0, 1)
    return (2 + 2 * ((n - 1) // 3), {1: 5, 2: 3, 0: 1}[n % 3])


def rnd(p):
    return [int(round(p[0])), int(round(p[1]))]


def lerp(a, b, t):
    return (a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t)


def centroid(pts):
    a = cx = cy = 0.0
    n = len(pts)
    for i in range(n):
        x0, y0 = pts[i]
        x1, y1 = pts[(i + 1) % n]
        c = x0 * y1 - x1 * y0
        a += c
        cx += (x0 + x1) * c
        cy += (y0 + y1) * c
    a *= 0.5
    return (cx / (6 * a), cy / (6 * a))


def pad(pts, n):
    """Adds points in the middle of the longest edges (the outline stays the
    same) until the polygon has n points."""
    pts = [tuple(p) for p in pts]
    if len(pts) > n:
        raise ValueError("polygon has %d points, wanted %d" % (len(pts), n))
    while len(pts) < n:
        best, bi = -1, 0
        for i in range(len(pts)):
            a, b = pts[i], pts[(i + 1) % len(pts)]
            d = (a[0] - b[0]) ** 2 + (a[1] - b[1]) ** 2
            if d > best:
                best, bi = d, i
        a, b = pts[bi], pts[(bi + 1) % len(pts)]
        pts.insert(bi + 1, ((a[0] + b[0]) / 2.0, (a[1] + b[1]) / 2.0))
    return [rnd(p) for p in pts]


class Ring:
    """A stadium ring: left and right half-ellipse ends joined by straight
    rows.  A place on the ring is ('L', angle) or ('R', angle) on an end or
    ('T', x) / ('B', x) on a row; curve(k, place) gives the point on curve k
    (a dict with the end centres and semi-axes of that curve)."""

    def __init__(self, curves):
        self.c = curves

    def at(self, k, place):
        c = self.c[k]
        side, v = place
        if side == "T":
            return (v, c["top"])
        if side == "B":
            return (v, c["bottom"])
        cx = c["left"] if side == "L" else c["right"]
        a = math.radians(v)
        return (cx + c["a"] * math.cos(a), c["cy"] + c["b"] * math.sin(a))


def mid_place(p, q):
    assert p[0] == q[0]
    return (p[0], (p[1] + q[1]) / 2.0)


def curve_places(side, start, end, n):
    return [(side, start + (end - start) * i / n) for i in range(n + 1)]


# ------------------------------------------------------------ double zero

def double_zero():
    top_o, top_i, bot_i, bot_o = 121, 181, 420, 484
    left, right = 251, 823
    cy_o, cy_i = (top_o + bot_o) / 2.0, (top_i + bot_i) / 2.0
    ring = Ring({
        "out": {"left": left, "right": right, "top": top_o, "bottom": bot_o, "cy": cy_o, "a": 145, "b": (bot_o - top_o) / 2.0},
        "in": {"left": left, "right": right, "top": top_i, "bottom": bot_i, "cy": cy_i, "a": 85, "b": (bot_i - top_i) / 2.0},
    })
    # boundaries in wheel order: top row left to right (2 | 0 | 28 at 479
    # and 540), the right end downwards, the bottom row right to left, the
    # left end upwards.
    top_x = [251, 308, 365, 422, 479, 540, 595, 652, 709, 766, 823]
    right_end = curve_places("R", -90, 90, 9)
    bot_x = [823 - (823 - 251) * i / 10.0 for i in range(11)]
    left_end = curve_places("L", 90, 270, 9)
    # the wheel index at the start of the top row is 34 (2 is the fourth)
    places = [("T", x) for x in top_x] + right_end[1:] + [("B", x) for x in bot_x][1:] + left_end[1:]
    # places[j] .. places[j + 1] is the segment of wheel index (34 + j) mod 38
    assert len(places) == 39
    # a row's end is also the end of a curve: a segment from one onto the
    # other lies on the curve
    on_curve = {("T", left): ("L", 270), ("T", right): ("R", -90), ("B", right): ("R", 90), ("B", left): ("L", 90)}

    on_row = {v: k for k, v in on_curve.items()}

    def same_side(p, q):
        for conv in (on_curve, on_row):
            if p[0] != q[0]:
                if conv.get(p, p)[0] == q[0]:
                    p = conv.get(p, p)
                elif conv.get(q, q)[0] == p[0]:
                    q = conv.get(q, q)
        assert p[0] == q[0], (p, q)
        return p, q

    seg = {}
    for j in range(38):
        seg[(34 + j) % 38] = same_side(places[j], places[j + 1])
    # the shoulders of the fixed top-row cells lean a little
    shoulder_fix = {("T", 479): (477, 144), ("T", 540): (539, 144), ("T", 595): (594, 144)}

    def shoulder(place):
        if place in shoulder_fix:
            return shoulder_fix[place]
        o, i = ring.at("out", place), ring.at("in", place)
        return lerp(o, i, 0.383)

    def inner_mid(k):
        a, b = seg[k]
        if a[0] == b[0] and a[0] in "LR":
            return ring.at("in", mid_place(a, b))
        return lerp(ring.at("in", a), ring.at("in", b), 0.5)

    fixed_mid = {0: (510, 181), 1: (567, 181), 37: (452, 181)}

    def m_of(k):
        return fixed_mid.get(k, inner_mid(k))

    buttons, spots = [], []
    for k in range(38):
        n = DOUBLE[k]
        a, b = seg[k]
        if a[0] == "T" and b[0] == "T":
            rect = [int(round(a[1])), 120, int(round(b[1] - a[1])), 60]
            if n == 0:
                rect = [479, 120, 62, 60]
            if n == 28:
                rect = [540, 120, 55, 60]
            buttons.append({"index": n, "rect": rect})
        elif a[0] == "B" and b[0] == "B":
            buttons.append({"index": n, "rect": [int(round(b[1])), 420, int(round(a[1] - b[1])), 64]})
        else:
            pts = [ring.at("out", a)]
            if a[0] == b[0]:
                pts.append(ring.at("out", mid_place(a, b)))
            pts += [ring.at("out", b), ring.at("in", b)]
            if a[0] == b[0]:
                pts.append(ring.at("in", mid_place(a, b)))
            pts.append(ring.at("in", a))
            buttons.append({"index": n, "points": [rnd(p) for p in pts]})
        # the number cell: a pentagon with its point at the inner edge
        oa, ob = ring.at("out", a), ring.at("out", b)
        pent = [oa, ob, shoulder(b), m_of(k), shoulder(a)]
        top = lerp(oa, ob, 0.5)
        snap = lerp(top, m_of(k), 0.2)
        first = rnd(pent[0])
        spot = {"cell": list(cell_of(n, True)), "points": [rnd(p) for p in pent], "buttons": [n],
                "snap": [int(round(snap[0])) - first[0], int(round(snap[1])) - first[1]]}
        if n == 0:
            spot["points"] = [[479, 121], [540, 121], [539, 144], [510, 181], [477, 144]]
            spot["snap"] = [28, 11]
        if n == 28:
            spot["points"] = [[540, 121], [595, 121], [594, 144], [567, 181], [539, 144]]
            spot["snap"] = [28, 11]
        spots.append(spot)
    for k in range(38):
        a, b = seg[k]
        tri = [m_of(k), m_of((k + 1) % 38), shoulder(b)]
        c = centroid(tri)
        first = rnd(tri[0])
        cell = [k, 9] if k < 26 else [k - 26, 10]
        spot = {"cell": cell, "points": [rnd(p) for p in tri],
                "buttons": [DOUBLE[k], DOUBLE[(k + 1) % 38]],
                "snap": [int(round(c[0])) - first[0], int(round(c[1])) - first[1]]}
        if cell == [0, 9]:
            spot["points"], spot["snap"] = [[510, 181], [567, 181], [540, 144]], [28, -11]
        if cell == [11, 10]:
            spot["points"], spot["snap"] = [[452, 181], [510, 181], [479, 144]], [28, -11]
        spots.append(spot)
    # the three bands inside the ring (cut at y 248 and 355) and their cells
    inner = ring.c["in"]

    def y_angle(y, side):
        s = max(-1.0, min(1.0, (y - inner["cy"]) / inner["b"]))
        a = math.degrees(math.asin(s))
        return 180 - a if side == "L" else a

    def arc(side, y0, y1, n):
        a0, a1 = y_angle(y0, side), y_angle(y1, side)
        return [ring.at("in", (side, a0 + (a1 - a0) * i / n)) for i in range(n + 1)]

    top_band = arc("L", 248, top_i, 4) + arc("R", top_i, 248, 4)
    mid_band = arc("L", 355, 248, 8) + arc("R", 248, 355, 8)
    bot_band = arc("R", 355, bot_i, 4) + arc("L", bot_i, 355, 4)
    buttons.append({"index": 54, "points": pad(top_band, 15)})
    buttons.append({"index": 55, "points": pad(mid_band, 34)})
    buttons.append({"index": 56, "points": pad(bot_band, 15)})
    spots.append({"cell": [21, 10], "rect": [251, 192, 540, 52], "buttons": [54]})
    spots.append({"cell": [22, 10], "rect": [176, 253, 670, 97], "buttons": [55]})
    spots.append({"cell": [23, 10], "rect": [239, 360, 519, 57], "buttons": [56]})
    return buttons, spots


# ------------------------------------------------------------ single zero

def single_zero():
    top_o, top_i, bot_i, bot_o = 114, 186, 442, 514
    left, right = 309, 984
    cy = 314.0
    curves = {
        "out": {"left": left, "right": right, "top": top_o, "bottom": bot_o, "cy": cy, "a": 197, "b": 200},
        "in": {"left": left, "right": right, "top": top_i, "bottom": bot_i, "cy": cy, "a": 70, "b": 128},
    }
    # the line between the outer band (neighbour cells) and the inner band
    # (number cells), and the inner edge of the neighbour cells (a little
    # outside it, so the chords across a curve stay off the number cells)
    for name, t in (("mid", 0.42), ("nbr", 0.36)):
        o, i = curves["out"], curves["in"]
        curves[name] = {"left": left, "right": right, "cy": cy,
                        "top": o["top"] + (i["top"] - o["top"]) * t,
                        "bottom": o["bottom"] + (i["bottom"] - o["bottom"]) * t,
                        "a": o["a"] + (i["a"] - o["a"]) * t, "b": o["b"] + (i["b"] - o["b"]) * t}
    ring = Ring(curves)
    tip = 8.6
    # wheel order: 0 on the left tip, up the left end, the top row to the
    # right, 5 on the right tip, the bottom row back to the left
    up = [180 + tip + (90 - tip) * i / 3.0 for i in range(4)]       # 0 | 32 | 15 | 19 | (top row)
    top_x = [left + (right - left) * i / 12.0 for i in range(13)]
    bot_x = [right - (right - left) * i / 11.0 for i in range(12)]
    places = [("L", 180 - tip)] + [("L", a) for a in up]
    places += [("T", x) for x in top_x[1:-1]]
    places += [("R", -90 + (90 - tip) * i / 3.0) for i in range(4)]      # ... | 5
    places += [("R", tip + (90 - tip) * i / 3.0) for i in range(4)]
    places += [("B", x) for x in bot_x[1:-1]]
    places += [("L", 90 + (90 - tip) * i / 3.0) for i in range(4)]
    assert len(places) == 38, len(places)
    junction = {("L", 270.0): ("T", left), ("R", -90.0): ("T", right), ("R", 90.0): ("B", right),
                ("L", 90.0): ("B", left)}

    def same_side(p, q):
        """p and q as places on one part of the ring (a row end is also an
        end of a curve)."""
        if p[0] == q[0]:
            return p, q
        rp = junction.get((p[0], float(p[1])))
        if rp and rp[0] == q[0]:
            return rp, q
        rq = junction.get((q[0], float(q[1])))
        if rq and rq[0] == p[0]:
            return p, rq
        raise ValueError((p, q))

    seg = {k: same_side(places[k], places[k + 1]) for k in range(37)}

    def mid_of(k):
        return mid_place(*seg[k])

    buttons, spots = [], []
    for k in range(37):
        n = SINGLE[k]
        a, b = seg[k]
        pts = [ring.at("out", a)]
        if a[0] == b[0] and a[0] in "LR":
            pts.append(ring.at("out", mid_place(a, b)))
        pts += [ring.at("out", b), ring.at("in", b), ring.at("in", a)]
        btn = {"index": n, "points": [rnd(p) for p in pts]}
        if n == 0:
            btn["points"] = [[112, 284], [239, 287], [239, 332], [116, 344]]
        if n == 5:
            btn["points"] = [[1054, 286], [1054, 332], [1177, 344], [1178, 282]]
        buttons.append(btn)
        quad = [ring.at("in", b), ring.at("in", a), ring.at("mid", a), ring.at("mid", b)]
        c = centroid(quad)
        first = rnd(quad[0])
        spot = {"cell": list(cell_of(n, False)), "points": [rnd(p) for p in quad], "buttons": [n],
                "snap": [int(round(c[0])) - first[0], int(round(c[1])) - first[1]]}
        if n == 0:
            spot["points"], spot["snap"] = [[234, 289], [236, 330], [167, 337], [167, 287]], [-36, 20]
        if n == 32:
            spot["points"], spot["snap"] = [[245, 241], [235, 282], [166, 280], [176, 231]], [-43, 18]
        spots.append(spot)
    # the number cells in number order, 0 to 36
    spots.sort(key=lambda sp: sp["buttons"][0])
    for k in range(37):
        p, q = mid_of(k), mid_of((k + 1) % 37)
        quad = [ring.at("out", p), ring.at("out", q), ring.at("nbr", q), ring.at("nbr", p)]
        c = centroid(quad)
        first = rnd(quad[0])
        cell = [k, 9] if k < 26 else [k - 26, 10]
        spot = {"cell": cell, "points": [rnd(x) for x in quad], "buttons": [SINGLE[k], SINGLE[(k + 1) % 37]],
                "snap": [int(round(c[0])) - first[0], int(round(c[1])) - first[1]]}
        if cell == [0, 9]:
            spot["points"], spot["snap"] = [[110, 256], [160, 256], [160, 311], [110, 311]], [24, 27]
        if cell == [10, 10]:
            spot["points"], spot["snap"] = [[110, 316], [154, 314], [161, 368], [119, 378]], [29, 27]
        if cell == [1, 9]:
            # kept off the fixed cell of 32
            spot["points"] = [[127, 239], [181, 162], [205, 178], [163, 250]]
            c = centroid(spot["points"])
            spot["snap"] = [int(round(c[0])) - 127, int(round(c[1])) - 239]
        spots.append(spot)

    # the series areas inside the ring: zero game (left end), big series,
    # orphans, series 5/8 (right end); each a strip next to the ring and a
    # middle part
    x1, x2, x3 = 480, 650, 815
    strip = 26
    inner = curves["in"]
    gap = 6  # room between the ring's inner chords and the areas
    e_in = {"a": inner["a"] - gap, "b": inner["b"] - gap}
    e_mid = {"a": inner["a"] - gap - strip, "b": inner["b"] - gap - strip}
    top, bot = top_i + gap, bot_i - gap

    def end_arc(side, e, n):
        cx = left if side == "L" else right
        angles = [270 - 180 * i / n for i in range(n + 1)] if side == "L" else [-90 + 180 * i / n for i in range(n + 1)]
        return [(cx + e["a"] * math.cos(math.radians(t)), cy + e["b"] * math.sin(math.radians(t))) for t in angles]

    # zero game: the strip round the left end (14 points) and its middle (8)
    outer_l = end_arc("L", e_in, 5)          # top to bottom, 6 points
    inner_l = end_arc("L", e_mid, 3)         # top to bottom, 4 points
    zg_strip = [(x1, top)] + outer_l + [(x1, bot), (x1, bot - strip)] + inner_l[::-1] + [(x1, top + strip)]
    zg_middle = inner_l + [(x1, bot - strip), (x1, top + strip)]
    zg_area = [(x1, top)] + end_arc("L", e_in, 9) + [(x1, bot)]
    # series 5/8: the strip round the right end (16 points) and its middle (10)
    outer_r = end_arc("R", e_in, 6)          # 7 points
    inner_r = end_arc("R", e_mid, 4)         # 5 points
    s58_strip = [(x3, top)] + outer_r + [(x3, bot), (x3, bot - strip)] + inner_r[::-1] + [(x3, top + strip)]
    s58_middle = [(x3, top + strip)] + inner_r + [(x3, bot - strip)]
    s58_area = [(x3, top)] + end_arc("R", e_in, 8) + [(x3, bot)]

    def rect(x0, y0, x1_, y1_):
        return [(x0, y0), (x1_, y0), (x1_, y1_), (x0, y1_)]

    series = [
        ((11, 10), pad(zg_strip, 14), 53), ((12, 10), pad(rect(x1, top, x2, top + strip), 7), 54),
        ((13, 10), pad(rect(x2, top, x3, top + strip), 4), 55), ((14, 10), pad(s58_strip, 16), 56),
        ((16, 10), pad(rect(x1, bot - strip, x2, bot), 4), 54), ((17, 10), pad(rect(x2, bot - strip, x3, bot), 4), 55),
        ((19, 10), pad(zg_middle, 8), 53), ((20, 10), pad(rect(x1, top + strip, x2, bot - strip), 11), 54),
        ((21, 10), pad(rect(x2, top + strip, x3, bot - strip), 8), 55), ((22, 10), pad(s58_middle, 10), 56),
    ]
    for cell, pts, b in series:
        spots.append({"cell": list(cell), "points": pts, "buttons": [b]})
    buttons.append({"index": 53, "points": pad(zg_area, 12)})
    buttons.append({"index": 54, "points": pad(rect(x1, top, x2, bot), 13)})
    buttons.append({"index": 55, "points": pad(rect(x2, top, x3, bot), 12)})
    buttons.append({"index": 56, "points": pad(s58_area, 11)})
    return buttons, spots


def main():
    with open(GEO) as f:
        geo = json.load(f)
    for key, fn in (("singleZero", single_zero), ("doubleZero", double_zero)):
        b, s = fn()
        geo[key]["trackButtons"] = b
        geo[key]["trackHotSpots"] = s
    # keep the file's layout: one entry per line
    out = ["{"]
    items = list(geo.items())
    for i, (k, v) in enumerate(items):
        end = "," if i < len(items) - 1 else ""
        if isinstance(v, dict):
            out.append('  "%s": {' % k)
            sub = list(v.items())
            for j, (sk, sv) in enumerate(sub):
                send = "," if j < len(sub) - 1 else ""
                if isinstance(sv, list) and sv and isinstance(sv[0], dict):
                    out.append('    "%s": [' % sk)
                    out.append(",\n".join("      " + json.dumps(e, separators=(",", ":")) for e in sv))
                    out.append("    ]" + send)
                else:
                    out.append('    "%s": %s%s' % (sk, json.dumps(sv, separators=(",", ":")), send))
            out.append("  }" + end)
        else:
            out.append('  "%s": %s%s' % (k, json.dumps(v), end))
    out.append("}")
    with open(GEO, "w") as f:
        f.write("\n".join(out) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
