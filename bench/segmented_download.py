#!/usr/bin/env python3
"""The segmented engine (segmented_download: parts of 64 MiB, manifest, ranges
with retries, MD5-verified join, install) against public tools, in one run.

Capped (each connection limited to --rate bytes/s, --latency-ms added to every
answer): served by kovi-fake-server and by nginx with `limit_rate`; the engine at
its preset's segment count against `aria2c -x N -s N -k 64M` with the same
connections and part size, with and without `--checksum=md5=...`. The link limit
is size / (N x rate); goal: within 5 % of it.

Uncapped loopback (kovi-fake-server): the engine against `curl URL | md5sum`;
goal: at most 1.2 x curl's wall time.

Wall time to a verified file and CPU seconds per GiB (of the client process).

    cmake --preset bench && cmake --build --preset bench
    bench/segmented_download.py [--size-gib 1] [--runs 3] [--rate 16000000] [--latency-ms 20]
"""
import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

GIB = 1 << 30
SEGMENTS = {"safe": 2, "fast": 4, "maxSpeed": 8, "slowDisk": 1}


def measure(command, shell=False):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    started = time.monotonic()
    subprocess.run(command, shell=shell, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.monotonic() - started
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def start_fake(binary, size, rate, latency):
    command = [binary, "bytes", "--size", str(size), "--md5"]
    if rate:
        command += ["--rate", str(rate)]
    if latency:
        command += ["--latency-ms", str(latency)]
    server = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    base = server.stdout.readline().strip()
    md5 = None
    for line in server.stdout:
        line = line.strip()
        if not line:
            break
        if line.startswith("md5="):
            md5 = line[4:]
    return server, base + "/arquivo.bin", md5


def start_nginx(folder, size, rate):
    """nginx serving a file of `size` random bytes with a per-connection cap."""
    root = os.path.join(folder, "nginx-root")
    os.makedirs(root, exist_ok=True)
    # nginx's workers run as another user: the folders on the way must let it in
    # (mkdtemp makes them private).
    for path in (folder, root):
        os.chmod(path, 0o755)
    path = os.path.join(root, "arquivo.bin")
    with open(path, "wb") as out:
        left = size
        chunk = os.urandom(1 << 20)
        while left > 0:
            out.write(chunk[: min(left, len(chunk))])
            left -= len(chunk)
    md5 = subprocess.run(["md5sum", path], check=True, stdout=subprocess.PIPE, text=True).stdout.split()[0]
    import socket
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    conf = os.path.join(folder, "nginx.conf")
    with open(conf, "w") as out:
        out.write(f"""daemon off; pid {folder}/nginx.pid; error_log {folder}/nginx-error.log;
events {{ worker_connections 256; }}
http {{ access_log off; client_body_temp_path {folder}/tmp; proxy_temp_path {folder}/tmp;
  fastcgi_temp_path {folder}/tmp; uwsgi_temp_path {folder}/tmp; scgi_temp_path {folder}/tmp;
  server {{ listen 127.0.0.1:{port}; root {root}; limit_rate {rate}; }} }}
""")
    os.makedirs(os.path.join(folder, "tmp"), exist_ok=True)
    server = subprocess.Popen(["nginx", "-c", conf, "-p", folder], stderr=subprocess.DEVNULL)
    time.sleep(0.5)
    return server, f"http://127.0.0.1:{port}/arquivo.bin", md5


def run_set(name, commands, size, runs, target, folder):
    print(f"\n== {name}")
    results = {}
    for label, command, shell in commands:
        walls, cpus = [], []
        for _ in range(runs):
            for entry in os.listdir(folder):
                shutil.rmtree(os.path.join(folder, entry), ignore_errors=True) if os.path.isdir(
                    os.path.join(folder, entry)) else os.remove(os.path.join(folder, entry))
            subprocess.run(["sync"], check=True)
            wall, cpu = measure(command, shell)
            walls.append(wall)
            cpus.append(cpu)
        wall = statistics.median(walls)
        cpu = statistics.median(cpus) / (size / GIB)
        results[label] = wall
        extra = f"  {wall / target:.3f} x link limit" if target else ""
        print(f"{label:38s} wall {wall:7.2f} s   CPU {cpu:6.2f} s/GiB{extra}")
    return results


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    build = os.path.join(here, "..", "build", "bench")
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--size-gib", type=float, default=1.0)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--rate", type=int, default=16_000_000, help="bytes per second per connection when capped")
    parser.add_argument("--latency-ms", type=int, default=20)
    parser.add_argument("--preset", default="fast", choices=sorted(SEGMENTS))
    parser.add_argument("--dir", default=None)
    parser.add_argument("--binary", default=os.path.join(build, "segmented_download"))
    parser.add_argument("--server", default=os.path.join(build, "kovi-fake-server"))
    args = parser.parse_args()
    size = int(args.size_gib * GIB)
    n = SEGMENTS[args.preset]
    work = args.dir or tempfile.mkdtemp(prefix="kovi-seg-bench-")
    out_folder = os.path.join(work, "out")
    os.makedirs(out_folder, exist_ok=True)
    target = os.path.join(out_folder, "arquivo.bin")

    def ours(url, md5):
        return ([args.binary, "--preset", args.preset, "--size", str(size), "--md5", md5, url, target], False)

    def aria(url, md5=None):
        command = ["aria2c", "-q", f"-x{n}", f"-s{n}", "-k64M", "--min-split-size=64M", "--file-allocation=none",
                   "--allow-overwrite=true", "-d", out_folder, "-o", "arquivo.bin", url]
        if md5:
            command.insert(1, f"--checksum=md5={md5}")
        return (command, False)

    limit = size / (n * args.rate)
    print(f"{args.size_gib:g} GiB, {n} connections of {args.rate / 1e6:g} MB/s, +{args.latency_ms} ms; "
          f"link limit {limit:.2f} s")
    fake, url, md5 = start_fake(args.server, size, args.rate, args.latency_ms)
    try:
        capped = run_set("capped, kovi-fake-server", [
            ("segmented_download", *ours(url, md5)),
            ("aria2c", *aria(url)),
            ("aria2c --checksum=md5", *aria(url, md5)),
        ], size, args.runs, limit, out_folder)
    finally:
        fake.stdin.close()
        fake.wait()
    nginx, nurl, nmd5 = start_nginx(work, size, args.rate)
    try:
        run_set("capped, nginx limit_rate", [
            ("segmented_download", *ours(nurl, nmd5)),
            ("aria2c", *aria(nurl)),
            ("aria2c --checksum=md5", *aria(nurl, nmd5)),
        ], size, args.runs, limit, out_folder)
    finally:
        nginx.terminate()
        nginx.wait()
    fake, url, md5 = start_fake(args.server, size, 0, 0)
    try:
        plain = run_set("uncapped loopback", [
            ("segmented_download --preset maxSpeed",
             [args.binary, "--preset", "maxSpeed", "--size", str(size), "--md5", md5, url, target], False),
            ("curl | md5sum", f"curl -s {url} | md5sum", True),
        ], size, args.runs, 0, out_folder)
    finally:
        fake.stdin.close()
        fake.wait()
    print(f"\nratio to curl | md5sum (goal <= 1.2): "
          f"{plain['segmented_download --preset maxSpeed'] / plain['curl | md5sum']:.3f}")
    print(f"capped ratio to aria2c: {capped['segmented_download'] / capped['aria2c']:.3f}")
    if not args.dir:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
