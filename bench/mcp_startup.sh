#!/usr/bin/env bash
# Cold start + initialize + tools/list of kovi-mcp, median over repeated runs,
# beside the same for a minimal MCP server built on the npm SDK, in one
# hyperfine run. Needs the bench build and the SDK (scripts/test-setup.d/npm-peers.sh):
#   cmake --preset bench && cmake --build --preset bench --target kovi-mcp
#   bench/mcp_startup.sh            # or KOVI_MCP=/path/to/kovi-mcp bench/mcp_startup.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
kovi_mcp=${KOVI_MCP:-$here/build/bench/kovi-mcp}
runs=${RUNS:-50}
[ -x "$kovi_mcp" ] || { echo "kovi-mcp não encontrado em $kovi_mcp" >&2; exit 1; }
[ -d "$here/tests/mcp/sdk/node_modules" ] || bash "$here/scripts/test-setup.d/npm-peers.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# What a client sends first: initialize, the initialized notification, tools/list.
cat > "$work/session.jsonl" <<'JSONL'
{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}}
{"jsonrpc":"2.0","method":"notifications/initialized"}
{"jsonrpc":"2.0","id":2,"method":"tools/list"}
JSONL
reference="node $here/bench/mcp_reference_server.mjs"

# Both servers must really answer both requests, or the timing means nothing.
for server in "$kovi_mcp" "$reference"; do
  replies=$(KOVI_APP_SUPPORT="$work" $server < "$work/session.jsonl" | grep -c '"id":2' || true)
  [ "$replies" = 1 ] || { echo "sem resposta a tools/list de: $server" >&2; exit 1; }
done

KOVI_APP_SUPPORT="$work" hyperfine --warmup 5 --runs "$runs" --export-json "$work/result.json" \
  -n kovi-mcp "$kovi_mcp < $work/session.jsonl > /dev/null" \
  -n sdk-minimo "$reference < $work/session.jsonl > /dev/null"
echo
node -e '
const { results } = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
console.log("| servidor | mediana (ms) | mín (ms) | máx (ms) |\n|:--|--:|--:|--:|");
for (const r of results)
  console.log(`| ${r.command} | ${(r.median * 1000).toFixed(1)} | ${(r.min * 1000).toFixed(1)} | ${(r.max * 1000).toFixed(1)} |`);
' "$work/result.json"
