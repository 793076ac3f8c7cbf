#!/usr/bin/env python3
"""The engine's join of the parts of a segmented download with MD5 (16 parts of
64 MiB by default: read each part once, write the merged file, hash the same
bytes, install it) against `cat part-* | md5sum` of the same parts, in one run.

The rival only reads and hashes; the merge also writes the whole file and syncs
it, so a ratio near 1 means the write and the install cost next to nothing. Each
run starts with the parts in the page cache and no dirty pages left.

    cmake --preset bench && cmake --build --preset bench --target bench_merge_parts_md5
    bench/merge_parts_md5.py [--parts 16] [--part-mib 64] [--runs 5] [--dir DIR]
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import tempfile
import time


def run(command, shell=False):
    started = time.monotonic()
    completed = subprocess.run(command, shell=shell, check=True, stdout=subprocess.PIPE, text=True)
    return time.monotonic() - started, completed.stdout


def warm(folder, parts):
    # Both contenders read the parts from the page cache, and neither pays for
    # the other's dirty pages.
    subprocess.run(["sync"], check=True)
    subprocess.run("cat " + " ".join(f"{folder}/part-{i}" for i in range(parts)) + " > /dev/null",
                   shell=True, check=True)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--parts", type=int, default=16)
    parser.add_argument("--part-mib", type=int, default=64)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--dir", default=None)
    parser.add_argument("--binary", default=os.path.join(here, "..", "build", "bench", "bench", "bench_merge_parts_md5"))
    args = parser.parse_args()

    folder = tempfile.mkdtemp(prefix="kovi-merge-bench-", dir=args.dir)
    try:
        parts_dir = os.path.join(folder, ".kovi_parts", "0123456789abcdef")
        os.makedirs(parts_dir)
        made = json.loads(run([args.binary, "make", parts_dir, str(args.parts), str(args.part_mib << 20)])[1])
        md5 = made["md5"]
        destination = os.path.join(folder, "merged.bin")
        part_list = " ".join(f"{parts_dir}/part-{i}" for i in range(args.parts))
        ours, rival = [], []
        for _ in range(args.runs):
            warm(parts_dir, args.parts)
            wall, out = run([args.binary, "merge", parts_dir, str(args.parts), destination, md5])
            ours.append(json.loads(out)["seconds"])
            os.remove(destination)
            warm(parts_dir, args.parts)
            wall, out = run(f"cat {part_list} | md5sum", shell=True)
            if out.split()[0] != md5:
                raise SystemExit("md5sum disagrees with the merge")
            rival.append(wall)
        gib = args.parts * args.part_mib / 1024
        ours_median = statistics.median(ours)
        rival_median = statistics.median(rival)
        print(f"{args.parts} parts of {args.part_mib} MiB ({gib:.2f} GiB), {args.runs} runs, medians:")
        print(f"  merge with MD5 (join + hash + sync + install): {ours_median:.3f} s  ({gib / ours_median:.2f} GiB/s)")
        print(f"  cat parts | md5sum (read + hash only):        {rival_median:.3f} s  ({gib / rival_median:.2f} GiB/s)")
        print(f"ratio merge / (cat | md5sum): {ours_median / rival_median:.2f}  (goal: at most 1.3)")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
