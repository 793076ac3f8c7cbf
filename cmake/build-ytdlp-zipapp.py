#!/usr/bin/python3
"""Builds the bundled yt-dlp: one executable zip application made from the yt_dlp
module that Debian's `yt-dlp` package installs, without any network.

Debian's module marks itself as not updatable (its version.py names a "debian"
variant and an apt hint). The copy clears both, so that yt-dlp sees itself as
the single-file zip form and its own updater (`--update-to nightly`, which checks
the release's SHA2-256SUMS over https) can replace the managed copy in place.

Each module is stored with its compiled form beside it, as an unchecked
hash-based .pyc that zipimport loads without compiling the source again: the copy
starts as fast as Debian's own installation. A Python of another version rejects
those files by their magic number and compiles the sources instead.

Run it with the system's /usr/bin/python3, which finds Debian's module and is the
Python the copy runs on:
    build-ytdlp-zipapp.py OUTPUT [--depfile FILE]
The entries carry a fixed date, so the same module gives the same bytes.
"""

import argparse
import importlib._bootstrap_external
import importlib.util
import io
import os
import re
import sys
import zipfile

FIXED_DATE = (1980, 1, 1, 0, 0, 0)
SHEBANG = b"#!/usr/bin/env python3\n"
MAIN = b"import yt_dlp\n\nif __name__ == '__main__':\n    yt_dlp.main()\n"


def find_module():
    spec = importlib.util.find_spec("yt_dlp")
    if spec is None or not spec.origin:
        sys.exit("build-ytdlp-zipapp: the yt_dlp module is missing (apt-get install yt-dlp)")
    return os.path.dirname(spec.origin)


def updatable_version_file(data):
    cleared, variants = re.subn(rb"(?m)^VARIANT\s*=.*$", b"VARIANT = None", data)
    cleared, hints = re.subn(rb"(?m)^UPDATE_HINT\s*=.*$", b"UPDATE_HINT = None", cleared)
    if variants != 1 or hints != 1:
        sys.exit("build-ytdlp-zipapp: yt_dlp/version.py has no single VARIANT and UPDATE_HINT line")
    return cleared


def module_files(root):
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = sorted(name for name in subfolders if name != "__pycache__")
        for name in sorted(files):
            if name.endswith(".py"):
                yield os.path.join(folder, name)


def compiled(name, data):
    code = compile(data, name, "exec", dont_inherit=True)
    return bytes(importlib._bootstrap_external._code_to_hash_pyc(
        code, importlib.util.source_hash(data), checked=False))


def add(archive, name, data):
    entry = zipfile.ZipInfo(name, FIXED_DATE)
    entry.compress_type = zipfile.ZIP_DEFLATED
    entry.external_attr = 0o644 << 16
    archive.writestr(entry, data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("output")
    parser.add_argument("--depfile")
    arguments = parser.parse_args()

    root = find_module()
    sources = list(module_files(root))
    payload = io.BytesIO()
    with zipfile.ZipFile(payload, "w") as archive:
        for path in sources:
            name = "yt_dlp/" + os.path.relpath(path, root)
            with open(path, "rb") as source:
                data = source.read()
            if name == "yt_dlp/version.py":
                data = updatable_version_file(data)
            add(archive, name, data)
            add(archive, name + "c", compiled(name, data))
        add(archive, "__main__.py", MAIN)

    temporary = arguments.output + ".tmp"
    with open(temporary, "wb") as output:
        output.write(SHEBANG)
        output.write(payload.getvalue())
    os.chmod(temporary, 0o755)
    os.replace(temporary, arguments.output)

    if arguments.depfile:
        with open(arguments.depfile, "w") as depfile:
            escaped = [path.replace(" ", "\\ ") for path in sources]
            depfile.write(arguments.output.replace(" ", "\\ ") + ": " + " \\\n  ".join(escaped) + "\n")


if __name__ == "__main__":
    main()
