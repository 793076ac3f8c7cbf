#!/usr/bin/env python3
"""segmented_download stopped and killed at random instants, many times over, then
run to the end: the long form of the kill loop of tests/downloads
(SegmentedKillRestartTest.KillsAtRandomInstantsEvenInsideAFoldLeaveExactPartsAndAnExactFile).

Each run is ended one of three ways: SIGTERM (as quitting stops it) and SIGKILL the
moment a stopped stream's bytes are being folded into their part's head; SIGTERM
and SIGKILL a random moment later; or SIGKILL alone. After every run the saved
bytes of every part are checked against the server (range requests), and nothing
may lie beside the destination but the destination; the last run must install a
byte-exact file. Both forms run: with --md5 and without.

Against kovi-fake-server (started here, capped with --rate) or any range server:

    bench/segmented_kill_loop.py [--runs 200] [--size-mib 200] [--rate 4000000]
    bench/segmented_kill_loop.py --url http://127.0.0.1:8080/file.bin --runs 100

Exit status 0 only when every check held.
"""
import argparse
import glob
import hashlib
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request

MIB = 1 << 20


def start_fake(binary, size, rate, seed):
    command = [binary, "bytes", "--size", str(size), "--seed", str(seed), "--rate", str(rate), "--until-signal"]
    server = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    base = server.stdout.readline().strip()
    for line in server.stdout:
        if not line.strip():
            break
    return server, base + "/arquivo.bin"


def fetch(url, start, length):
    request = urllib.request.Request(url, headers={"Range": "bytes=%d-%d" % (start, start + length - 1)})
    with urllib.request.urlopen(request) as answer:
        return answer.read()


def size_and_md5(url):
    digest = hashlib.md5()
    size = 0
    with urllib.request.urlopen(url) as answer:
        while True:
            chunk = answer.read(4 * MIB)
            if not chunk:
                break
            digest.update(chunk)
            size += len(chunk)
    return size, digest.hexdigest()


