// What the server prints at start, and settings that clients get only after
// a restart: the console says so and restarts the server when asked.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { startServer, launchBrowser, loggedIn, openTab, answerDialog, freePort, tcpExchange, fromCp1251,
         screenshot } from './harness.mjs';

const servers = [];
let browser;
after(async () => {
  await browser?.close();
  for (const server of servers) await server.stop();
});

async function started(options) {
  const server = await startServer(options);
  servers.push(server);
  return server;
}

async function printedLines(server, count) {
  for (let i = 0; i < 50 && server.stdout().split('\n').filter((l) => l.startsWith('clients: ')).length === 0; ++i) {
    await new Promise((resolve) => { setTimeout(resolve, 100); });
  }
  const lines = server.stdout().split('\n');
  const at = lines.findIndex((line) => line.startsWith('console: '));
  return lines.slice(at, at + count);
}

test('the start prints the key file, the client ports and the factory password warning', async () => {
  const server = await started();
  const [console, key, clients, warning] = await printedLines(server, 4);
  assert.match(console, /^console: http:\/\/127\.0\.0\.1:\d+\/$/);
  assert.equal(key, `console key: ${path.resolve(server.file('console.key'))}`);
  assert.ok(path.isAbsolute(key.slice('console key: '.length)));
  const lines = server.stdout().split('\n');
  assert.match(clients, new RegExp(`^clients: TCP port ${server.tcpPort}, HTTP port \\d+$`));
  assert.match(warning, /^warning: .*factory HTTP password/);
  assert.equal(lines.filter((line) => line.startsWith('console: ')).length, 1);
});

test('no warning once the HTTP password is not the factory one', async () => {
  const server = await started({ settings: (lines) => { lines[9] = 'school-secret'; } });
  const [, , clients, next] = await printedLines(server, 4);
  assert.match(clients, /^clients: /);
  assert.doesNotMatch(next ?? '', /^warning: /);
});

// The greeting a client gets: "conec" and the fields, the phone the fourth.
async function phoneInGreeting(server) {
  const reply = fromCp1251(await tcpExchange(server.tcpPort, 'conecZvon', 500));
  return reply.slice('conec'.length).split('$')[3];
}

test('a saved phone reaches clients after the restart the console offers', async () => {
  browser = await launchBrowser();
  const server = await started({ consolePort: await freePort() });
  const page = await loggedIn(browser, server);
  await openTab(page, 'Настройки', '/api/settings');
  assert.equal(await page.isHidden('#settings-restart'), true);
  await page.fill('#set-phone', '8 800 100-20-30');
  await page.click('#settings-save');
  assert.equal((await answerDialog(page, 'OK')).text, 'Настройки сохранены');
  await page.waitForSelector('#settings-restart:not([hidden])');
  assert.match(await page.textContent('#settings-restart'), /телефон/);
  await screenshot(page, 'restart-offer-settings', { fullPage: false });
  assert.notEqual(await phoneInGreeting(server), '8 800 100-20-30');

  await openTab(page, 'Сервер', '/api/server');
  await page.waitForSelector('#server-restart:not([hidden])');
  await page.click('#server-restart-button');
  await answerDialog(page, 'Да');
  // The new process knows no session: the log-in comes back.
  await page.waitForSelector('#login:not([hidden])', { timeout: 20000 });
  await page.fill('#login-key', server.key);
  await page.click('#login button[type=submit]');
  await page.waitForSelector('#console:not([hidden])');
  // The server page is drawn from the new process's reply, which may come
  // after the console shows.
  await page.waitForSelector('#server-restart', { state: 'hidden' });
  assert.equal(await phoneInGreeting(server), '8 800 100-20-30');
  assert.equal(server.stdout().split('\n').filter((line) => line.startsWith('console: ')).length, 2);
});
