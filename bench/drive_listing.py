#!/usr/bin/env python3
"""A 10,000-item Drive folder listed by the Drive client (drive_list: ten pages of
1,000, decoded and assigned to the model once) against curl fetching the same ten
pages over one connection in the same run (the network floor). The folder is
served by kovi-fake-server as a process of its own.

Reports, as medians: the client's time from its first request to the list in the
model, the sum of curl's ten transfer times, both processes' wall-clock times, and
the ratios.

    cmake --preset bench && cmake --build --preset bench
    bench/drive_listing.py [--items 10000] [--runs 7] [--baseline OTHER_DRIVE_LIST]

--baseline runs another drive_list (an earlier build kept aside) in the same runs,
interleaved, and prints its figures too: a change is judged against the build
before it under the same load.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time
import urllib.parse
import urllib.request

FIELDS = ("files(id,name,mimeType,size,modifiedTime,parents,starred,thumbnailLink,driveId,resourceKey,"
          "md5Checksum),nextPageToken")


def start_server(binary, items):
    server = subprocess.Popen([binary, "google", "--filled-folder", f"grande:{items}"], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True)
    base = server.stdout.readline().strip()
    token = None
    for line in server.stdout:
        line = line.strip()
        if not line:
            break
        if line.startswith("user=") and token is None:
            token = dict(part.split("=", 1) for part in line.split())["access_token"]
    return server, base, token


def page_url(base, page_token):
    # The parameters in the client's order and encoding (every reserved character
    # percent-encoded).
    query = [("q", "'grande' in parents and trashed=false"), ("fields", FIELDS), ("pageSize", "1000"),
             ("supportsAllDrives", "true"), ("includeItemsFromAllDrives", "true"), ("corpora", "allDrives"),
             ("orderBy", "folder,name")]
    if page_token:
        query.append(("pageToken", page_token))
    encoded = "&".join(f"{k}={urllib.parse.quote(v, safe='-._~')}" for k, v in query)
    return f"{base}/drive/v3/files?{encoded}"


def all_page_urls(base, token):
    urls, page_token = [], None
    while True:
        url = page_url(base, page_token)
        urls.append(url)
        request = urllib.request.Request(url, headers={"Authorization": f"Bearer {token}"})
        with urllib.request.urlopen(request) as reply:
            page_token = json.load(reply).get("nextPageToken")
        if not page_token:
            return urls


def run_client(binary, base, token, items):
    started = time.monotonic()
    done = subprocess.run([binary, "--endpoint-base", base, "--token", token, "grande"], capture_output=True,
                          text=True)
    wall = time.monotonic() - started
    if done.returncode != 0:
        sys.exit(f"drive_list falhou: {done.stderr}")
    lines = done.stdout.count("\n")
    if lines != items:
        sys.exit(f"drive_list listou {lines} itens, esperava {items}")
    stats = dict(part.split("=", 1) for part in done.stderr.split())
    return float(stats["time_ms"]) / 1000, int(stats["requests"]), wall


def run_curl(urls, token):
    command = ["curl", "--silent", "--show-error", "--fail", "--compressed", "-H", f"Authorization: Bearer {token}",
               "-w", "%{time_total}\\n"]
    for url in urls:
        command += ["-o", "/dev/null", url]
    started = time.monotonic()
    done = subprocess.run(command, capture_output=True, text=True, check=True)
    wall = time.monotonic() - started
    return sum(float(t) for t in done.stdout.split()), wall


def medians(runs):
    """The medians of the first and of the second figure of each run."""
    return statistics.median(r[0] for r in runs), statistics.median(r[1] for r in runs)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    build = os.path.join(here, "..", "build", "bench")
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--items", type=int, default=10000)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--client", default=os.path.join(build, "bench", "drive_list"))
    parser.add_argument("--server", default=os.path.join(build, "kovi-fake-server"))
    parser.add_argument("--baseline", help="another drive_list, run interleaved in the same runs")
    args = parser.parse_args()
    for binary in (args.client, args.server) + ((args.baseline,) if args.baseline else ()):
        if not os.path.exists(binary):
            sys.exit(f"{binary} não existe: cmake --preset bench && cmake --build --preset bench")

    server, base, token = start_server(args.server, args.items)
    try:
        urls = all_page_urls(base, token)
        client_runs, baseline_runs, curl_runs = [], [], []
        for _ in range(args.runs):
            # Alternate so that neither side always meets a warm server.
            curl_runs.append(run_curl(urls, token))
            for binary, runs in ((args.client, client_runs), (args.baseline, baseline_runs)):
                if not binary:
                    continue
                listed, requests, wall = run_client(binary, base, token, args.items)
                if requests != len(urls):
                    sys.exit(f"drive_list fez {requests} pedidos, curl {len(urls)}")
                runs.append((listed, wall))
    finally:
        server.stdin.close()
        server.wait()

    client_listed, client_wall = medians(client_runs)
    curl_transfers, curl_wall = medians(curl_runs)
    print(f"{args.items} itens, {len(urls)} páginas, {args.runs} execuções, mediana")
    print(f"{'':34} {'ms':>9}")
    print(f"{'drive_list: pedido -> modelo':34} {client_listed * 1000:9.1f}")
    print(f"{'curl: soma das 10 transferências':34} {curl_transfers * 1000:9.1f}")
    print(f"{'drive_list: processo inteiro':34} {client_wall * 1000:9.1f}")
    print(f"{'curl: processo inteiro':34} {curl_wall * 1000:9.1f}")
    print(f"razão pedido->modelo / transferências do curl: {client_listed / curl_transfers:.2f}")
    print(f"razão processo / processo: {client_wall / curl_wall:.2f}")
    if baseline_runs:
        baseline_listed, baseline_wall = medians(baseline_runs)
        print(f"base ({args.baseline}), nas mesmas execuções:")
        print(f"{'drive_list base: pedido -> modelo':34} {baseline_listed * 1000:9.1f}")
        print(f"{'drive_list base: processo inteiro':34} {baseline_wall * 1000:9.1f}")
        print(f"razões da base: {baseline_listed / curl_transfers:.2f}; {baseline_wall / curl_wall:.2f}")


if __name__ == "__main__":
    main()
