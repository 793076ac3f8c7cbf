#!/usr/bin/env bash
# Installs what is missing, builds the application and starts it.
#
# The build is the one a newcomer waits for before the first window: only the
# application and kovi-mcp, optimised, in unity batches and through the shared
# compiler cache. Developers editing one file at a time use the dev preset.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
step() { printf '\n==> %s\n' "$*"; }

step "Checking the Debian packages the build and the application need"
scripts/install-deps.sh
. scripts/compiler-cache-env.sh

step "Configuring the build (build/run)"
cmake --preset run >/dev/null

step "Building kovi-radurevava and kovi-mcp (a first build takes a few minutes; later ones seconds)"
# One status line per step: how far along, the share done, and the time so far.
export NINJA_STATUS="[%f/%t %p %es] "
cmake --build --preset run --target kovi-radurevava kovi-mcp

step "Starting Kovi Radurevava"
exec build/run/kovi-radurevava "$@"
