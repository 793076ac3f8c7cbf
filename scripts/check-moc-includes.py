#!/usr/bin/env python3
"""Keeps the command-line tools lean: each class with Qt meta-object code has it
compiled into its own .cpp (`#include "moc_X.cpp"` at the file's end). Left to
the build's one shared moc file, every class's meta-object would sit in one
object, and a tool that uses one class would link them all, with Qt Quick, the
QML engine and D-Bus behind them. Fails, naming the file, for each .cpp whose
header declares Q_OBJECT, Q_GADGET or Q_NAMESPACE without that include.
Headers with no .cpp of their own are left to the shared file.

    scripts/check-moc-includes.py [app folder]
"""
import pathlib
import re
import sys

META = re.compile(r"\bQ_(OBJECT|GADGET|NAMESPACE)\b")


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "app")
    missing = []
    for header in sorted(root.rglob("*.h")):
        if not META.search(header.read_text(errors="replace")):
            continue
        source = header.with_suffix(".cpp")
        if source.exists() and f'#include "moc_{header.stem}.cpp"' not in source.read_text(errors="replace"):
            missing.append(source)
    for source in missing:
        print(f'{source}: add #include "moc_{source.stem}.cpp" at the end', file=sys.stderr)
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
