#!/usr/bin/env python3
"""A folder of 5,000 small files in 300 folders uploaded through the upload queue
(bench_folder_upload) to the loopback Drive (kovi-fake-server) that adds a fixed
latency to every request, beside its floor in the same run: the same requests
(per file an id from files/generateIds and one multipart POST; per folder one
search and one creation) issued by plain curl with the queue's concurrency
(4 at once, `curl --parallel`).

Prints the queue's files per second, the main thread's longest stall (goal: 16 ms),
the list model's updates per second (goal: 4), the peak resident memory with five
concurrent large uploads at the largest chunks, curl's files per second and the
ratio queue/curl of the wall times (1.0 would be the latency floor itself).

    cmake --preset bench && cmake --build --preset bench --target bench_folder_upload kovi-fake-server
    bench/folder_upload.py [--files 5000] [--folders 300] [--latency-ms 5] [--large-mib 512]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

BOUNDARY = "BENCHBOUNDARY0123456789"


def start_server(server, latency_ms):
    process = subprocess.Popen([server, "google", "--folder", "pasta:Pasta", "--uploads", "count",
                                "--latency-ms", str(latency_ms)],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    base = process.stdout.readline().strip()
    token = None
    for line in iter(process.stdout.readline, "\n"):
        if line.startswith("user="):
            token = line.split("access_token=")[1].split()[0]
    return process, base, token


def run_curl(base, token, files, folders, work):
    body = os.path.join(work, "body.bin")
    with open(body, "wb") as out:
        out.write((f"--{BOUNDARY}\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n"
                   '{"name":"arq.txt","parents":["pasta"]}\r\n'
                   f"--{BOUNDARY}\r\nContent-Type: text/plain\r\n\r\n").encode())
        out.write(b"a" * 850)
        out.write(f"\r\n--{BOUNDARY}--\r\n".encode())
    config = os.path.join(work, "curl.cfg")
    auth = f'header = "Authorization: Bearer {token}"\n'
    with open(config, "w") as out:
        for i in range(folders):
            out.write(f'url = "{base}/drive/v3/files?q=name%3D%27p{i}%27%20and%20%27pasta%27%20in%20parents'
                      '&fields=files(id)&pageSize=1"\n' + auth + 'output = "/dev/null"\nnext\n')
            out.write(f'url = "{base}/drive/v3/files?supportsAllDrives=true"\n' + auth
                      + 'header = "Content-Type: application/json"\n'
                      + f'data = "{{\\"name\\":\\"p{i}\\",\\"mimeType\\":\\"application/vnd.google-apps.folder\\",'
                      + '\\"parents\\":[\\"pasta\\"]}"\noutput = "/dev/null"\nnext\n')
        for _ in range(files):
            out.write(f'url = "{base}/drive/v3/files/generateIds?count=1&space=drive&type=files"\n' + auth
                      + 'output = "/dev/null"\nnext\n')
            out.write(f'url = "{base}/upload/drive/v3/files?uploadType=multipart&supportsAllDrives=true"\n' + auth
                      + f'header = "Content-Type: multipart/related; boundary={BOUNDARY}"\nheader = "Expect:"\n'
                      + f'data-binary = "@{body}"\noutput = "/dev/null"\nnext\n')
    # A "next" after the last request would open an empty one.
    with open(config) as text:
        entries = text.read()
    with open(config, "w") as out:
        out.write(entries[: entries.rstrip().rfind("next")])
    started = time.monotonic()
    subprocess.run(["curl", "-sS", "--no-progress-meter", "--fail", "--parallel", "--parallel-max", "4", "-K", config],
                   check=True)
    return time.monotonic() - started


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    build = os.path.join(here, "..", "build", "bench")
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--files", type=int, default=5000)
    parser.add_argument("--folders", type=int, default=300)
    parser.add_argument("--latency-ms", type=int, default=5)
    parser.add_argument("--large-mib", type=int, default=512)
    parser.add_argument("--driver", default=os.path.join(build, "bench", "bench_folder_upload"))
    parser.add_argument("--server", default=os.path.join(build, "kovi-fake-server"))
    args = parser.parse_args()
    args.driver = os.path.abspath(args.driver)
    args.server = os.path.abspath(args.server)
    for binary in (args.driver, args.server):
        if not os.path.exists(binary):
            sys.exit(f"{binary} não existe: cmake --preset bench && cmake --build --preset bench")
    if not shutil.which("curl"):
        sys.exit("curl não está instalado")

    with tempfile.TemporaryDirectory() as work:
        server, base, token = start_server(args.server, args.latency_ms)
        try:
            started = time.monotonic()
            result = subprocess.run([args.driver, "--endpoint-base", base, "--token", token, "--parent", "pasta",
                                     "--files", str(args.files), "--folders", str(args.folders),
                                     "--large-mib", str(args.large_mib)],
                                    cwd=work, capture_output=True, text=True)
            driver_wall = time.monotonic() - started
        finally:
            server.stdin.close()
            server.wait()
        sys.stdout.write(result.stdout)
        if result.returncode != 0:
            sys.exit(f"bench_folder_upload falhou ({result.returncode}): {result.stderr}")
        figures = dict(line.split("=", 1) for line in result.stdout.splitlines() if "=" in line and " " not in line)

        server, base, token = start_server(args.server, args.latency_ms)
        try:
            curl_seconds = run_curl(base, token, args.files, args.folders, work)
        finally:
            server.stdin.close()
            server.wait()

    queue_seconds = float(figures["folder_seconds"])
    print(f"latência por pedido {args.latency_ms} ms; processo inteiro do driver {driver_wall:.1f} s")
    print(f"fila: {float(figures['files_per_second']):.1f} arquivos/s; maior pausa {figures['longest_stall_ms']} ms; "
          f"{figures['model_updates_per_second']} atualizações/s; pico de memória com 5 envios "
          f"{figures['peak_rss_mib']} MiB")
    print(f"curl --parallel-max 4 (mesmos pedidos): {args.files / curl_seconds:.1f} arquivos/s em {curl_seconds:.2f} s")
    print(f"razão fila/curl (tempo): {queue_seconds / curl_seconds:.2f}")


if __name__ == "__main__":
    main()
