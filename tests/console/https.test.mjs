// The console over HTTPS with its self-signed certificate, as an operator
// on another PC of the school reaches it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser, loggedIn } from './harness.mjs';

let server, browser;
before(async () => { server = await startServer({ tls: true }); browser = await launchBrowser(); });
after(async () => { await browser?.close(); await server?.stop(); });

test('the operator logs in over HTTPS and sees the server page with its certificate', async () => {
  assert.match(server.url, /^https:\/\/127\.0\.0\.1:\d+\/$/);
  assert.match(server.fingerprint, /^([0-9A-F]{2}:){31}[0-9A-F]{2}$/);
  const page = await loggedIn(browser, server);
  await page.waitForFunction(() => document.getElementById('event-log').textContent.includes('TCP'));
  assert.equal(await page.isVisible('#page-server'), true);

  const [cookie] = await page.context().cookies();
  assert.equal(cookie.name, 'velmira_session');
  assert.equal(cookie.secure, true);
  assert.equal(cookie.httpOnly, true);

  const shown = await page.evaluate(async () => (await fetch('/api/server', { method: 'GET' })).json());
  assert.equal(shown.certificate_sha256, server.fingerprint);
});

test('the browser refuses the self-signed certificate until the operator accepts it', async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await assert.rejects(page.goto(server.url), /ERR_CERT_AUTHORITY_INVALID/);
  await context.close();
});
