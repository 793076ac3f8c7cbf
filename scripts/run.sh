#!/usr/bin/env bash
# Installs what is missing, builds the application and starts it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
scripts/install-deps.sh
cmake --preset dev
cmake --build --preset dev --target kovi-radurevava kovi-mcp
exec build/dev/kovi-radurevava "$@"