def part_ranges(size):
    """The engine's cut: parts of about 64 MiB, at least 2, at most 4096."""
    count = max(2, min(4096, -(-size // (64 * MIB))))
    length = size // count
    return [(i, i * length, size - 1 if i == count - 1 else (i + 1) * length - 1) for i in range(count)]


def read(path, length=None):
    try:
        with open(path, "rb") as f:
            return f.read() if length is None else f.read(length)
    except OSError:
        return None


def problems_in(working, url, size):
    """What the next run would take over that differs from the server's bytes."""
    found = []
    for index, start, end in part_ranges(size):
        part = os.path.join(working, "part-%d" % index)
        length = end - start + 1
        body = read(part)
        if body is not None and len(body) == length and body != fetch(url, start, length):
            found.append("part-%d differs" % index)
        head = read(part + ".head")
        if head and head != fetch(url, start, len(head)):
            found.append("part-%d.head differs" % index)
        at = len(head) if head else 0
        record = read(part + ".fold")
        if record and record.endswith(b"\n") and record[:-1].isdigit():
            at = int(record[:-1])
        prefix = read(part + ".interrupted")
        if prefix and at + len(prefix) <= length and prefix != fetch(url, start + at, len(prefix)):
            found.append("part-%d.interrupted does not follow its head" % index)
    return found


def fold_under_way(working, heads):
    for head, before in heads.items():
        part = head[: -len(".head")]
        if os.path.exists(part + ".fold"):
            return True
        try:
            if os.path.exists(part + ".interrupted") and os.path.getsize(head) > before:
                return True
        except OSError:
            pass
    return False


def bytes_on_disk(working):
    total = 0
    for path in glob.glob(os.path.join(working, "*")) + glob.glob(os.path.join(working, ".*")):
        try:
            total += os.path.getsize(path)
        except OSError:
            pass
    return total


def working_folder(folder):
    found = [p for p in glob.glob(os.path.join(folder, ".kovi_parts", "*")) if os.path.isdir(p)]
    return found[0] if found else ""


def loop(program, url, size, md5, with_digest, runs, preset, rng):
    folder = tempfile.mkdtemp(prefix="kovi-kill-loop-")
    destination = os.path.join(folder, "arquivo.bin")
    command = [program, "--preset", preset] + (["--md5", md5] if with_digest else []) + [url, destination]
    kills = folds = 0
    faults = []
    finished = False
    for run in range(runs):
        working = working_folder(folder)
        process = subprocess.Popen(command, stderr=subprocess.DEVNULL)
        target = bytes_on_disk(working) + rng.randint(256 << 10, 8 * MIB)
        while process.poll() is None:
            working = working_folder(folder)
            if working and bytes_on_disk(working) >= target:
                break
            time.sleep(0.002)
        if process.poll() is None:
            kills += 1
            form = rng.randint(0, 3)
            if form == 0:
                heads = {h: os.path.getsize(h) for h in glob.glob(os.path.join(working, "part-*.head"))}
                process.send_signal(signal.SIGTERM)
                until = time.monotonic() + 0.4
                while time.monotonic() < until and not fold_under_way(working, heads):
                    time.sleep(0.00005)
            elif form == 1:
                process.send_signal(signal.SIGTERM)
                time.sleep(rng.uniform(0, 0.15))
            try:
                process.kill()
            except ProcessLookupError:
                pass
        process.wait()
        if process.returncode == 0:
            finished = True
            break
        working = working_folder(folder)
        if working and (glob.glob(os.path.join(working, "part-*.fold")) or any(
                os.path.exists(h[: -len(".head")] + ".interrupted") for h in glob.glob(os.path.join(working, "part-*.head")))):
            folds += 1
        if working:
            faults += ["run %d: %s" % (run, p) for p in problems_in(working, url, size)]
        beside = glob.glob(os.path.join(folder, ".kovi-merge-*")) + glob.glob(os.path.join(folder, ".kovi-incoming-*"))
        if beside:
            faults.append("run %d: beside the destination: %s" % (run, ", ".join(map(os.path.basename, beside))))
    if not finished:
        last = subprocess.run(command, stderr=subprocess.PIPE, text=True)
        if last.returncode != 0:
            faults.append("last run: exit %d: %s" % (last.returncode, last.stderr.strip().splitlines()[-1:]))
    got = read(destination)
    if got is None or hashlib.md5(got).hexdigest() != md5:
        faults.append("the installed file is not byte-exact")
    beside = glob.glob(os.path.join(folder, ".kovi-merge-*")) + glob.glob(os.path.join(folder, ".kovi-incoming-*"))
    if beside or os.path.exists(os.path.join(folder, ".kovi_parts")) and os.listdir(os.path.join(folder, ".kovi_parts")) != ["CACHEDIR.TAG"]:
        faults.append("working files left after the download")
    shutil.rmtree(folder, ignore_errors=True)
    return kills, folds, faults


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(here, "..", "build", "bench"),
                        help="folder holding segmented_download and kovi-fake-server")
    parser.add_argument("--url", help="a range server's file (default: kovi-fake-server started here)")
    parser.add_argument("--size-mib", type=int, default=200, help="size of the fake's file")
    parser.add_argument("--rate", type=int, default=4000000, help="the fake's cap per connection, bytes/s")
    parser.add_argument("--runs", type=int, default=100, help="interrupted runs per form")
    parser.add_argument("--preset", default="safe", choices=["safe", "fast", "maxSpeed", "slowDisk"])
    parser.add_argument("--seed", type=int, default=int(time.time()))
    args = parser.parse_args()

    rng = random.Random(args.seed)
    program = os.path.join(args.build, "segmented_download")
    server = None
    url = args.url
    if not url:
        server, url = start_fake(os.path.join(args.build, "kovi-fake-server"), args.size_mib * MIB + 13, args.rate,
                                 args.seed % 1000)
    try:
        size, md5 = size_and_md5(url)
        print("seed %d, %d bytes, %s" % (args.seed, size, url))
        failed = False
        for with_digest in (True, False):
            kills, folds, faults = loop(program, url, size, md5, with_digest, args.runs, args.preset, rng)
            print("%s --md5: %d kills, %d with a fold under way, %s" % (
                "with" if with_digest else "without", kills, folds, "all exact" if not faults else "FAULTS"))
            for fault in faults:
                print("  " + fault)
            failed = failed or bool(faults)
        return 1 if failed else 0
    finally:
        if server:
            server.send_signal(signal.SIGTERM)
            server.wait()


if __name__ == "__main__":
    sys.exit(main())
