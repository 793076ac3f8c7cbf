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

# Configure only a new build folder, one whose last configure did not finish
# (the stamp is written after a configure that succeeded), or one older than the
# presets. A change of any CMakeLists.txt needs nothing here: the build step
# below runs the configure again by itself.
build=build/run
configured=$build/.run-configured
needs_configure() {
  [ -f "$configured" ] && [ -f "$build/CMakeCache.txt" ] && [ -f "$build/build.ninja" ] || return 0
  local presets
  for presets in CMakePresets.json CMakeUserPresets.json; do
    [ -f "$presets" ] && [ "$presets" -nt "$configured" ] && return 0
  done
  return 1
}
if needs_configure; then
  step "Configuring the build ($build)"
  rm -f "$configured"
  cmake --preset run >/dev/null
  touch "$configured"
fi

step "Building kovi-radurevava and kovi-mcp (a first build takes a few minutes; later ones seconds)"
# One status line per step: how far along, the share done, and the time so far.
export NINJA_STATUS="[%f/%t %p %es] "
cmake --build --preset run --target kovi-radurevava kovi-mcp

step "Starting Kovi Radurevava"
exec "$build/kovi-radurevava" "$@"
