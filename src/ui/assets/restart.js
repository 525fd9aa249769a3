// Settings that go into what clients get at log-in reach them only after a
// restart of the server: the note that says which, with the offer of one.
import { action, get, ApiError } from './api.js';
import { ask, toast } from './dialogs.js';
import { element } from './dom.js';

const captions = {
  client_version: 'последняя версия клиента',
  data_http_port: 'порт HTTP (расписание, заметки, новости)',
  file_server_port: 'порт файлового сервера',
  phone: 'телефон',
  site: 'сайт',
  email: 'e-mail',
  vk: 'VK',
  http_login: 'логин HTTP',
  http_password: 'пароль HTTP',
  calendar_on: 'календарный график',
};

const RETRY_MS = 500;
const GIVE_UP_MS = 60000;

const pause = () => new Promise((resolve) => { setTimeout(resolve, RETRY_MS); });

// Whether the server answers at all; an answer refusing the session counts.
async function answers() {
  try {
    await get('/api/server');
    return true;
  } catch (e) {
    return e instanceof ApiError;
  }
}

// Waits for the old process to go, then for the new one to answer: it knows
// no session, so its first answer is a 401 and the log-in is shown.
async function waitForServer() {
  const until = Date.now() + GIVE_UP_MS;
  while (Date.now() < until && (await answers())) await pause();
  while (Date.now() < until) {
    await pause();
    if (await answers()) return;
  }
}

async function restart() {
  const yes = await ask('Перезапустить сервер? Клиенты отключатся на несколько секунд, затем войдите в консоль снова.',
                        'Перезапуск', { danger: true });
  if (!yes) return;
  if (!(await action('/api/server/restart'))) return;
  toast('Сервер перезапускается…');
  await waitForServer();
}

// `show(fields)` with the names the server lists; nothing hides the note.
export function restartNotice(id) {
  const text = element('span');
  const button = element('button', { type: 'button', className: 'danger', id: `${id}-button`, onclick: restart },
                         'Перезапустить сервер');
  const node = element('div', { className: 'notice restart-notice', id, role: 'status', hidden: true }, text, button);
  return {
    node,
    show(fields) {
      const names = Array.isArray(fields) ? fields.filter((name) => captions[name]) : [];
      node.hidden = names.length === 0;
      text.textContent = `Клиенты получат новые значения (${names.map((name) => captions[name]).join(', ')}) `
        + 'только после перезапуска сервера: эти сведения они получают при входе, а собираются они при запуске.';
    },
  };
}
