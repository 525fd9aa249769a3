// The operator console: log-in, the four tabs, and the "Сервер" page with
// its live event log. Every state shown comes from the server; the page
// keeps nothing of its own that a reload would lose.
import { action, get, perform, request, showError, whenSignedOut, ApiError } from './api.js';
import { ask, showMessage, toast } from './dialogs.js';
import * as bells from './bells.js';
import * as moderation from './moderation.js';
import * as settings from './settings.js';
import * as users from './users.js';
import { element, clear } from './dom.js';
import { restartNotice } from './restart.js';
import { setAllUnsaved, unsavedList, unsavedPages, whenUnsavedChanges } from './unsaved.js';

const pages = { server: null, bells, users, settings };
const POLL_MS = 1000;

let pollTimer = null;
let pollRound = 0;          // a poll of an earlier round does not arm another
let shownMessages = false;  // a queued-message dialog is open

// --- log-in ---------------------------------------------------------------

function showLogin() {
  stopPolling();
  setAllUnsaved([]);
  document.getElementById('console').hidden = true;
  document.getElementById('logout').hidden = true;
  document.getElementById('login').hidden = false;
  document.getElementById('login-key').focus();
}

async function showVersion() {
  try {
    const about = await (await fetch('/about.json')).json();
    document.getElementById('product-version').textContent = `, версия ${about.version}`;
  } catch (e) { /* the page works without it */ }
}

async function logIn(event) {
  event.preventDefault();
  const key = document.getElementById('login-key');
  const error = document.getElementById('login-error');
  error.textContent = '';
  try {
    await request('POST', '/api/login', { key: key.value.trim() });
    key.value = '';
    await openConsole();
  } catch (e) {
    error.textContent = e.status === 429 ? 'Слишком много неверных ключей: попробуйте через минуту.'
                                         : 'Неверный ключ.';
  }
}

async function logOut() {
  try { await request('POST', '/api/logout', {}); } catch (e) { /* the session is gone either way */ }
  showLogin();
}

async function openConsole() {
  document.getElementById('login').hidden = true;
  document.getElementById('console').hidden = false;
  document.getElementById('logout').hidden = false;
  await selectTab('server');
  startPolling();
}

// --- tabs -----------------------------------------------------------------

async function selectTab(name) {
  for (const tab of document.querySelectorAll('[role=tab]')) {
    tab.setAttribute('aria-selected', String(tab.dataset.page === name));
    tab.tabIndex = tab.dataset.page === name ? 0 : -1;
  }
  for (const panel of document.querySelectorAll('[role=tabpanel]')) panel.hidden = panel.dataset.page !== name;
  try {
    await request('POST', '/api/page', { page: name });
  } catch (e) {
    await showError(e);
  }
  if (name === 'server') await refreshServer();
  else await pages[name].show();
}

// Arrow keys move along the tab list, Home and End to its ends; a tab
// opens as it gets the focus.
function onTabKey(event) {
  const tabs = [...document.querySelectorAll('[role=tab]')];
  const at = tabs.indexOf(event.target);
  const next = { ArrowRight: at + 1, ArrowLeft: at - 1, Home: 0, End: tabs.length - 1 }[event.key];
  if (next === undefined) return;
  event.preventDefault();
  const tab = tabs[(next + tabs.length) % tabs.length];
  tab.focus();
  selectTab(tab.dataset.page);
}

function markUnsavedTabs(pagesUnsaved) {
  for (const tab of document.querySelectorAll('[role=tab]')) {
    const on = pagesUnsaved.has(tab.dataset.page);
    tab.classList.toggle('unsaved', on);
    let mark = tab.querySelector('.unsaved-mark');
    if (on && !mark) {
      mark = element('span', { className: 'unsaved-mark', title: 'Есть несохранённые изменения' },
                     element('span', { className: 'visually-hidden' }, ' (не сохранено)'));
      tab.append(mark);
    }
    if (!on && mark) mark.remove();
  }
}

// --- the "Сервер" page ----------------------------------------------------

const server = {};

function figure(id, caption) {
  const value = element('dd', { id });
  return { value, nodes: [element('dt', {}, caption), value] };
}

