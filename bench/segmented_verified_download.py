#!/usr/bin/env python3
"""A verified segmented download (bench_segmented_verified_download fetch: parts of
64 MiB, 8 at once, through one HttpSession into part files, MD5 follower and
progressive join, verified file installed) against `curl URL | md5sum` of the
same URL, in one run.

Uncapped: wall time and CPU seconds per GiB of both, and our time as a multiple
of curl's (goal: at most 1.2). Capped (--rate, bytes per second per connection):
our time against size / (8 x rate), the time 8 connections at the cap need
(goal: within 5 %); curl's single capped connection is not run (it would take 8
times as long), unless --with-curl.

    cmake --preset bench && cmake --build --preset bench
    bench/segmented_verified_download.py [--size-gib 1] [--runs 5] [--rate 16000000] [--dir DIR]
"""
import argparse
import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

GIB = 1 << 30


def measure(command, shell=False):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    started = time.monotonic()
    completed = subprocess.run(command, shell=shell, check=True, stdout=subprocess.PIPE, text=True)
    wall = time.monotonic() - started
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu, completed.stdout


def settle():
    # Each run starts with no dirty pages of the one before it.
    subprocess.run(["sync"], check=True)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--size-gib", type=float, default=1.0)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--rate", type=int, default=0, help="bytes per second per connection (0: no cap)")
    parser.add_argument("--segments", type=int, default=8)
    parser.add_argument("--with-curl", action="store_true", help="run curl also when capped")
    parser.add_argument("--no-part-sync", action="store_true", help="do not sync each part as it ends")
    parser.add_argument("--no-write-back", action="store_true",
                        help="part sinks leave the write-back to the kernel (parts deleted soon after are never written)")
    parser.add_argument("--verbose", action="store_true", help="print every run")
    parser.add_argument("--dir", default=None, help="folder of the downloads (default: a temporary folder)")
    parser.add_argument("--binary", default=os.path.join(here, "..", "build", "bench", "bench", "bench_segmented_verified_download"))
    args = parser.parse_args()
    size = int(args.size_gib * GIB)
    if not os.path.exists(args.binary):
        sys.exit(f"{args.binary} não existe: cmake --preset bench && cmake --build --preset bench")

    server = subprocess.Popen([args.binary, "serve", str(size), str(args.rate)], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True)
    url = server.stdout.readline().strip()
    md5 = server.stdout.readline().strip()
    clients = ["kovi"] + (["curl"] if args.rate == 0 or args.with_curl else [])
    results = {name: [] for name in clients}
    phases = []
    try:
        with tempfile.TemporaryDirectory(dir=args.dir) as folder:
            target = os.path.join(folder, "download")
            fetch = [args.binary, "fetch", url, target, md5, "--segments", str(args.segments)]
            if args.no_part_sync:
                fetch.append("--no-part-sync")
            if args.no_write_back:
                fetch.append("--no-write-back")
            for _ in range(args.runs):
                # Alternate so that neither side always meets a warm or cold cache.
                for name in reversed(clients):
                    shutil.rmtree(target, ignore_errors=True)
                    os.makedirs(target)
                    settle()
                    if name == "curl":
                        wall, cpu, out = measure(f"curl --silent --show-error --fail '{url}' | md5sum", shell=True)
                        if out.split()[0] != md5:
                            sys.exit("curl: md5 errado")
                    else:
                        wall, cpu, out = measure(fetch)
                        report = json.loads(out.strip().splitlines()[-1])
                        if report["md5"] != md5 or os.path.getsize(os.path.join(target, "download.bin")) != size:
                            sys.exit("kovi: arquivo errado")
                        phases.append(report)
                    results[name].append((wall, cpu))
                    if args.verbose:
                        print(f"  {name}: {wall:.2f} s, CPU {cpu:.2f} s" + (f", {out.strip()}" if name == "kovi" else ""))
            shutil.rmtree(target, ignore_errors=True)
    finally:
        server.stdin.close()
        server.wait()

    gib = size / GIB
    cap = f", {args.rate / 1e6:g} MB/s por conexão" if args.rate else ""
    print(f"{gib:g} GiB, {args.runs} execuções, mediana{cap}")
    print(f"{'cliente':8} {'segundos':>9} {'MiB/s':>8} {'CPU s/GiB':>10}")
    summary = {}
    for name, runs in results.items():
        wall = statistics.median(r[0] for r in runs)
        cpu = statistics.median(r[1] for r in runs)
        summary[name] = wall
        print(f"{name:8} {wall:9.2f} {size / wall / (1 << 20):8.0f} {cpu / gib:10.3f}")
    downloaded = statistics.median(p["downloaded"] for p in phases)
    verified = statistics.median(p["verified"] for p in phases)
    print(f"kovi por fase: partes no disco {downloaded:.2f} s, juntado e verificado {verified:.2f} s, "
          f"pausas {statistics.median(p['pauses'] for p in phases):.0f}")
    if "curl" in summary and not args.rate:
        print(f"tempo kovi / (curl | md5sum): {summary['kovi'] / summary['curl']:.3f} (meta ≤ 1.2)")
    if args.rate:
        ideal = size / (args.segments * args.rate)
        print(f"ideal {ideal:.2f} s; partes no disco / ideal: {downloaded / ideal:.3f}; "
              f"arquivo verificado / ideal: {summary['kovi'] / ideal:.3f} (meta ≤ 1.05)")


if __name__ == "__main__":
    main()
