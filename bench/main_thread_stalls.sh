#!/bin/sh
# Runs bench_main_thread_stalls on a private session bus with a gnome-keyring-daemon
# of its own (an empty login keyring, unlocked, in a temporary home), so that the
# real-keyring row is measured without touching the user's keyring.
#
#   cmake --preset bench && cmake --build --preset bench --target bench_main_thread_stalls
#   bench/main_thread_stalls.sh [runs]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
bench="${BENCH_BINARY:-$here/../build/bench/bench/bench_main_thread_stalls}"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT INT TERM
mkdir -p "$home/runtime" "$home/data" "$home/config" "$home/cache"
chmod 700 "$home/runtime"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
    XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime"

dbus-run-session -- sh -c '
    printf "\n" | gnome-keyring-daemon --foreground --unlock --components=secrets \
        --control-directory="$XDG_RUNTIME_DIR/keyring" >/dev/null 2>&1 &
    keyring=$!
    # The daemon answers once it has made the login keyring.
    tries=0
    until printf probe | secret-tool store --label=probe kovi.bench probe >/dev/null 2>&1; do
        tries=$((tries + 1))
        [ "$tries" -lt 100 ] || { echo "gnome-keyring-daemon did not answer" >&2; break; }
        sleep 0.1
    done
    secret-tool clear kovi.bench probe >/dev/null 2>&1 || true
    status=0
    "$0" "$@" || status=$?
    kill "$keyring" 2>/dev/null || true
    exit "$status"
' "$bench" "$@"
