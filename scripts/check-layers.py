#!/usr/bin/env python3
"""Keeps the folders under app/ one-way: a folder includes only from itself and
from folders before it in LAYERS, so anyone can read a folder knowing only the
folders below it. Fails, naming file and line, for each include that points to
a later folder, for a folder under app/ that the table does not place, for
an include of application code in mcp/ (kovi-mcp links none), and for an
include of either program's code in common/ (the rules both apply).
It checks structure only: it reads `#include "…"` lines, nothing else.

    scripts/check-layers.py [app folder]
"""
import pathlib
import re
import sys

# Lowest first. What two folders share lives in the lowest folder that needs it;
# a higher folder hands a lower one what it needs through an interface declared
# below. app/main.cpp sits on top of all of them.
LAYERS = [
    "platform",     # the Linux stand-ins: libcurl, libsecret, D-Bus, files, clocks, processes, hashing
    "foundation",   # stores, preferences, the reporter, async primitives, the stored records
    "accounts",
    "drive",
    "conflicts",
    "links",
    "downloads",
    "uploads",
    "social",
    "control",
    "settings",
    "browser",
    "transfers",
    "shell",        # start-up, windows, desktop integration
]
TOP = len(LAYERS)  # files directly under app/ (main.cpp)
# Header-only rules that the application and kovi-mcp both apply; any folder of
# either may include them, and they include neither.
COMMON = "common"

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCES = {".h", ".hpp", ".cpp", ".cc", ".in"}


def rank_of(folder):
    return LAYERS.index(folder) if folder in LAYERS else None


def main():
    repo = pathlib.Path(__file__).resolve().parent.parent
    app = pathlib.Path(sys.argv[1]).resolve() if len(sys.argv) > 1 else repo / "app"
    faults = []

    for folder in sorted(p for p in app.iterdir() if p.is_dir()):
        if folder.name not in LAYERS:
            faults.append(f"{folder.relative_to(app.parent)}: folder missing from the layer table "
                          f"in scripts/check-layers.py")

    for path in sorted(app.rglob("*")):
        if not path.is_file() or path.suffix not in SOURCES:
            continue
        parts = path.relative_to(app).parts
        own = TOP if len(parts) == 1 else rank_of(parts[0])
        if own is None:
            continue  # already reported as a missing folder
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            if "/" not in target:
                continue  # beside the including file, or generated (BuildConfig.h, *.moc)
            first = target.split("/", 1)[0]
            if first == COMMON:
                continue
            target_rank = rank_of(first)
            if target_rank is None:
                if (path.parent / target).exists():
                    continue  # relative to the including file: its own folder
                faults.append(f"{path.relative_to(app.parent)}:{number}: includes \"{target}\", "
                              f"which is in no folder of the layer table")
                continue
            if target_rank > own:
                here = "app" if own == TOP else LAYERS[own]
                faults.append(f"{path.relative_to(app.parent)}:{number}: includes \"{target}\": "
                              f"{here} may not include {first}, a later layer")

    # kovi-mcp stands apart: it links no code of the application.
    for path in sorted((app.parent / "mcp").rglob("*")):
        if not path.is_file() or path.suffix not in SOURCES:
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if match and rank_of(match.group(1).split("/", 1)[0]) is not None and "/" in match.group(1):
                faults.append(f"{path.relative_to(app.parent)}:{number}: includes \"{match.group(1)}\": "
                              f"kovi-mcp links no application code")

    # The common rules stand below both programs: they include neither.
    for path in sorted((app.parent / COMMON).rglob("*")):
        if not path.is_file() or path.suffix not in SOURCES:
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            first = match.group(1).split("/", 1)[0]
            if rank_of(first) is not None or first in ("app", "mcp"):
                faults.append(f"{path.relative_to(app.parent)}:{number}: includes \"{match.group(1)}\": "
                              f"the common rules include no code of either program")

    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"check-layers: {len(faults)} include(s) against the layer order", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
