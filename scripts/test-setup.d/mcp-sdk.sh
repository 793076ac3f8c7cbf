#!/usr/bin/env bash
# Installs the MCP TypeScript SDK that the kovi-mcp client test (and the
# benchmark) use, exactly as the committed lock file pins it.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
if ! command -v npm >/dev/null 2>&1; then
  # Debian's nodejs comes without npm; other builds of nodejs bring their own.
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq npm
fi
cd "$here/tests/mcp/sdk"
npm ci --no-audit --no-fund --loglevel=error
