// The server page as a dashboard: ports, uptime and open connections, live;
// the log's filter and download; moderation reached from there.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import net from 'node:net';
import { once } from 'node:events';
import { startServer, launchBrowser, loggedIn, screenshot } from './harness.mjs';

let server, browser, page;
before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  page = await loggedIn(browser, server);
  await page.waitForFunction(() => document.getElementById('event-log').textContent.includes('TCP'));
});
after(async () => { await browser?.close(); await server?.stop(); });

test('the ports in force, the uptime and the open connections, refreshed by themselves', async () => {
  const ports = await page.textContent('#dash-ports');
  assert.match(ports, new RegExp(`^TCP ${server.tcpPort}, HTTP \\d+$`));
  assert.match(await page.textContent('#dash-connections'), /^TCP 0, HTTP 0$/);
  assert.match(await page.textContent('#dash-uptime'), /\d+ (мин|ч|дн)/);
  // Over plain HTTP there is no certificate to show.
  assert.equal(await page.isHidden('#dash-certificate'), true);

  const client = net.connect(server.tcpPort, '127.0.0.1');
  await once(client, 'connect');
  await page.waitForFunction(() => document.getElementById('dash-connections').textContent === 'TCP 1, HTTP 0', null,
                             { timeout: 5000 });
  await screenshot(page, 'dashboard', { fullPage: false });
  client.destroy();
  await page.waitForFunction(() => document.getElementById('dash-connections').textContent === 'TCP 0, HTTP 0', null,
                             { timeout: 5000 });
});

test('the log filter shows only matching lines and the download has them all', async () => {
  const all = await page.textContent('#event-log');
  await page.fill('#log-filter', 'http сервер');
  const shown = (await page.textContent('#event-log')).split('\n');
  assert.ok(shown.length > 0 && shown.every((line) => /http сервер/i.test(line)), shown.join('\n'));
  assert.ok(shown.length < all.split('\n').length);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#log-download')]);
  assert.equal(download.suggestedFilename(), 'velmira-log.txt');
  assert.equal(readFileSync(await download.path(), 'utf8'), `${all}\n`);
  await page.fill('#log-filter', '');
  assert.equal(await page.textContent('#event-log'), all);
});

test('moderation opens from the server page', async () => {
  await page.click('#server-moderate-notes');
  await page.waitForSelector('#moderation[open]');
  assert.match(await page.textContent('#moderation header'), /замет/i);
  await page.keyboard.press('Escape');
  await page.waitForSelector('#moderation', { state: 'detached' });
});
