#!/usr/bin/env python3
"""One large body streamed to a file from a loopback server: the HTTP layer
(bench_http_stream_to_file fetch), writing on its network thread (kovi) and through
a disk writer (kovi-fila), against `curl -o`, same server, same run.

Reports wall-clock throughput and CPU time (user + system) per GiB of each,
and our throughput as a fraction of curl's.

    cmake --preset bench && cmake --build --preset bench
    bench/http_stream_to_file.py [--size-gib 1] [--runs 5] [--dir DIR]
"""
import argparse
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

GIB = 1 << 30


def measure(command):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    started = time.monotonic()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    wall = time.monotonic() - started
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--size-gib", type=float, default=1.0)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--dir", default=None, help="folder of the output files (default: a temporary folder)")
    parser.add_argument("--binary", default=os.path.join(here, "..", "build", "bench", "bench", "bench_http_stream_to_file"))
    args = parser.parse_args()
    size = int(args.size_gib * GIB)
    if not os.path.exists(args.binary):
        sys.exit(f"{args.binary} não existe: cmake --preset bench && cmake --build --preset bench")

    server = subprocess.Popen([args.binary, "serve", str(size)], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    url = server.stdout.readline().strip()
    results = {"kovi": [], "kovi-fila": [], "curl": []}
    try:
        with tempfile.TemporaryDirectory(dir=args.dir) as folder:
            target = os.path.join(folder, "body.bin")
            commands = {
                "kovi": [args.binary, "fetch", url, target],
                "kovi-fila": [args.binary, "fetch", url, target, "queued"],
                "curl": ["curl", "--silent", "--show-error", "--fail", "-o", target, url],
            }
            for _ in range(args.runs):
                # Alternate so that neither side always meets a warm or cold cache.
                for name in ("curl", "kovi", "kovi-fila"):
                    if os.path.exists(target):
                        os.unlink(target)
                    wall, cpu = measure(commands[name])
                    if os.path.getsize(target) != size:
                        sys.exit(f"{name}: tamanho errado")
                    results[name].append((wall, cpu))
    finally:
        server.stdin.close()
        server.wait()

    gib = size / GIB
    summary = {}
    print(f"{gib:g} GiB, {args.runs} execuções, mediana")
    print(f"{'cliente':10} {'MiB/s':>10} {'CPU s/GiB':>10}")
    for name, runs in results.items():
        wall = statistics.median(r[0] for r in runs)
        cpu = statistics.median(r[1] for r in runs)
        summary[name] = (size / wall / (1 << 20), cpu / gib)
        print(f"{name:10} {summary[name][0]:10.0f} {summary[name][1]:10.3f}")
    for name in ("kovi", "kovi-fila"):
        ratio = summary[name][0] / summary["curl"][0]
        print(f"vazão {name} / curl: {ratio:.3f} (meta ≥ 0.95)")


if __name__ == "__main__":
    main()
