#!/usr/bin/env bash
# Wall time of .ci/run on a fresh clone, pinned to two cores, first with an empty
# compiler cache and then, from a second clone in another folder, with the cache
# the first run filled: what CI costs on a small machine, cold and warm.
#
#   bench/ci_time.sh [CORES]        (default CORES: 0,1)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cores=${1:-0,1}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export CCACHE_DIR="$scratch/ccache"

run() {
  local name=$1
  git clone -q "$here" "$scratch/$name"
  local started=$(date +%s)
  if ! (cd "$scratch/$name" && taskset -c "$cores" .ci/run > "$scratch/$name.log" 2>&1); then
    tail -30 "$scratch/$name.log"
    echo "$name: .ci/run falhou" >&2
    exit 1
  fi
  local seconds=$(( $(date +%s) - started ))
  printf '%-5s %4d min %02d s\n' "$name" $((seconds / 60)) $((seconds % 60))
  rm -rf "$scratch/$name/build"
}

echo "cores: $cores ($(nproc --all) on the machine), load before: $(cut -d' ' -f1-3 /proc/loadavg)"
run cold
run warm
echo "targets: cold under 45 min, warm under 15 min"
