// Every tab at a laptop's and a phone's width: nothing scrolls sideways,
// axe-core finds nothing serious or critical, and the keyboard gets around.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync, mkdirSync } from 'node:fs';
import { startServer, launchBrowser, loggedIn, openTab, screenshot, seriousViolations, sidewaysOverflow, widths,
         toCp1251, newsRecord } from './harness.mjs';

const users = 'Петров Пётр Петрович$1$5А$Ученик$petrov$p1$Да$Нет$Нет$\r\nИванова Мария$1$$Учитель$ivanova$m2$Да$Да$Да$\r\n';
let server, browser;
before(async () => {
  server = await startServer({
    seed: (dir) => {
      writeFileSync(`${dir}/users.ini`, toCp1251(users));
      mkdirSync(`${dir}/news`, { recursive: true });
      writeFileSync(`${dir}/news/data.ini`, toCp1251(`${newsRecord('01.09.2024',
        'Линейка в девять утра во дворе школы, форма парадная, родители приглашаются')}\r\n`));
    },
  });
  browser = await launchBrowser();
});
after(async () => { await browser?.close(); await server?.stop(); });

const tabs = [
  ['Сервер', '/api/server', 'server'],
  ['Редактор звонков', '/api/bells', 'bells'],
  ['Пользователи', '/api/users', 'users'],
  ['Настройки', '/api/settings', 'settings'],
];

for (const { name, viewport } of widths) {
  test(`every tab at ${viewport.width} px fits the width and passes axe-core`, async () => {
    const page = await loggedIn(browser, server, { viewport });
    const found = {};
    for (const [caption, api, id] of tabs) {
      await openTab(page, caption, api);
      await page.waitForTimeout(200);
      await screenshot(page, `${id}-${name}`);
      found[id] = { overflow: await sidewaysOverflow(page), violations: await seriousViolations(page) };
    }
    await page.context().close();
    for (const [id, { overflow, violations }] of Object.entries(found)) {
      assert.deepEqual(violations, [], `${id} at ${viewport.width} px`);
      assert.ok(overflow <= 0, `${id} at ${viewport.width} px is ${overflow} px too wide`);
    }
  });

  test(`moderation at ${viewport.width} px shows the message text and passes axe-core`, async () => {
    const page = await loggedIn(browser, server, { viewport });
    await page.click('#server-moderate-news');
    await page.waitForSelector('#moderation[open] tbody tr');
    const text = page.locator('#moderation td.column-text').first();
    assert.match(await text.textContent(), /родители приглашаются/);
    const box = await text.boundingBox();
    assert.ok(box.x >= 0 && box.x + box.width <= viewport.width, `the message cell ends at ${box.x + box.width}`);
    await screenshot(page, `moderation-${name}`, { fullPage: false });
    assert.deepEqual(await seriousViolations(page), []);
    await page.context().close();
  });
}

test('at a phone width the users form stacks and the bell grid fits', async () => {
  const page = await loggedIn(browser, server, { viewport: { width: 390, height: 844 } });
  await openTab(page, 'Пользователи', '/api/users');
  const fields = await page.locator('.user-fields').boundingBox();
  const flags = await page.locator('.user-flags').boundingBox();
  assert.ok(flags.y >= fields.y + fields.height - 1, 'the "Права" box is under the user fields');
  await openTab(page, 'Редактор звонков', '/api/bells');
  const grid = await page.locator('.bells-grid').boundingBox();
  assert.ok(grid.x >= 0 && grid.x + grid.width <= 390, `the grid spans ${grid.x}..${grid.x + grid.width}`);
  const logout = await page.locator('#logout').boundingBox();
  const lastTab = await page.locator('[role=tab]').last().boundingBox();
  assert.ok(logout.y + logout.height <= lastTab.y, '"Выйти" is not among the tabs');
  await page.context().close();
});

test('arrow keys move along the tabs and open them', async () => {
  const page = await loggedIn(browser, server);
  await page.focus('#tab-server');
  const drawn = page.waitForResponse((r) => r.url().endsWith('/api/bells') && r.request().method() === 'GET');
  await page.keyboard.press('ArrowRight');
  await drawn;
  assert.equal(await page.getAttribute('#tab-bells', 'aria-selected'), 'true');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'tab-bells');
  assert.equal(await page.isHidden('#page-server'), true);
  await page.keyboard.press('End');
  assert.equal(await page.getAttribute('#tab-settings', 'aria-selected'), 'true');
  await page.keyboard.press('ArrowRight');  // round to the first
  assert.equal(await page.getAttribute('#tab-server', 'aria-selected'), 'true');
  // One tab stop for the whole list.
  assert.deepEqual(await page.locator('[role=tab]').evaluateAll((t) => t.map((tab) => tab.tabIndex)), [0, -1, -1, -1]);
  await page.context().close();
});

test('the log-in page names the product and its version and says where the key is', async () => {
  const context = await browser.newContext({ viewport: { width: 390, height: 844 } });
  const page = await context.newPage();
  await page.goto(server.url);
  await page.waitForFunction(() => document.getElementById('product-version').textContent !== '');
  assert.match(await page.textContent('#login .product'), /Велмира.*версия \d+\.\d+\.\d+/);
  assert.match(await page.textContent('#login-help'), /console\.key/);
  const readme = await page.request.get(new URL('/README.md', server.url).href);
  assert.equal(readme.status(), 200);
  assert.match(await readme.text(), /## Operator console/);
  const icon = await page.request.get(new URL('/favicon.svg', server.url).href);
  assert.equal(icon.status(), 200);
  await screenshot(page, 'login-phone');
  assert.deepEqual(await seriousViolations(page), []);
  await context.close();
});
