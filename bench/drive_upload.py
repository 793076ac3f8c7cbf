#!/usr/bin/env python3
"""A 1 GiB sparse file uploaded to the loopback Drive (kovi-fake-server) through the
application's resumable-upload protocol (drive_upload, with 16 and 32 MiB chunks)
against `curl -T` of the same file into a resumable session of the same server,
in the same run.

Reports wall-clock throughput, CPU time (user + system) per GiB and the peak
resident memory of each client, and
the throughput of each chunk size as a fraction of curl's (goal: at least 0.9).
Every run starts a fresh upload (a fresh data folder), and every file is checked
to have arrived whole. The server keeps only the count of uploaded bytes, so that
it is never the slower side.

    cmake --preset bench && cmake --build --preset bench
    bench/drive_upload.py [--size-gib 1] [--runs 5] [--dir DIR]
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

GIB = 1 << 30
MIB = 1 << 20


def run_measured(command, env=None):
    """Runs a command; gives (wall seconds, peak RSS in MiB, CPU seconds, stdout)."""
    started = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    out = process.stdout.read()
    err = process.stderr.read()
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.monotonic() - started
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit(f"{command[0]} falhou ({process.returncode}): {err.decode(errors='replace')}")
    return wall, usage.ru_maxrss / 1024.0, usage.ru_utime + usage.ru_stime, out.decode().strip()


def drive_request(base, token, path, method="GET", body=None, headers=None):
    request = urllib.request.Request(base + path, data=body, method=method)
    request.add_header("Authorization", "Bearer " + token)
    for name, value in (headers or {}).items():
        request.add_header(name, value)
    with urllib.request.urlopen(request) as reply:
        return reply.headers, reply.read()


def file_size_in_drive(base, token, file_id):
    _, body = drive_request(base, token, f"/drive/v3/files/{file_id}?fields=id,size")
    return int(json.loads(body)["size"])


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    build = os.path.join(here, "..", "build", "bench")
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--size-gib", type=float, default=1.0)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--dir", default=None, help="folder of the sparse file (default: a temporary folder)")
    parser.add_argument("--tool", default=os.path.join(build, "drive_upload"))
    parser.add_argument("--server", default=os.path.join(build, "kovi-fake-server"))
    args = parser.parse_args()
    for binary in (args.tool, args.server):
        if not os.path.exists(binary):
            sys.exit(f"{binary} não existe: cmake --preset bench && cmake --build --preset bench")
    if not shutil.which("curl"):
        sys.exit("curl não está instalado")
    size = int(args.size_gib * GIB)

    server = subprocess.Popen([args.server, "google", "--folder", "pasta:Pasta", "--uploads", "count"],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    base = server.stdout.readline().strip()
    token = None
    for line in iter(server.stdout.readline, "\n"):
        if line.startswith("user="):
            token = line.split("access_token=")[1].split()[0]
    results = {"kovi 16 MiB": [], "kovi 32 MiB": [], "curl -T": []}
    try:
        with tempfile.TemporaryDirectory(dir=args.dir) as folder:
            source = os.path.join(folder, "grande.bin")
            with open(source, "wb") as sparse:
                sparse.truncate(size)
            for _ in range(args.runs):
                # Alternate so that neither side always meets a warm or cold cache.
                for name in ("curl -T", "kovi 16 MiB", "kovi 32 MiB"):
                    if name == "curl -T":
                        # The session is opened inside the measured command too.
                        script = (
                            'loc=$(curl -sS -D - -o /dev/null -X POST '
                            '-H "Authorization: Bearer $1" -H "Content-Type: application/json; charset=UTF-8" '
                            '-H "X-Upload-Content-Length: $2" --data \'{"name":"grande.bin","parents":["pasta"]}\' '
                            '"$3/upload/drive/v3/files?uploadType=resumable&fields=id,name,webViewLink" '
                            '| tr -d "\\r" | sed -n "s/^[Ll]ocation: //p") && '
                            'curl -sS --fail -H "Expect:" -T "$4" "$loc"')
                        wall, rss, cpu, out = run_measured(["sh", "-c", script, "sh", token, str(size), base, source])
                        file_id = json.loads(out)["id"]
                    else:
                        chunk = name.split()[1]
                        data = tempfile.mkdtemp(dir=folder)
                        env = dict(os.environ, KOVI_APP_SUPPORT=data)
                        wall, rss, cpu, file_id = run_measured(
                            [args.tool, "--endpoint-base", base, "--token", token, "--parent", "pasta",
                             "--chunk-mib", chunk, source], env)
                        shutil.rmtree(data)
                    if file_size_in_drive(base, token, file_id) != size:
                        sys.exit(f"{name}: o arquivo não chegou inteiro")
                    results[name].append((wall, rss, cpu))
    finally:
        server.stdin.close()
        server.wait()

    print(f"{size / GIB:g} GiB esparso, {args.runs} execuções, mediana")
    print(f"{'cliente':12} {'MiB/s':>10} {'CPU s/GiB':>10} {'RSS máx MiB':>12}")
    summary = {}
    for name, runs in results.items():
        wall = statistics.median(r[0] for r in runs)
        cpu = statistics.median(r[2] for r in runs)
        rss = max(r[1] for r in runs)
        summary[name] = size / wall / MIB
        print(f"{name:12} {summary[name]:10.0f} {cpu / (size / GIB):10.3f} {rss:12.1f}")
    for name in ("kovi 16 MiB", "kovi 32 MiB"):
        print(f"vazão {name} / curl -T: {summary[name] / summary['curl -T']:.3f} (meta ≥ 0.9)")


if __name__ == "__main__":
    main()
