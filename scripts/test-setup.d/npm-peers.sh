#!/usr/bin/env bash
# Installs the npm programs the tests run against, exactly as their committed
# lock files pin them: the MCP TypeScript SDK that drives kovi-mcp (tests and
# benchmark), and the real Claude Code command-line program (`claude`) that the
# Claude connector registers kovi-mcp with.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
if ! command -v npm >/dev/null 2>&1; then
  # Debian's nodejs comes without npm; other builds of nodejs bring their own.
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq npm
fi
for folder in tests/mcp/sdk tests/control/claude-code; do
  (cd "$here/$folder" && npm ci --no-audit --no-fund --loglevel=error)
done
