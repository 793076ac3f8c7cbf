#!/usr/bin/env bash
# Installs the MCP TypeScript SDK that the kovi-mcp client test (and the
# benchmark) use, exactly as the committed lock file pins it.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
cd "$here/tests/mcp/sdk"
npm ci --no-audit --no-fund --loglevel=error
