// Operations that show no message say that they worked; message boxes and
// questions close with Esc.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser, loggedIn, openTab, screenshot } from './harness.mjs';

let server, browser, page;
before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  page = await loggedIn(browser, server);
});
after(async () => { await browser?.close(); await server?.stop(); });

const toasts = () => page.locator('.toast').allTextContents();

async function waitForToast(text) {
  await page.waitForFunction((t) => [...document.querySelectorAll('.toast')].some((n) => n.textContent.includes(t)),
                             text);
}

test('adding and saving users, saving bells, classrooms and the calendar each say so', async () => {
  await openTab(page, 'Пользователи', '/api/users');
  await page.fill('#user-login', 'ivanov');
  await page.fill('#user-password', 'pw1');
  await page.selectOption('#user-role', 'Учитель');
  await page.click('#user-add');
  await waitForToast('Пользователь добавлен');
  await page.click('#users-save');
  await waitForToast('Список пользователей сохранён');
  await screenshot(page, 'toast-users', { fullPage: false });

  await openTab(page, 'Редактор звонков', '/api/bells');
  await page.fill('.bells-add input', 'Основная');
  await page.click('.bells-add button[type=submit]');
  await page.waitForSelector('button.bells-schema:text-is("Основная")');
  await page.click('#bells-save');
  await waitForToast('Схема звонков сохранена');
  await page.fill('.bells-rooms textarea', '101\n102');
  await page.click('.bells-rooms button[type=submit]');
  await waitForToast('Кабинеты сохранены');

  await openTab(page, 'Настройки', '/api/settings');
  await page.check('#set-calendar_on');
  await page.waitForSelector('#calendar-save:not([disabled])');
  await page.click('#calendar-save');
  await waitForToast('Календарный график сохранён');
});

test('a refused add shows its message and no toast', async () => {
  await openTab(page, 'Пользователи', '/api/users');
  await page.evaluate(() => document.querySelectorAll('.toast').forEach((n) => n.remove()));
  await page.fill('#user-login', 'petrov');
  await page.fill('#user-password', 'pw1');
  await page.selectOption('#user-role', '');
  await page.click('#user-add');
  await page.waitForSelector('dialog.box[open]');
  assert.equal(await page.textContent('dialog.box[open] .box-text'), 'Нужно указать роль');
  await page.keyboard.press('Escape');
  await page.waitForSelector('dialog.box', { state: 'detached' });
  assert.deepEqual(await toasts(), []);
});

test('Esc answers a question as "Нет"', async () => {
  await openTab(page, 'Сервер', '/api/server');
  await page.click('#close-app');
  await page.waitForSelector('dialog.box[open]');
  assert.equal(await page.textContent('dialog.box[open] .box-text'), 'Закрыть приложение?');
  await page.keyboard.press('Escape');
  await page.waitForSelector('dialog.box', { state: 'detached' });
  // The server is still there: "Нет" was the answer.
  const reply = await page.evaluate(async () => (await fetch('/api/server', { headers: { 'X-Velmira': '1' } })).status);
  assert.equal(reply, 200);
});

test('a backup download says it has started', async () => {
  await openTab(page, 'Сервер', '/api/server');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#backup')]);
  await waitForToast('Резервная копия скачивается');
  await download.cancel();
});
