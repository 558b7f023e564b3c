#!/usr/bin/env python3
"""Checks the house plan: a folder of src/ includes only its own floor or below,
and nothing switches code by whether a file or a target exists."""
import os
import re
import sys

FLOORS = {
    "framework": 1,
    "serial": 2,
    "db": 3, "link": 3, "game": 3, "sas": 3,
    "devices": 4, "station": 4, "sas/bridge": 4, "board": 4,
    "gui/comp": 5, "gui/panels": 5, "gui/dbwidgets": 5, "gui/setup": 5, "gui/menu": 5,
    "app": 6,
}
# Rooms on one floor that are transports or domains side by side: none
# includes another's module classes.
SIDE_BY_SIDE = {"db", "link", "game", "sas"}


def folder_of(path):
    """The floor folder a path under src/ (or an include path) belongs to."""
    parts = path.split("/")
    for n in (2, 1):
        key = "/".join(parts[:n])
        if key in FLOORS:
            return key
    return None


def main(root):
    src = os.path.join(root, "src")
    faults = []
    for dirpath, _, files in os.walk(src):
        for name in files:
            if not name.endswith((".cpp", ".h", ".txt", ".cmake")):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, src)
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            if re.search(r"__has_include|TARGET_EXISTS|TARGET_NAME_IF_EXISTS", text):
                faults.append(f"{rel}: switches code by presence")
            if not name.endswith((".cpp", ".h")):
                continue
            here = folder_of(rel)
            if here is None:
                continue
            for inc in re.findall(r'#include "([^"]+)"', text):
                there = folder_of(inc)
                if there is None or there == here:
                    continue
                if FLOORS[there] > FLOORS[here]:
                    faults.append(f"{rel}: includes {inc} from a higher floor")
                elif here in SIDE_BY_SIDE and there in SIDE_BY_SIDE:
                    faults.append(f"{rel}: includes {inc} from a room beside it")
    for line in faults:
        print(line)
    print(f"{len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")))
