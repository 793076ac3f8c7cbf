#!/usr/bin/env bash
# Installs what is missing, builds everything with the sanitizers and runs every test.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
scripts/install-deps.sh
for hook in scripts/test-setup.d/*.sh; do
  [ -e "$hook" ] && bash "$hook"
done
cmake --preset ci
cmake --build --preset ci
ctest --preset ci -j"$(nproc)"
