#!/usr/bin/env python3
"""Kill-and-rerun trials of drive_upload against the loopback Drive (kovi-fake-server):
each trial uploads a fresh file, kills the tool with SIGKILL at a random instant of
the whole upload (from before its first request to after its last reply) one or
more times, then runs it to its end. After every kill and at the end the Drive
folder is listed: there must never be a second live copy, and the one copy must
have the file's MD5 and the id the last run printed.

A robustness trial, not a speed comparison: it prints how many trials, kills and
failures there were and where the kills landed in the upload. The CI test
DriveUploadToolTest.RandomKillsAcrossTheWholeUploadNeverLeaveASecondCopy runs a
few such trials; this script runs as many as asked.

    cmake --preset bench && cmake --build --preset bench
    bench/drive_upload_kills.py [--trials 100] [--latency-ms 10] [--seed N]
"""
import argparse
import hashlib
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

MIB = 1 << 20


def live_copies(base, token, name):
    query = f"'pasta' in parents and name='{name}' and trashed=false"
    path = "/drive/v3/files?" + urllib.parse.urlencode({"q": query, "fields": "files(id,md5Checksum)"})
    request = urllib.request.Request(base + path)
    request.add_header("Authorization", "Bearer " + token)
    with urllib.request.urlopen(request) as reply:
        return json.loads(reply.read())["files"]


def write_file(path, size, seed):
    generator = random.Random(seed)
    data = generator.randbytes(size)
    with open(path, "wb") as out:
        out.write(data)
    return hashlib.md5(data).hexdigest()


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    build = os.path.join(here, "..", "build", "bench")
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--trials", type=int, default=100)
    parser.add_argument("--latency-ms", type=int, default=10, help="added to every request of the server")
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--tool", default=os.path.join(build, "drive_upload"))
    parser.add_argument("--server", default=os.path.join(build, "kovi-fake-server"))
    args = parser.parse_args()
    for binary in (args.tool, args.server):
        if not os.path.exists(binary):
            sys.exit(f"{binary} não existe: cmake --preset bench && cmake --build --preset bench")
    seed = args.seed if args.seed is not None else int(time.time())
    rng = random.Random(seed)

    # Only the MD5 of uploaded bytes is kept: hundreds of files need no disk.
    server = subprocess.Popen([args.server, "google", "--folder", "pasta:Pasta", "--uploads", "digest",
                               "--latency-ms", str(args.latency_ms)],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    base = server.stdout.readline().strip()
    token = None
    for line in iter(server.stdout.readline, "\n"):
        if line.startswith("user="):
            token = line.split("access_token=")[1].split()[0]
    failures = []
    kills = 0
    shares = []
    try:
        with tempfile.TemporaryDirectory() as folder:
            def run(path, data, kill_after=None):
                """Runs the tool; kills it after `kill_after` seconds. Gives (killed, code, out)."""
                env = dict(os.environ, KOVI_APP_SUPPORT=data, XDG_CONFIG_HOME=os.path.join(folder, "config"))
                process = subprocess.Popen([args.tool, "--endpoint-base", base, "--token", token, "--parent", "pasta",
                                            "--chunk-mib", "1", path],
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
                if kill_after is not None:
                    try:
                        process.wait(timeout=kill_after)
                    except subprocess.TimeoutExpired:
                        process.send_signal(signal.SIGKILL)
                        out, _ = process.communicate()
                        return True, None, out.decode().strip()
                out, err = process.communicate()
                if process.returncode != 0:
                    return False, process.returncode, err.decode(errors="replace").strip()
                return False, 0, out.decode().strip()

            # How long a whole run takes, for the smallest and the largest file of each
            # kind; a trial's file expects a time in between, by its size.
            kinds = {"multipart": (64 * 1024, 5 * MIB), "retomável": (5 * MIB + 1, 12 * MIB)}
            measured = {}
            for kind, sizes in kinds.items():
                for size in sizes:
                    probe = os.path.join(folder, f"medida-{kind}-{size}.bin")
                    write_file(probe, size, 0)
                    data = tempfile.mkdtemp(dir=folder)
                    started = time.monotonic()
                    killed, code, out = run(probe, data)
                    measured[(kind, size)] = time.monotonic() - started
                    if code != 0:
                        sys.exit(f"a execução de medida falhou: {out}")

            def whole_run(kind, size):
                low, high = kinds[kind]
                shortest, longest = measured[(kind, low)], measured[(kind, high)]
                return shortest + (longest - shortest) * (size - low) / (high - low)

            for trial in range(args.trials):
                kind = rng.choice(list(kinds))
                low, high = kinds[kind]
                name = f"ensaio-{trial}.bin"
                path = os.path.join(folder, name)
                size = rng.randint(low, high)
                md5 = write_file(path, size, seed * 1000 + trial)
                whole = whole_run(kind, size)
                data = tempfile.mkdtemp(dir=folder)
                last = None
                for _ in range(rng.randint(1, 3)):
                    moment = rng.uniform(0, whole * 1.1)
                    killed, code, out = run(path, data, moment)
                    if killed:
                        kills += 1
                        shares.append(moment / whole)
                        if len(live_copies(base, token, name)) > 1:
                            failures.append(f"{name}: duas cópias após um kill em {moment:.3f} s")
                    if not killed or out:
                        # An id printed before the kill ends the upload as well: another
                        # run would be a new upload, not this one's retry.
                        last = (code if not killed else 0, out)
                        break
                if last is None:
                    _, code, out = run(path, data)
                    last = (code, out)
                copies = live_copies(base, token, name)
                if last[0] != 0:
                    failures.append(f"{name}: a última execução falhou: {last[1]}")
                elif len(copies) != 1:
                    failures.append(f"{name} ({kind}): {len(copies)} cópias")
                elif copies[0]["id"] != last[1] or copies[0].get("md5Checksum") != md5:
                    failures.append(f"{name}: id ou MD5 não conferem")
                os.remove(path)
                shutil.rmtree(data)
    finally:
        server.stdin.close()
        server.wait()

    print(f"semente {seed}, latência {args.latency_ms} ms, execução inteira: "
          + ", ".join(f"{kind} {size // 1024} KiB {seconds:.2f} s" for (kind, size), seconds in measured.items()))
    print(f"{args.trials} ensaios, {kills} kills")
    if shares:
        shares.sort()
        quarters = [sum(1 for s in shares if q / 4 <= s < (q + 1) / 4) for q in range(4)]
        beyond = sum(1 for s in shares if s >= 1)
        print("kills por quarto da execução: " + ", ".join(str(n) for n in quarters) + f"; depois do fim: {beyond}")
    print(f"falhas: {len(failures)}")
    for failure in failures:
        print("  " + failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
