#!/usr/bin/env python3
"""Turns the board geometry file (tools/artwork/board_geometry.json) into C++
tables for BoardLayout.cpp, so the board's hot spots and buttons are exactly
the fields the generated skins draw."""
import json
import sys


def poly(entry):
    if "rect" in entry:
        x, y, w, h = entry["rect"]
        return "true, %d, %d, %d, %d, {}" % (x, y, w, h)
    pts = ", ".join("{%d, %d}" % (p[0], p[1]) for p in entry["points"])
    return "false, 0, 0, 0, 0, {%s}" % pts


def main():
    src, dst = sys.argv[1], sys.argv[2]
    with open(src) as f:
        geo = json.load(f)
    out = ["// Generated from %s by geometry_to_cpp.py; do not edit." % src.split("/")[-1]]
    for kind, name in (("singleZero", "Single"), ("doubleZero", "Double")):
        g = geo[kind]
        for part in ("tableButtons", "trackButtons"):
            fn = "Geo%s%s" % (name, part[0].upper() + part[1:])
            out.append("static std::vector<ButtonDef> %s() {" % fn)
            out.append("    std::vector<ButtonDef> v;")
            for b in g[part]:
                out.append("    v.push_back(MakeButtonDef(%d, %s));" % (b["index"], poly(b)))
            out.append("    return v;")
            out.append("}")
        for part in ("tableHotSpots", "trackHotSpots"):
            fn = "Geo%s%s" % (name, part[0].upper() + part[1:])
            out.append("static std::vector<SpotDef> %s() {" % fn)
            out.append("    std::vector<SpotDef> v;")
            for s in g[part]:
                snap = s.get("snap")
                out.append("    v.push_back(MakeSpotDef(%d, %d, %s, {%s}, %s, %d, %d));" % (
                    s["cell"][0], s["cell"][1], poly(s), ", ".join(str(b) for b in s["buttons"]),
                    "true" if snap else "false", snap[0] if snap else 0, snap[1] if snap else 0))
            out.append("    return v;")
            out.append("}")
    text = "\n".join(out) + "\n"
    try:
        with open(dst) as f:
            if f.read() == text:
                return 0
    except OSError:
        pass
    with open(dst, "w") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
