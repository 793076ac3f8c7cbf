// Drives kovi-mcp with the MCP TypeScript SDK's client against the running
// application (started by tests/shell/ControlSocketEndToEndTest.cpp, which
// passes the paths below and answers the window's questions): every queue tool
// reaches the application's real queues and its result matches what they hold.
// Usage: node app_control_test.mjs <kovi-mcp> <file to accept> <file to refuse> <secret file>
//        <file the media link's download writes>
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { connectedClient, textOf } from './client_support.mjs';

const [executable, accepted, refused, secret, mediaFile] = process.argv.slice(2);
const client = await connectedClient('kovi-app-control-test', executable);

// No options: the SDK's own time-out applies, as it does for Claude.
async function good(name, args = {}) {
  const result = await client.callTool({ name, arguments: args });
  assert.equal(result.isError, undefined, `${name}: ${textOf(result)}`);
  return JSON.parse(textOf(result));
}
async function bad(name, args, start) {
  const result = await client.callTool({ name, arguments: args });
  assert.equal(result.isError, true, `${name} should fail: ${textOf(result)}`);
  assert.ok(textOf(result).startsWith(start), `${name}: ${textOf(result)}`);
}
async function listed(name) {
  const { transferencias, total } = await good('listar_fila');
  assert.equal(total, transferencias.length);
  return transferencias.find((item) => item.nome === name);
}
async function waitFor(name, statuses) {
  for (let i = 0; i < 300; i += 1) {
    const item = await listed(name);
    if (item && statuses.includes(item.status)) return item;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.fail(`${name} never reached ${statuses}: ${JSON.stringify(await listed(name))}`);
}

let step = 'listar_fila';
try {
  const video = await waitFor('Vídeo da reunião.mp4', ['baixando']);
  assert.equal(video.tipo, 'download do Drive');
  assert.match(video.id, /^[0-9A-F-]{36}$/);
  assert.match(video.progresso, /^\d+%$/);
  assert.match(video.conta, /@example.com$/);
  const draft = await waitFor('Rascunho.zip', ['baixando', 'na fila']);

  step = 'pausar_transferencia';
  const paused = await good('pausar_transferencia', { id: video.id.toLowerCase() });
  assert.deepEqual(paused, { id: video.id.toLowerCase(), pedido: 'pausado' });
  assert.equal((await listed('Vídeo da reunião.mp4')).status, 'pausado');
  console.log('STEP paused');
  // The test looks at the window's row before anything else changes it.
  for (let i = 0; i < 300 && process.env.KOVI_TEST_GO_AHEAD && !fs.existsSync(process.env.KOVI_TEST_GO_AHEAD); i += 1)
    await new Promise((resolve) => setTimeout(resolve, 100));

  step = 'retomar_transferencia';
  assert.equal((await good('retomar_transferencia', { id: video.id })).pedido, 'retomado');
  assert.ok(['na fila', 'baixando'].includes((await listed('Vídeo da reunião.mp4')).status));
  await bad('retomar_transferencia', { id: video.id }, 'Esta transferência não está pausada.');

  step = 'cancelar_transferencia';
  assert.equal((await good('cancelar_transferencia', { id: draft.id })).pedido, 'cancelado');
  assert.equal((await good('status_envio', { id: draft.id })).status, 'cancelado');
  await bad('cancelar_transferencia', { id: draft.id }, 'Esta transferência já terminou');
  await bad('pausar_transferencia', { id: '0F0F0F0F-0000-4000-8000-000000000000' }, 'Transferência não encontrada.');

  step = 'enviar_ao_drive';
  const sent = await good('enviar_ao_drive', { caminhos: [accepted] });
  assert.equal(sent.na_fila, 1);
  assert.equal(sent.conta, video.conta);
  assert.equal(sent.pasta, 'Meu Drive');
  const done = await waitFor(path.basename(accepted), ['concluído']);
  assert.equal(done.id, sent.ids[0]);
  assert.equal(done.tipo, 'envio ao Drive');
  assert.equal(done.origem, accepted);
  const status = await good('status_envio', { id: sent.ids[0] });
  assert.ok(status.id_drive && status.link_drive, JSON.stringify(status));
  await bad('enviar_ao_drive', { caminhos: [refused] }, 'O envio não foi feito: o pedido foi recusado');
  await bad('enviar_ao_drive', { caminhos: [secret] }, 'Não envio ');
  assert.equal(await listed(path.basename(refused)), undefined);
  assert.equal(await listed(path.basename(secret)), undefined);

  step = 'baixar_link';
  const cloud = await good('baixar_link', { url: 'https://drive.google.com/drive/folders/1AbCdEfGhIjKlMnOpQrStUvWxYz012345' });
  assert.equal(cloud.tipo, 'nuvem');

  step = 'baixar_link (rede social)';
  const media = await good('baixar_link', { url: 'https://www.youtube.com/watch?v=abc123', formato: 'mp4', qualidade: '720' });
  assert.equal(media.tipo, 'rede social');
  assert.match(media.pedido, /^[0-9a-f-]{36}$/);
  assert.equal(media.formato, 'MP4');
  assert.ok(['queued', 'fetchingInfo', 'downloading', 'converting', 'completed'].includes(media.status), JSON.stringify(media));

  step = 'status_pedidos';
  let request;
  for (let i = 0; i < 300; i += 1) {
    [request] = (await good('status_pedidos', { pedido: media.pedido })).pedidos;
    if (request && ['completed', 'failed'].includes(request.status)) break;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.equal(request.status, 'completed', JSON.stringify(request));
  assert.equal(request.titulo, 'Gato tocando piano');
  assert.equal(request.formato, 'MP4');
  assert.equal(request.origem, 'claude');
  assert.equal(request.progresso, '100%');
  assert.equal(request.arquivo, mediaFile);
  const mine = (await good('status_pedidos')).pedidos.map((entry) => entry.pedido);
  assert.ok(mine.includes(media.pedido), 'the request is among Claude\'s own');
  const item = await listed('Gato tocando piano');
  assert.ok(item, 'the queue lists the media download');
  assert.equal(item.tipo, 'rede social');
  assert.equal(item.status, 'concluído');
  assert.equal(item.arquivo, mediaFile);
  console.log('passed: every tool reached the application');
} catch (error) {
  console.error(`FALHOU em ${step}`);
  console.error(error);
  process.exitCode = 1;
} finally {
  await client.close();
}
