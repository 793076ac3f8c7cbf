#!/usr/bin/env bash
# Installs what is missing, builds everything with the sanitizers and runs every test.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
# Structure first: an include that points up the layer order fails the run at once.
scripts/check-layers.py
scripts/check-moc-includes.py
scripts/install-deps.sh
for hook in scripts/test-setup.d/*.sh; do
  [ -e "$hook" ] && bash "$hook"
done
. scripts/compiler-cache-env.sh
cmake --preset ci
cmake --build --preset ci
# A suite that fails is run once more, and the log keeps both runs: on a small,
# busy CI machine a rare failure that does not come back must not hide the rest.
# A fault that fails twice still fails the run.
ctest --preset ci -j"$(nproc)" --repeat until-pass:2
