// Drives the kovi-mcp executable with the MCP TypeScript SDK's own client over
// stdio: initialise, list the tools, call each tool with good and bad
// arguments. The application's side is played by a Unix-socket control server,
// status and history files, a stand-in for the application itself (KOVI_APP),
// and stand-ins for xdg-open and gdbus on PATH.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

import { Client, StdioClientTransport, McpError, EmptyResultSchema, textOf } from './client_support.mjs';

const executable = process.argv[2];
assert.ok(executable && fs.existsSync(executable), `kovi-mcp not found: ${executable}`);

const root = fs.mkdtempSync(path.join(os.tmpdir(), 'kovi-sdk-'));
const data = path.join(root, 'data');
const config = path.join(root, 'config');
const bin = path.join(root, 'bin');
for (const folder of [data, config, bin]) fs.mkdirSync(folder, { mode: 0o700 });
const opened = path.join(root, 'opened.log');

// The application's stand-in (KOVI_APP): started with a URL, it plays the
// application's URL intake by recording the request's status entry, as the
// application does for a queued request.
const application = path.join(bin, 'kovi-radurevava');
fs.writeFileSync(application, `#!${process.execPath}
const fs = require('fs');
fs.appendFileSync(${JSON.stringify(opened)}, JSON.stringify(['kovi-radurevava', ...process.argv.slice(2)]) + '\\n');
const url = new URL(process.argv[2]);
const requestId = url.searchParams.get('requestId');
if (requestId) {
  fs.writeFileSync(${JSON.stringify(path.join(data, 'chrome-bridge-status.json'))}, JSON.stringify([
    { id: requestId, source: 'claude', status: 'queued', progress: 0, format: 'MP4',
      updatedAt: new Date().toISOString().replace(/\\.\\d+Z$/, 'Z') }]));
}
`, { mode: 0o700 });
// The desktop's opener must never see the application's URLs.
fs.writeFileSync(path.join(bin, 'xdg-open'), `#!${process.execPath}
require('fs').appendFileSync(${JSON.stringify(opened)}, JSON.stringify(['xdg-open', ...process.argv.slice(2)]) + '\\n');
`, { mode: 0o700 });
fs.writeFileSync(path.join(bin, 'gdbus'), `#!${process.execPath}
require('fs').appendFileSync(${JSON.stringify(opened)}, JSON.stringify(process.argv.slice(2)) + '\\n');
`, { mode: 0o700 });

const video = path.join(root, 'video.mp4');
fs.writeFileSync(video, 'v');
fs.writeFileSync(path.join(data, 'history.json'), JSON.stringify([
  { id: 'A', name: 'video.mp4', typeRaw: 'social:YouTube', statusRaw: 'completed', date: 788918400, localPath: video },
  { id: 'B', name: 'planilha.xlsx', typeRaw: 'driveUpload', statusRaw: 'failed', date: 788918000, accountEmail: 'a@b.c' },
]));

const received = [];
const control = net.createServer((socket) => {
  let buffer = '';
  socket.on('data', (chunk) => {
    buffer += chunk;
    if (!buffer.endsWith('\n')) return;
    const request = JSON.parse(buffer);
    received.push(request);
    let reply;
    if (request.command === 'list') reply = { ok: true, result: { transferencias: [{ id: 'T1', status: 'baixando' }], total: 1 } };
    else if (request.command === 'upload') reply = { ok: true, result: { na_fila: request.paths.length, ids: ['U1'] } };
    else if (request.id === 'desconhecido') reply = { ok: false, error: 'Transferência não encontrada.' };
    else reply = { ok: true, result: { id: request.id, pedido: request.command } };
    socket.end(JSON.stringify(reply) + '\n');
  });
});
const socketPath = path.join(data, 'control.sock');
await new Promise((resolve) => control.listen(socketPath, resolve));

const transport = new StdioClientTransport({
  command: executable,
  args: [],
  env: { ...process.env, KOVI_APP_SUPPORT: data, XDG_CONFIG_HOME: config, KOVI_APP: application,
         PATH: `${bin}:${process.env.PATH}` },
  stderr: 'inherit',
});
const client = new Client({ name: 'kovi-sdk-test', version: '1.0.0' });
let passed = 0;
async function check(name, body) {
  try {
    await body();
    passed += 1;
  } catch (error) {
    console.error(`FALHOU: ${name}`);
    throw error;
  }
}

