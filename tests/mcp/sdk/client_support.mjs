// What the scripts that drive kovi-mcp with the MCP TypeScript SDK's own client
// share: the SDK (a script ends as skipped, 77, when it is not installed), a
// client connected to kovi-mcp over stdio at the SDK's default options, and the
// text of a tool result.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
if (!fs.existsSync(path.join(here, 'node_modules', '@modelcontextprotocol', 'sdk'))) {
  console.log('SDK não instalado: rode scripts/test-setup.d/npm-peers.sh (npm ci).');
  process.exit(77);
}
export const { Client } = await import('@modelcontextprotocol/sdk/client/index.js');
export const { StdioClientTransport } = await import('@modelcontextprotocol/sdk/client/stdio.js');
export const { McpError, EmptyResultSchema } = await import('@modelcontextprotocol/sdk/types.js');

export async function connectedClient(name, executable) {
  const client = new Client({ name, version: '1.0.0' });
  await client.connect(new StdioClientTransport({ command: executable, args: [], env: process.env, stderr: 'inherit' }));
  return client;
}

export function textOf(result) {
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, 'text');
  return result.content[0].text;
}