function mountServer(section) {
  server.startStop = element('button', { id: 'start-stop', type: 'button',
                                         onclick: () => serverAction('/api/server/start_stop') });
  server.requestData = element('button', { id: 'request-data', type: 'button',
                                           onclick: () => serverAction('/api/server/request_data') },
                               'Запросить данные с сервера');
  server.clearLog = element('button', { id: 'clear-log', type: 'button', className: 'secondary',
                                        onclick: () => serverAction('/api/server/clear_log') }, 'Очистить журнал');
  server.backup = element('a', { id: 'backup', href: '/api/backup.tar.gz', role: 'button',
                                 className: 'secondary outline', title: 'Архив всех файлов данных (без console.key)',
                                 onclick: () => toast('Резервная копия скачивается — файл появится в загрузках браузера.') },
                          'Скачать резервную копию');
  server.close = element('button', { id: 'close-app', type: 'button', className: 'danger outline',
                                     onclick: () => closeApplication() }, 'Закрыть');
  server.state = element('span', { id: 'running-state' });
  server.mode = element('strong', { id: 'mode-caption' });
  server.games = element('span', { id: 'game-counter' });
  server.busy = element('span', { id: 'busy', className: 'busy', hidden: true }, 'Идёт обмен с сервером…');
  server.pull = element('progress', { id: 'pull-progress', hidden: true, 'aria-label': 'Получение данных с сервера' });
  server.addresses = element('ul', { id: 'addresses' });
  server.log = element('pre', { id: 'event-log', tabIndex: 0, 'aria-live': 'polite', 'aria-label': 'Журнал событий' });
  server.logFilter = element('input', { type: 'search', id: 'log-filter', placeholder: 'Фильтр журнала',
                                        'aria-label': 'Фильтр журнала событий', oninput: () => renderLog(server.lines) });
  server.logDownload = element('button', { id: 'log-download', type: 'button', className: 'secondary outline',
                                           onclick: downloadLog }, 'Скачать журнал');
  server.lines = [];
  server.restart = restartNotice('server-restart');
  server.unsaved = element('p', { id: 'server-unsaved', className: 'notice', hidden: true });
  const ports = figure('dash-ports', 'Порты клиентов');
  const connections = figure('dash-connections', 'Подключено сейчас');
  const uptime = figure('dash-uptime', 'Работает');
  const certificate = figure('dash-certificate', 'Сертификат консоли (SHA-256)');
  server.ports = ports.value;
  server.connections = connections.value;
  server.uptime = uptime.value;
  server.certificate = certificate.value;
  server.certificateNodes = certificate.nodes;
  server.moderateNews = element('button', { id: 'server-moderate-news', type: 'button', className: 'secondary outline',
                                            onclick: () => moderation.open('news') }, 'Объявления…');
  server.moderateNotes = element('button', { id: 'server-moderate-notes', type: 'button', className: 'secondary outline',
                                             onclick: () => moderation.open('notes') }, 'Заметки…');

  section.append(
    element('div', { className: 'toolbar' }, server.startStop, server.requestData, server.state, server.mode,
            server.games, server.busy, element('span', { className: 'spacer' }), server.backup, server.close),
    server.pull,
    server.restart.node,
    server.unsaved,
    element('dl', { className: 'dashboard', id: 'dashboard' }, ...ports.nodes, ...connections.nodes, ...uptime.nodes,
            ...certificate.nodes),
    element('div', { className: 'server-columns' },
            element('article', {},
                    element('header', { className: 'log-header' }, element('span', {}, 'Журнал событий'),
                            server.logFilter, server.logDownload, server.clearLog),
                    server.log),
            element('div', { className: 'server-side' },
              element('article', { className: 'addresses' },
                      element('header', {}, 'Сервер доступен на IP-адресах'), server.addresses),
              element('article', { className: 'moderation-links' },
                      element('header', {}, 'Модерация'),
                      element('p', { className: 'help' }, 'Просмотр и удаление опубликованных записей.'),
                      element('div', { className: 'buttons' }, server.moderateNews, server.moderateNotes)))));
}

// "3 ч 05 мин", "2 дн 4 ч".
function uptimeText(seconds) {
  const days = Math.floor(seconds / 86400);
  const hours = Math.floor((seconds % 86400) / 3600);
  const minutes = Math.floor((seconds % 3600) / 60);
  if (days > 0) return `${days} дн ${hours} ч`;
  if (hours > 0) return `${hours} ч ${String(minutes).padStart(2, '0')} мин`;
  return `${minutes} мин ${seconds % 60} с`;
}

function renderDashboard(page) {
  const pair = (value) => (value ? `TCP ${value.tcp}, HTTP ${value.http}` : '—');
  server.ports.textContent = pair(page.ports);
  server.connections.textContent = pair(page.connections);
  server.uptime.textContent = typeof page.uptime_s === 'number' ? uptimeText(page.uptime_s) : '—';
  const fingerprint = typeof page.certificate_sha256 === 'string' ? page.certificate_sha256 : null;
  for (const node of server.certificateNodes) node.hidden = fingerprint === null;
  server.certificate.textContent = fingerprint ?? '';
}

function renderServer(page) {
  if (!page) return;
  document.getElementById('title').textContent = page.title;
  const local = page.mode === 'local';
  server.startStop.hidden = !local;
  server.startStop.textContent = page.running ? '■ Остановить' : '▶ Запустить';
  server.startStop.className = page.running ? 'danger' : '';
  server.state.hidden = !local;
  server.state.textContent = page.running ? 'работает' : 'остановлен';
  server.state.className = page.running ? 'state running' : 'state stopped';
  server.requestData.hidden = local;
  server.mode.textContent = page.mode_caption;
  server.games.hidden = page.game_counter === null;
  server.games.textContent = page.game_counter ?? '';
  server.busy.hidden = !page.busy;
  for (const button of [server.startStop, server.requestData, server.close]) button.disabled = page.busy;
  server.pull.hidden = !page.pull;
  if (page.pull) {
    server.pull.max = page.pull.of;
    server.pull.value = page.pull.step;
    server.pull.title = `Шаг ${page.pull.step} из ${page.pull.of}`;
  }
  clear(server.addresses);
  for (const address of page.addresses) server.addresses.append(element('li', {}, address));
  renderDashboard(page);
  server.restart.show(page.restart_for_clients);
  if (Array.isArray(page.unsaved)) setAllUnsaved(page.unsaved);
  showQueuedMessages(page.messages);
}