async function good(name, args) {
  const result = await client.callTool({ name, arguments: args });
  assert.equal(result.isError, undefined, `${name}: ${textOf(result)}`);
  return JSON.parse(textOf(result));
}
async function bad(name, args, message) {
  const result = await client.callTool({ name, arguments: args });
  assert.equal(result.isError, true, `${name} should fail: ${textOf(result)}`);
  assert.equal(textOf(result), message);
}
// Arguments of a type other than the schema's are refused before the tool runs.
async function invalid(name, args, message) {
  await assert.rejects(client.callTool({ name, arguments: args }),
    (error) => error instanceof McpError && error.code === -32602 && error.message.includes(message));
}

try {
  await check('initialize', async () => {
    await client.connect(transport);
    assert.deepEqual(client.getServerVersion(), { name: 'kovi-downloader', version: '2.0.0' });
    assert.deepEqual(client.getServerCapabilities(), { tools: { listChanged: false } });
    assert.match(client.getInstructions(), /^Controla o Kovi Radurevava/);
    await client.ping();
  });

  await check('tools/list', async () => {
    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((tool) => tool.name), [
      'baixar_link', 'status_pedidos', 'historico', 'mostrar_no_finder', 'listar_fila', 'status_envio',
      'pausar_transferencia', 'retomar_transferencia', 'cancelar_transferencia', 'enviar_ao_drive']);
    for (const tool of tools) {
      assert.deepEqual(Object.keys(tool).sort(), ['description', 'inputSchema', 'name']);
      assert.equal(tool.inputSchema.type, 'object');
    }
    const byName = Object.fromEntries(tools.map((tool) => [tool.name, tool]));
    assert.deepEqual(byName.baixar_link.inputSchema, {
      type: 'object', required: ['url'],
      properties: {
        url: { type: 'string', description: 'Link do vídeo ou do arquivo' },
        formato: { type: 'string', enum: ['mp4', 'mp3'], default: 'mp4' },
        qualidade: { type: 'string', enum: ['best', '1080', '720', '480', '360'], default: 'best' },
      } });
    assert.deepEqual(byName.listar_fila.inputSchema, { type: 'object', properties: {} });
    assert.deepEqual(byName.historico.inputSchema.properties.tipo.enum, ['redes_sociais', 'download_drive', 'envio_drive']);
    assert.deepEqual(byName.enviar_ao_drive.inputSchema.required, ['caminhos']);
    for (const name of ['status_envio', 'pausar_transferencia', 'retomar_transferencia', 'cancelar_transferencia'])
      assert.deepEqual(byName[name].inputSchema, { type: 'object', properties: { id: { type: 'string' } }, required: ['id'] });
  });

  await check('baixar_link', async () => {
    const media = await good('baixar_link', { url: 'youtu.be/abc+def', formato: 'mp3', qualidade: '720p' });
    assert.equal(media.tipo, 'rede social');
    assert.equal(media.status, 'queued');
    assert.equal(media.formato, 'MP3');
    assert.equal(media.qualidade, '720');
    const lastOpened = JSON.parse(fs.readFileSync(opened, 'utf8').trim().split('\n').pop());
    assert.equal(lastOpened[0], 'kovi-radurevava', 'the URL goes to the application kovi-mcp belongs with');
    const url = new URL(lastOpened[1]);
    assert.equal(url.searchParams.get('url'), 'https://youtu.be/abc+def');
    assert.equal(url.searchParams.get('requestId'), media.pedido);
    const cloud = await good('baixar_link', { url: 'https://www.dropbox.com/s/x' });
    assert.equal(cloud.tipo, 'nuvem');
    await bad('baixar_link', { url: ' ' }, 'Informe o link do vídeo ou do arquivo.');
    await invalid('baixar_link', { url: 42 }, 'Parâmetros inválidos: o argumento url deve ser um texto.');
    await bad('baixar_link', { url: '-o /tmp/x' }, 'Link inválido.');
    await bad('baixar_link', { url: 'https://youtube.com/x', formato: 'flac' }, 'Formato inválido: use mp4 ou mp3.');
  });

  await check('status_pedidos', async () => {
    const all = await good('status_pedidos', {});
    assert.equal(all.pedidos.length, 1);
    assert.equal(all.pedidos[0].progresso, '0%');
    const none = await good('status_pedidos', { pedido: 'nada', limite: 1e300 });
    assert.equal(none.aviso, 'Pedido ainda não apareceu no app. Tente de novo em alguns segundos.');
    await invalid('status_pedidos', { so_do_claude: 'sim' }, 'o argumento so_do_claude deve ser verdadeiro ou falso');
    await invalid('status_pedidos', { limite: 'muitos' }, 'o argumento limite deve ser um número inteiro');
  });

  await check('historico', async () => {
    const history = await good('historico', { tipo: 'redes_sociais' });
    assert.equal(history.total_no_filtro, 1);
    assert.equal(history.itens[0].nome, 'video.mp4');
    assert.equal(history.itens[0].arquivo, video);
    const least = await good('historico', { limite: -1e300 });
    assert.equal(least.total_no_filtro, 2);
    assert.equal(least.itens.length, 1);
    await invalid('historico', { status: 7 }, 'o argumento status deve ser um texto');
    await invalid('historico', { busca: ['x'] }, 'o argumento busca deve ser um texto');
  });

  await check('mostrar_no_finder', async () => {
    const shown = await good('mostrar_no_finder', { caminho: video });
    assert.equal(shown.mostrado, fs.realpathSync(video));
    const call = JSON.parse(fs.readFileSync(opened, 'utf8').trim().split('\n').pop());
    assert.ok(call.includes('org.freedesktop.FileManager1.ShowItems'));
    await bad('mostrar_no_finder', {}, 'Informe o caminho do arquivo.');
    await bad('mostrar_no_finder', { caminho: path.join(root, 'nada') }, 'Arquivo não encontrado.');
    await bad('mostrar_no_finder', { caminho: opened }, 'Este arquivo não está no histórico do Kovi Radurevava.');
  });

  await check('listar_fila', async () => {
    const queue = await good('listar_fila', { qualquer: true });
    assert.deepEqual(queue, { total: 1, transferencias: [{ id: 'T1', status: 'baixando' }] });
    assert.deepEqual(received.at(-1), { command: 'list' });
  });

  await check('id tools', async () => {
    for (const [name, command] of [['status_envio', 'status'], ['pausar_transferencia', 'pause'],
                                   ['retomar_transferencia', 'resume'], ['cancelar_transferencia', 'cancel']]) {
      assert.deepEqual(await good(name, { id: ' T1 ' }), { id: 'T1', pedido: command });
      await bad(name, { id: ' ' }, 'Informe o id da transferência (veja em listar_fila).');
      await invalid(name, { id: 5 }, 'o argumento id deve ser um texto');
      await bad(name, { id: 'desconhecido' }, 'Transferência não encontrada.');
    }
  });

  await check('enviar_ao_drive', async () => {
    const sent = await good('enviar_ao_drive', { caminhos: [video], pasta_drive_id: 'F1' });
    assert.deepEqual(sent, { na_fila: 1, ids: ['U1'] });
    assert.deepEqual(received.at(-1), { command: 'upload', paths: [fs.realpathSync(video)], folderId: 'F1' });
    await bad('enviar_ao_drive', { caminhos: [] }, 'Informe os arquivos ou pastas a enviar.');
    await invalid('enviar_ao_drive', { caminhos: video }, 'o argumento caminhos deve ser uma lista de textos');
    await invalid('enviar_ao_drive', { caminhos: [1, 2] }, 'o argumento caminhos deve ser uma lista de textos');
    await bad('enviar_ao_drive', { caminhos: [video, path.join(root, 'falta')] }, `Não encontrei: ${path.join(root, 'falta')}`);
  });

  await check('unknown tool and method', async () => {
    await bad('Baixar_link', {}, 'Ferramenta desconhecida: Baixar_link');
    await assert.rejects(client.request({ method: 'resources/list' }, EmptyResultSchema),
      (error) => error instanceof McpError && error.code === -32601 && error.message.includes('Método não suportado: resources/list'));
  });

  await check('control off', async () => {
    await new Promise((resolve) => control.close(resolve));
    const result = await client.callTool({ name: 'listar_fila', arguments: {} });
    assert.equal(result.isError, true);
    assert.match(textOf(result), /^O controle pelo Claude não está ligado no Kovi Radurevava\./);
  });
} finally {
  await client.close().catch(() => {});
  control.close();
  fs.rmSync(root, { recursive: true, force: true });
}
console.log(`${passed} passed, 0 failed`);
