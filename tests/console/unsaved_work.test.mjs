// Users added and bell edits live in the server's memory until "Сохранить":
// the console marks them and asks before they could be lost.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { startServer, launchBrowser, loggedIn, openTab, answerDialog, toCp1251, screenshot } from './harness.mjs';

const seeded = 'Петров Пётр$1$$Учитель$petrov$p1$Да$Да$Да$\r\n';
let server, browser;
before(async () => {
  server = await startServer({ seed: (dir) => writeFileSync(`${dir}/users.ini`, toCp1251(seeded)) });
  browser = await launchBrowser();
});
after(async () => { await browser?.close(); await server?.stop(); });

async function addUser(page, login) {
  await page.fill('#user-login', login);
  await page.fill('#user-password', 'pw1');
  await page.selectOption('#user-role', 'Учитель');
  await page.click('#user-add');
  await page.waitForFunction((l) => [...document.querySelectorAll('#users-table tbody tr')]
    .some((tr) => tr.cells[4].textContent === l), login);
}

const unsavedTabs = (page) => page.locator('[role=tab].unsaved').evaluateAll((tabs) => tabs.map((t) => t.dataset.page));

test('an added user marks the tab and "Сохранить" until it is saved', async () => {
  const page = await loggedIn(browser, server);
  await openTab(page, 'Пользователи', '/api/users');
  assert.deepEqual(await unsavedTabs(page), []);
  await addUser(page, 'ivanov');
  assert.deepEqual(await unsavedTabs(page), ['users']);
  assert.equal(await page.locator('#users-save.unsaved').count(), 1);
  await screenshot(page, 'unsaved-users', { fullPage: false });

  // The server page says what is unsaved, from the server's own state.
  await openTab(page, 'Сервер', '/api/server');
  await page.waitForSelector('#server-unsaved:not([hidden])');
  assert.match(await page.textContent('#server-unsaved'), /«Пользователи»/);

  await openTab(page, 'Пользователи', '/api/users');
  await page.click('#users-save');
  await page.waitForSelector('#users-save:not(.unsaved)');
  assert.deepEqual(await unsavedTabs(page), []);
  await page.context().close();
});

test('closing the browser tab with unsaved users asks first', async () => {
  const page = await loggedIn(browser, server);
  await openTab(page, 'Пользователи', '/api/users');
  await addUser(page, 'sidorov');
  const asked = new Promise((resolve) => {
    page.once('dialog', async (dialog) => {
      resolve(dialog.type());
      await dialog.dismiss();  // stay on the page
    });
  });
  await page.close({ runBeforeUnload: true });
  assert.equal(await asked, 'beforeunload');
  assert.equal(page.isClosed(), false);

  // Once saved, the tab closes without a question.
  await page.click('#users-save');
  await page.waitForSelector('#users-save:not(.unsaved)');
  let questions = 0;
  page.on('dialog', (dialog) => { questions += 1; dialog.accept(); });
  await page.close({ runBeforeUnload: true });
  await page.waitForEvent('close');
  assert.equal(questions, 0);
});

test('an unsaved bell edit is marked and the close question is preceded by a warning', async () => {
  const page = await loggedIn(browser, server);
  await openTab(page, 'Редактор звонков', '/api/bells');
  await page.fill('.bells-add input', 'Суббота');
  await page.click('.bells-add button[type=submit]');
  await page.waitForSelector('button.bells-schema:text-is("Суббота")');
  await page.selectOption('select[aria-label="Урок 1, начало, час."]', '9');
  await page.waitForSelector('#bells-save.unsaved');
  assert.deepEqual(await unsavedTabs(page), ['bells']);

  await openTab(page, 'Сервер', '/api/server');
  await page.click('#close-app');
  const warning = await answerDialog(page, 'Нет');
  assert.equal(warning.title, 'Несохранённые изменения');
  assert.match(warning.text, /«Редактор звонков»/);
  // "Нет" keeps the console open and asks nothing more.
  assert.equal(await page.locator('dialog.box[open]').count(), 0);
  assert.equal(await page.isVisible('#close-app'), true);

  await page.click('#close-app');
  await answerDialog(page, 'Да');
  const question = await answerDialog(page, 'Нет');
  assert.equal(question.text, 'Закрыть приложение?');
  await page.context().close();
});