function renderUnsavedNote(pagesUnsaved) {
  server.unsaved.hidden = pagesUnsaved.size === 0;
  server.unsaved.textContent = `Не сохранено: ${unsavedList()}. `
    + 'Без «Сохранить» эти изменения пропадут при закрытии или перезапуске сервера и не попадут в резервную копию.';
}

function downloadLog() {
  const blob = new Blob([`${server.lines.join('\n')}\n`], { type: 'text/plain;charset=utf-8' });
  const link = element('a', { href: URL.createObjectURL(blob), download: 'velmira-log.txt' });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  toast('Журнал скачан.');
}

function renderLog(lines) {
  server.lines = lines;
  const words = server.logFilter.value.toLowerCase().split(/\s+/).filter(Boolean);
  const shown = words.length ? lines.filter((line) => words.every((w) => line.toLowerCase().includes(w))) : lines;
  const text = shown.join('\n');
  if (server.log.textContent === text) return;
  const atBottom = server.log.scrollTop + server.log.clientHeight >= server.log.scrollHeight - 4;
  server.log.textContent = text;
  if (atBottom) server.log.scrollTop = server.log.scrollHeight;
}

async function refreshServer() {
  const [page, log] = await Promise.all([get('/api/server'), get('/api/log')]);
  renderServer(page);
  renderLog(log.lines);
}

async function serverAction(path, body) {
  const page = await action(path, body);
  renderServer(page);
  try { renderLog((await get('/api/log')).lines); } catch (e) { /* the next poll shows it */ }
}

async function closeApplication() {
  if (unsavedPages().length > 0) {
    const anyway = await ask(`Есть несохранённые изменения: ${unsavedList()}. При закрытии они пропадут. Всё равно закрыть?`,
                             'Несохранённые изменения', { danger: true });
    if (!anyway) return;
  }
  const { page, answer } = await perform('/api/server/close');
  if (answer !== 'yes' || !page) {
    renderServer(page);
    return;
  }
  stopPolling();
  setAllUnsaved([]);  // nothing left to keep the browser tab for
  document.getElementById('console').replaceChildren(
    element('p', { id: 'closed', className: 'closed' }, 'Сервер завершил работу. Окно можно закрыть.'));
}

// Messages no action produced (the master's replies): shown one by one,
// then removed from the server's queue.
async function showQueuedMessages(messages) {
  if (shownMessages || !messages || messages.length === 0) return;
  shownMessages = true;
  try {
    for (const text of messages) await showMessage(text);
    await request('POST', '/api/server/ack', { count: messages.length });
  } catch (e) {
    await showError(e);
  } finally {
    shownMessages = false;
  }
}

// --- polling --------------------------------------------------------------

// The next poll is armed once the last one's reply has been handled, so a
// slow server never has a pile of polls waiting on it.
function startPolling() {
  stopPolling();
  armPoll(pollRound);
}

function armPoll(round) {
  pollTimer = setTimeout(() => poll(round), POLL_MS);
}

async function poll(round) {
  const tab = document.querySelector('[role=tab][aria-selected=true]')?.dataset.page;
  try {
    if (tab === 'server') await refreshServer();
    else renderServer(await get('/api/server'));  // queued messages show on every page
  } catch (e) {
    if (!(e instanceof ApiError)) return;  // the server has gone
  }
  if (round === pollRound) armPoll(round);
}

function stopPolling() {
  pollRound += 1;
  clearTimeout(pollTimer);
  pollTimer = null;
}

// --- start ----------------------------------------------------------------

async function start() {
  mountServer(document.getElementById('page-server'));
  for (const name of ['bells', 'users', 'settings']) pages[name].mount(document.getElementById(`page-${name}`));
  document.getElementById('login').addEventListener('submit', logIn);
  document.getElementById('logout').addEventListener('click', logOut);
  for (const tab of document.querySelectorAll('[role=tab]')) {
    tab.addEventListener('click', () => selectTab(tab.dataset.page));
    tab.addEventListener('keydown', onTabKey);
  }
  whenUnsavedChanges((pagesUnsaved) => {
    markUnsavedTabs(pagesUnsaved);
    renderUnsavedNote(pagesUnsaved);
  });
  // Closing the browser tab with unsaved pages asks first.
  window.addEventListener('beforeunload', (event) => {
    if (unsavedPages().length === 0) return;
    event.preventDefault();
    event.returnValue = '';
  });
  showVersion();
  whenSignedOut(showLogin);
  try {
    await get('/api/server');
    await openConsole();
  } catch (e) {
    showLogin();
  }
}

start();
