// Drives kovi-mcp with the MCP TypeScript SDK's client, at the client's default
// options (its own request time-out), against the running application started
// by tests/shell/ControlSocketEndToEndTest.cpp with a home reached through a
// link. The test plays the user and other programs: before this starts, eight
// uploads sent straight to the socket wait for the user's answer; it answers
// the questions when told, never the ones about secrets (there must be none).
// Usage: node app_waiting_questions_test.mjs <kovi-mcp> <home as named> <file to send>
// The test's go-ahead for each step is a file of that name in $KOVI_TEST_GO_AHEAD_DIR.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { connectedClient, textOf } from './client_support.mjs';

const [executable, home, file] = process.argv.slice(2);
const client = await connectedClient('kovi-waiting-questions-test', executable);

// No options: the SDK's own time-out applies, as it does for Claude.
async function good(name, args = {}) {
  const result = await client.callTool({ name, arguments: args });
  assert.equal(result.isError, undefined, `${name}: ${textOf(result)}`);
  return JSON.parse(textOf(result));
}
async function refused(args, reason) {
  const result = await client.callTool({ name: 'enviar_ao_drive', arguments: args });
  assert.equal(result.isError, true, `should be refused: ${textOf(result)}`);
  assert.ok(textOf(result).startsWith('Não envio ') && textOf(result).includes(reason), textOf(result));
}
async function step(name) {
  console.log(`STEP ${name}`);
  const marker = path.join(process.env.KOVI_TEST_GO_AHEAD_DIR, name);
  for (let i = 0; i < 1200 && !fs.existsSync(marker); i += 1)
    await new Promise((resolve) => setTimeout(resolve, 100));
  assert.ok(fs.existsSync(marker), `no go-ahead for ${name}`);
}

let current = 'listar_fila while eight questions wait';
try {
  const { total, transferencias } = await good('listar_fila');
  assert.equal(total, transferencias.length);
  await step('listed');

  current = 'secrets of a linked home';
  const parent = path.dirname(fs.realpathSync(home));
  await refused({ caminhos: ['~/.ssh/id_rsa'] }, 'item oculto da pasta pessoal');
  await refused({ caminhos: [path.join(fs.realpathSync(home), '.ssh', 'id_rsa')] }, 'item oculto da pasta pessoal');
  await refused({ caminhos: [home] }, 'é a pasta pessoal inteira');
  await refused({ caminhos: [parent] }, 'contém a pasta pessoal inteira');

  current = 'an upload nobody answers';
  const waiting = await good('enviar_ao_drive', { caminhos: [file] });
  assert.equal(waiting.aguardando_confirmacao, true, JSON.stringify(waiting));
  assert.equal(waiting.na_fila, 0);
  assert.deepEqual(waiting.ids, []);
  assert.match(waiting.aviso, /esperando a confirmação/);
  assert.match(waiting.aviso, /listar_fila/);
  assert.match(waiting.aviso, /status_envio/);
  await step('waiting');

  current = 'the answer given after the caller was told it waits';
  let mine = [];
  for (let i = 0; i < 600; i += 1) {
    mine = (await good('listar_fila')).transferencias.filter((item) => item.origem === file);
    if (mine.length && mine.every((item) => item.status === 'concluído')) break;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.equal(mine.length, 1, `one upload of the file: ${JSON.stringify(mine)}`);
  assert.equal(mine[0].status, 'concluído', JSON.stringify(mine[0]));
  const status = await good('status_envio', { id: mine[0].id });
  assert.ok(status.id_drive && status.link_drive, JSON.stringify(status));
  console.log('passed: every call was answered in time and the late answer counted once');
} catch (error) {
  console.error(`FALHOU em ${current}`);
  console.error(error);
  process.exitCode = 1;
} finally {
  await client.close();
}
