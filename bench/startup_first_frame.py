#!/usr/bin/env python3
"""Cold start to the first frame of the main window, under Xvfb.

The application and an empty Qt Quick window (bench_startup_bare_window, the
floor any Qt Quick program pays) are started alternately, 20 times each, each
start with fresh folders and its own session bus. For every start the script
measures the time from exec to the line "First frame rendered" on standard
error; for the application it also reads `time_to_first_frame` from its
performance log (counted from the launch transaction, which the start-up
sequence opens after the process has started). The application is then asked
to quit with SIGTERM, which runs its ordered flush.

    bench/startup_first_frame.py [--runs 20] [--build build/bench]

Prints the median and maximum of each, the ratio of the medians, and the goal:
a median under 400 ms for the application. With --text-floor a third program
runs in the same rounds: the empty window with two lines of text and one button
(`bench_startup_bare_window --text`), the floor of any window that shows text,
and the ratio against it is printed too.
"""
import argparse
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

FIRST_FRAME = re.compile(r"First frame rendered(?: in ([0-9.]+) seconds)?")
GOAL_MS = 400


def start_xvfb():
    for display in range(90, 140):
        if os.path.exists(f"/tmp/.X11-unix/X{display}") or os.path.exists(f"/tmp/.X{display}-lock"):
            continue
        server = subprocess.Popen(["Xvfb", f":{display}", "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists(f"/tmp/.X11-unix/X{display}"):
                return server, f":{display}"
            if server.poll() is not None:
                break
            time.sleep(0.05)
        server.kill()
    sys.exit("Xvfb did not start")


def start_bus(folder):
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                            f"--address=unix:dir={folder}"], stdout=subprocess.PIPE, text=True)
    address = bus.stdout.readline().strip()
    return bus, address


def one_start(command, display, quit_after):
    program = command[0]
    with tempfile.TemporaryDirectory(prefix="kovi-bench-") as home:
        bus, address = start_bus(home)
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": home,
            "XDG_RUNTIME_DIR": home,
            "DISPLAY": display,
            "QT_QPA_PLATFORM": "xcb",
            "DBUS_SESSION_BUS_ADDRESS": address,
            "DBUS_SYSTEM_BUS_ADDRESS": address,
            "QT_LOGGING_RULES": "com.brenvald.KoviRadurevava.performance.info=true",
        }
        begin = time.monotonic()
        process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        external = internal = None
        for line in process.stderr:
            match = FIRST_FRAME.search(line)
            if match:
                external = (time.monotonic() - begin) * 1000
                internal = float(match.group(1)) * 1000 if match.group(1) else None
                break
        process.send_signal(signal.SIGTERM if quit_after else signal.SIGKILL)
        try:
            process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        bus.terminate()
        bus.wait()
        if external is None:
            sys.exit(f"{program} never drew its first frame")
        return external, internal, process.returncode


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "build", "bench"))
    parser.add_argument("--text-floor", action="store_true",
                        help="also start the empty window with text and a button in every round")
    args = parser.parse_args()
    app = os.path.join(args.build, "kovi-radurevava")
    bare = os.path.join(args.build, "bench", "bench_startup_bare_window")
    for program in (app, bare):
        if not os.access(program, os.X_OK):
            sys.exit(f"missing {program}: build with the bench preset first")
    if not shutil.which("Xvfb"):
        sys.exit("Xvfb is missing (deps/shell.txt)")

    server, display = start_xvfb()
    try:
        app_external, app_internal, bare_external, text_external, exits = [], [], [], [], []
        for _ in range(args.runs):
            external, internal, status = one_start([app], display, quit_after=True)
            app_external.append(external)
            app_internal.append(internal)
            exits.append(status)
            bare_external.append(one_start([bare], display, quit_after=False)[0])
            if args.text_floor:
                text_external.append(one_start([bare, "--text"], display, quit_after=False)[0])
    finally:
        server.terminate()
        server.wait()

    def line(name, values):
        return f"{name:<44} median {statistics.median(values):7.1f} ms   max {max(values):7.1f} ms"

    print(f"{args.runs} cold starts each under Xvfb")
    print(line("kovi-radurevava, exec -> first frame", app_external))
    print(line("kovi-radurevava, time_to_first_frame (log)", app_internal))
    print(line("empty Qt Quick window, exec -> first frame", bare_external))
    if text_external:
        print(line("window with text and a button, -> frame", text_external))
    print(f"quit by SIGTERM: exit status {sorted(set(exits))}")
    ratio = statistics.median(app_external) / statistics.median(bare_external)
    verdict = "met" if statistics.median(app_external) < GOAL_MS else "NOT met"
    print(f"ratio kovi / empty window (medians): {ratio:.2f}x; goal median < {GOAL_MS} ms: {verdict}")
    if text_external:
        text_ratio = statistics.median(app_external) / statistics.median(text_external)
        floor_ratio = statistics.median(text_external) / statistics.median(bare_external)
        print(f"ratio kovi / window with text (medians): {text_ratio:.2f}x; "
              f"window with text / empty window: {floor_ratio:.2f}x")


if __name__ == "__main__":
    main()
