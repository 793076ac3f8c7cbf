// The smallest useful MCP server built on the TypeScript SDK: one tool over
// stdio. The start-up benchmark runs it beside kovi-mcp for comparison.
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const sdkFolder = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'tests', 'mcp', 'sdk');
const require = createRequire(path.join(sdkFolder, 'package.json'));
const load = (name) => import(pathToFileURL(require.resolve(name)).href);
const { McpServer } = await load('@modelcontextprotocol/sdk/server/mcp.js');
const { StdioServerTransport } = await load('@modelcontextprotocol/sdk/server/stdio.js');

const server = new McpServer({ name: 'reference', version: '1.0.0' });
server.registerTool('eco', { description: 'Devolve o texto.' }, async () => ({
  content: [{ type: 'text', text: 'ok' }],
}));
await server.connect(new StdioServerTransport());
