// "Пользователи": the user form, the list of users with its check boxes,
// the list's context menu, a filter over the list, and the import and
// export of class lists. The server holds the form and the table; the page
// draws what it replies and posts what the operator does.
//
// A district has tens of thousands of users: the page asks for a window of
// the rows that pass the filter (a school's whole list fits in one) and
// every action's reply is that window after it, so no reply carries the
// whole table.
import { action, get, inOrder, performNoting, request } from './api.js';
import { showMessage, toast } from './dialogs.js';
import { element, icon } from './dom.js';
import { openMenu } from './menu.js';
import { markSaveButton, setUnsaved } from './unsaved.js';

const form = {};     // control name -> element
const list = {};     // the list's elements
let rows = [];       // the rows in view as last drawn, each with its table index
let selected = -1;   // table index of the selected row, -1 for none
const windowRows = 2500;
const view = { from: 0, filter: '' };  // the window asked for: its first passing row, the filter
let formRequest = 0; // the latest form post; older replies are stale

// The page's requests, in the order the operator made them: a row index or
// a check box list is read against the list the previous reply drew, and
// goes with that list's tag.
const enqueue = inOrder();

const flagNames = ['active', 'may_read_news', 'may_publish_news', 'may_publish_notes'];
const flagCaptions = {
  active: 'Активен',
  may_read_news: 'Просмотр объявлений',
  may_publish_news: 'Добавление объявлений',
  may_publish_notes: 'Добавление заметок',
};
const columnKeys = ['full_name', 'class', 'role', 'login', 'password', 'may_read_news', 'may_publish_news',
                    'may_publish_notes'];

// --- the form ---------------------------------------------------------------

function select(id, onchange) {
  return element('select', { id, onchange });
}

function fillOptions(node, values, labels = values) {
  if (node.options.length === values.length + 1) return;
  node.replaceChildren(element('option', { value: '' }, '—'),
                       ...values.map((value, i) => element('option', { value: String(value) }, String(labels[i]))));
}

function formValues() {
  const number = form.class_number.value;
  return {
    login: form.login.value,
    password: form.password.value,
    full_name: form.full_name.value,
    class_number: number === '' ? null : Number(number),
    class_letter: form.class_letter.value || null,
    role: form.role.value || null,
    ...Object.fromEntries(flagNames.map((name) => [name, form[name].checked])),
  };
}

// The role rules run on the server: every change that can move them is
// posted at once, and the reply's enabled states and rule-set values shown.
// Text fields keep what is being typed into them.
function formChanged() {
  const mine = ++formRequest;
  const values = formValues();
  return enqueue(async () => {
    const page = await action('/api/users/form', values);
    if (page && mine === formRequest) drawForm(page, false);
  });
}

let typingTimer = null;
function fullNameTyped() {
  clearTimeout(typingTimer);
  typingTimer = setTimeout(formChanged, 150);
}

function drawForm(page, withText = true) {
  const values = page.form;
  fillOptions(form.role, page.roles);
  fillOptions(form.class_number, page.class_numbers);
  fillOptions(form.class_letter, page.class_letters);
  if (withText) {
    for (const name of ['login', 'password', 'full_name']) form[name].value = values[name];
  }
  form.role.value = values.role ?? '';
  form.class_number.value = values.class_number === null ? '' : String(values.class_number);
  form.class_letter.value = values.class_letter ?? '';
  for (const name of flagNames) form[name].checked = values[name];
  form.class_number.disabled = !page.enabled.class_number;
  form.class_letter.disabled = !page.enabled.class_letter;
  form.may_publish_news.disabled = !page.enabled.may_publish_news;
  form.may_publish_notes.disabled = !page.enabled.may_publish_notes;
}

// An eye button that shows or hides what `input` holds; pressed while shown.
export function revealButton(input, caption) {
  const eye = element('button', { type: 'button', className: 'eye secondary outline', 'aria-label': caption,
                                  'aria-pressed': 'false', title: caption,
                                  onclick: () => {
                                    const shown = input.type === 'password';
                                    input.type = shown ? 'text' : 'password';
                                    eye.setAttribute('aria-pressed', String(shown));
                                  } },
                      icon('M2 12s4-7 10-7 10 7 10 7-4 7-10 7S2 12 2 12z', 'M12 9a3 3 0 1 0 0 6 3 3 0 1 0 0-6z'));
  return eye;
}

function mountForm() {
  const text = (name, caption, extra = {}) => {
    form[name] = element('input', { type: 'text', id: `user-${name}`, autocomplete: 'off', spellcheck: false, ...extra });
    return element('label', { for: `user-${name}` }, caption, form[name]);
  };
  const password = () => {
    const label = text('password', 'Пароль*', { type: 'password', autocomplete: 'new-password' });
    label.append(element('span', { className: 'with-eye' }, form.password,
                         revealButton(form.password, 'Показать пароль')));
    return label;
  };
  form.role = select('user-role', formChanged);
  form.class_number = select('user-class-number', formChanged);
  form.class_letter = select('user-class-letter', formChanged);
  form.class_number.setAttribute('aria-label', 'Класс: номер');
  form.class_letter.setAttribute('aria-label', 'Класс: буква');
  const flags = flagNames.map((name) => {
    form[name] = element('input', { type: 'checkbox', id: `user-${name}`, onchange: formChanged });
    return element('label', { for: `user-${name}` }, form[name], flagCaptions[name]);
  });
  const fullName = text('full_name', 'ФИО', { oninput: fullNameTyped });
  const classGroup = element('div', { className: 'user-class' },
    element('span', { className: 'caption', id: 'user-class-caption' }, 'Класс'),
    element('div', { className: 'user-class-lists' }, form.class_number, form.class_letter));
  const add = element('button', { type: 'submit', id: 'user-add' }, 'Добавить пользователя');
  const clearButton = element('button', { type: 'button', id: 'user-clear', className: 'secondary',
                                          onclick: () => run('/api/users/clear') },
                              'Очистить личные данные и права');
  const save = element('button', { type: 'button', id: 'users-save',
                                   onclick: () => run('/api/users/save', {}, {}, 'Список пользователей сохранён.') },
                       'Сохранить');
  form.save = save;
  const node = element('form', { className: 'user-form', id: 'user-form', onsubmit: (event) => {
    event.preventDefault();
    run('/api/users/add', formValues(), {}, 'Пользователь добавлен — не забудьте «Сохранить».');
  } },
    element('fieldset', { className: 'user-fields' },
      element('legend', {}, 'Пользователь'),
      text('login', 'Логин*'), password(), fullName, classGroup,
      element('label', { for: 'user-role' }, 'Роль*', form.role)),
    element('fieldset', { className: 'user-flags' }, element('legend', {}, 'Права'), ...flags),
    element('div', { className: 'buttons user-buttons' }, add, clearButton, save));
  return node;
}

// --- the list ---------------------------------------------------------------

const MASK = '••••••';

function cell(value) {
  if (typeof value === 'boolean') return value ? 'Да' : 'Нет';
  return value;
}

function passwordCell(password) {
  return element('td', { className: 'password' }, list.reveal.checked ? password : (password ? MASK : ''));
}

// One <tr> per table row, built in one fragment: 800 rows draw in a frame.
function drawRows(page) {
  const fragment = document.createDocumentFragment();
  rows.forEach((row) => {
    const box = element('input', { type: 'checkbox', checked: row.active, tabIndex: -1,
                                   'aria-label': `Активен: ${row.full_name || row.login}` });
    const tr = element('tr', { tabIndex: -1 }, element('td', { className: 'check' }, box));
    tr.dataset.row = String(row.row);
    for (const key of columnKeys) {
      tr.append(key === 'password' ? passwordCell(row.password) : element('td', {}, cell(row[key])));
    }
    fragment.append(tr);
  });
  list.body.replaceChildren(fragment);
  if (selected >= page.total) selected = -1;
  markSelected(false);
  drawCounts(page);
}

function drawCounts(page) {
  list.count.textContent = `Пользователей: ${page.total}`;
  list.shown.textContent = view.filter.trim() ? `Подходят: ${page.matching}` : '';
  list.empty.hidden = rows.length !== 0;
  list.empty.textContent = page.total === 0 ? 'Пользователей нет.' : 'Никто не подходит под фильтр.';
  const paged = page.matching > windowRows;
  list.pages.hidden = !paged;
  list.pageText.textContent = rows.length ? `Строки ${page.from + 1}–${page.from + rows.length} из ${page.matching}` : '';
  list.previous.disabled = page.from === 0;
  list.next.disabled = page.from + rows.length >= page.matching;
}

function rowElement(i) {
  return i >= 0 ? list.body.querySelector(`tr[data-row="${i}"]`) : null;
}

function shownRows() {
  return [...list.body.children];
}

// The filter is applied by the server, over the whole table; typing waits
// for a pause so each word typed is not a request.
let filterTimer = 0;
function filterTyped() {
  clearTimeout(filterTimer);
  filterTimer = setTimeout(() => {
    view.filter = list.filter.value;
    view.from = 0;
    enqueue(reload);
  }, 200);
}

function turnPage(step) {
  view.from = Math.max(0, view.from + step * windowRows);
  enqueue(reload);
}

function viewQuery() {
  return `from=${view.from}&count=${windowRows}&filter=${encodeURIComponent(view.filter)}`;
}

// The selected row is the list's one tab stop (the first shown row when
// none is selected), so 800 rows do not cost 800 presses of Tab.
function markSelected(focus) {
  for (const tr of list.body.querySelectorAll('tr[aria-selected=true]')) tr.removeAttribute('aria-selected');
  for (const tr of list.body.querySelectorAll('tr[tabindex="0"]')) tr.tabIndex = -1;
  const tr = rowElement(selected);
  const stop = tr || shownRows()[0];
  if (tr) tr.setAttribute('aria-selected', 'true');
  if (stop) {
    stop.tabIndex = 0;
    if (focus) {
      stop.focus();
      stop.scrollIntoView({ block: 'nearest' });
    }
  }
}

function rowOf(target) {
  const tr = target.closest('tr[data-row]');
  return tr ? Number(tr.dataset.row) : -1;
}

function selectRow(i, focus = false) {
  selected = i;
  markSelected(focus);
}

function checkChanged(i, box) {
  return run('/api/users/checks', { row: i, active: box.checked }, { guarded: true });
}

function moveSelection(step) {
  const shown = shownRows().map((tr) => Number(tr.dataset.row));
  if (shown.length === 0) return;
  const at = shown.indexOf(selected);
  const next = at < 0 ? 0 : Math.min(shown.length - 1, Math.max(0, at + step));
  selectRow(shown[next], true);
}

function onListKey(event) {
  const i = rowOf(event.target);
  if (i < 0) return;
  const keys = {
    ArrowDown: () => moveSelection(1),
    ArrowUp: () => moveSelection(-1),
    PageDown: () => moveSelection(15),
    PageUp: () => moveSelection(-15),
    Home: () => moveSelection(-rows.length),
    End: () => moveSelection(rows.length),
    Enter: () => loadRow(i),
    ' ': () => {
      const box = rowElement(i).querySelector('input');
      box.checked = !box.checked;
      checkChanged(i, box);
    },
    Delete: () => deleteRow(i),
    ContextMenu: () => openListMenu(rowElement(i), i),
  };
  const key = event.key === 'F10' && event.shiftKey ? 'ContextMenu' : event.key;
  if (!keys[key]) return;
  event.preventDefault();
  if (key !== 'Enter' && key !== 'ContextMenu' && key !== 'Delete') selectRow(i);
  keys[key]();
}

function loadRow(i) {
  selectRow(i, true);
  return run('/api/users/load_row', { row: i }, { guarded: true });
}

function deleteRow(i) {
  if (i < 0) return;
  run('/api/users/delete', { row: i }, { guarded: true });
}

function mountList() {
  list.filter = element('input', { type: 'search', id: 'users-filter', placeholder: 'Фильтр: фамилия, класс, логин…',
                                   'aria-label': 'Фильтр списка пользователей', oninput: filterTyped });
  list.count = element('span', { className: 'users-count' });
  list.reveal = element('input', { type: 'checkbox', id: 'users-reveal', onchange: drawRows });
  list.shown = element('span', { className: 'users-count' });
  list.body = element('tbody', {
    onclick: (event) => {
      const i = rowOf(event.target);
      if (i < 0) return;
      selectRow(i);
      if (event.target.matches('input[type=checkbox]')) checkChanged(i, event.target);
    },
    ondblclick: (event) => {
      const i = rowOf(event.target);
      if (i >= 0 && !event.target.matches('input')) loadRow(i);
    },
    oncontextmenu: (event) => {
      const i = rowOf(event.target);
      event.preventDefault();
      if (i >= 0) selectRow(i);
      openListMenu(null, i, event.clientX, event.clientY);
    },
    onkeydown: onListKey,
  });
  const head = element('tr', {}, element('th', { className: 'check', scope: 'col', title: 'Активен' }, '✓'));
  for (const caption of ['ФИО', 'Класс', 'Роль', 'Логин', 'Пароль', 'Объяв. просмотр', 'Объяв. добавление',
                         'Добав. заметок']) {
    head.append(element('th', { scope: 'col' }, caption));
  }
  list.empty = element('p', { className: 'empty', hidden: true });
  list.pageText = element('span', { className: 'users-count' });
  list.previous = element('button', { type: 'button', id: 'users-page-previous', className: 'secondary outline',
                                      onclick: () => turnPage(-1) }, '◀ Предыдущие');
  list.next = element('button', { type: 'button', id: 'users-page-next', className: 'secondary outline',
                                  onclick: () => turnPage(1) }, 'Следующие ▶');
  list.pages = element('nav', { className: 'toolbar users-pages', 'aria-label': 'Страницы списка', hidden: true },
                       list.previous, list.pageText, list.next);
  const menuButton = element('button', { type: 'button', id: 'users-menu', className: 'secondary outline',
                                         'aria-haspopup': 'menu',
                                         onclick: (event) => openListMenu(event.currentTarget, selected) },
                             'Действия со списком ▾');
  const importFile = element('input', { type: 'file', id: 'users-import-file', accept: '.csv,text/csv', hidden: true,
                                        onchange: () => importChosen(importFile) });
  const generate = element('input', { type: 'checkbox', id: 'users-import-generate' });
  list.generate = generate;
  const tools = element('div', { className: 'toolbar users-tools' },
    list.filter, list.count, list.shown,
    element('label', { for: 'users-reveal', className: 'inline' }, list.reveal, 'показать пароли'),
    element('span', { className: 'spacer' }), menuButton,
    element('button', { type: 'button', id: 'users-import', className: 'secondary',
                        onclick: () => importFile.click() }, 'Импорт из CSV…'),
    element('label', { for: 'users-import-generate', className: 'inline' }, generate,
            'создать недостающие логины и пароли'),
    importFile,
    element('a', { href: '/api/users/export.csv', download: 'users.csv', id: 'users-export', role: 'button',
                   className: 'secondary outline' }, 'Экспорт в CSV'));
  return element('div', { className: 'users-list' }, tools,
    element('div', { className: 'table-scroll users-scroll' },
            element('table', { className: 'users-table', id: 'users-table' }, element('thead', {}, head), list.body)),
    list.empty, list.pages);
}

// --- the context menu -------------------------------------------------------

// Opened by a right click at (x, y), or from a row or the menu button with
// the keyboard; "Удалить" acts on row `i`.
function openListMenu(opener, i, x, y) {
  openMenu([
    { caption: 'Сортировать по ...', id: 'users-menu-sort', items: [
      { caption: 'Логину', id: 'users-menu-sort-login', onselect: () => run('/api/users/sort', { by: 'login' }) },
      { caption: 'ФИО', id: 'users-menu-sort-name', onselect: () => run('/api/users/sort', { by: 'full_name' }) },
    ] },
    { caption: 'Заблокировать всех', id: 'users-menu-block', onselect: () => run('/api/users/block_all') },
    { caption: 'Активировать всех', id: 'users-menu-activate', onselect: () => run('/api/users/activate_all') },
    { caption: 'Удалить', id: 'users-menu-delete', onselect: () => deleteRow(i), disabled: i < 0 },
  ], { opener: opener || rowElement(i) || list.body, id: 'users-menu-list', x, y });
}

// --- import -----------------------------------------------------------------

const outcomeCaptions = { added: 'добавлен', exists: 'уже есть', refused: 'не добавлен' };

function importChosen(input) {
  const file = input.files[0];
  input.value = '';
  if (!file) return;
  const path = `/api/users/import?${list.generate.checked ? 'generate=1&' : ''}${viewQuery()}`;
  enqueue(async () => {
    const reply = await request('POST', path, file);
    for (const text of reply.messages) await showMessage(text);
    draw(reply.page);
    if (!reply.report.error) showReport(file.name, reply.report);
    if (reply.report.added > 0) toast(`Добавлено: ${reply.report.added}. Сохраните список кнопкой «Сохранить».`);
  });
}

function showReport(name, report) {
  const body = element('tbody');
  for (const row of report.rows) {
    body.append(element('tr', { className: `import-${row.outcome}` },
      element('td', {}, String(row.line)), element('td', {}, outcomeCaptions[row.outcome]),
      element('td', {}, row.full_name), element('td', {}, row.login), element('td', {}, row.password),
      element('td', {}, row.message)));
  }
  const dialog = element('dialog', { className: 'import-report', id: 'users-import-report' });
  const close = element('button', { type: 'button', onclick: () => dialog.close() }, 'Закрыть');
  dialog.append(element('article', {},
    element('header', {}, element('strong', {}, `Импорт: ${name}`)),
    element('p', {}, `Добавлено ${report.added} из ${report.rows.length}. Сохраните список кнопкой «Сохранить».`),
    element('div', { className: 'table-scroll' },
      element('table', {},
        element('thead', {}, element('tr', {}, ...['Строка', 'Итог', 'ФИО', 'Логин', 'Пароль', 'Причина']
          .map((caption) => element('th', { scope: 'col' }, caption)))),
        body)),
    element('footer', {}, close)));
  dialog.addEventListener('close', () => dialog.remove());
  document.body.append(dialog);
  dialog.showModal();
  close.focus();
}

// --- drawing ----------------------------------------------------------------

function sameRows(next) {
  return next.length === rows.length && JSON.stringify(next) === JSON.stringify(rows);
}

function draw(page) {
  drawForm(page);
  setUnsaved('users', page.unsaved);
  markSaveButton(form.save, page.unsaved);
  // A window past the end (the last rows deleted, a narrower filter) starts
  // again at the first page.
  if (page.from > 0 && page.rows.length === 0) {
    view.from = 0;
    enqueue(reload);
  }
  if (!sameRows(page.rows)) {
    const focused = document.activeElement && list.body.contains(document.activeElement);
    rows = page.rows;
    drawRows(page);
    if (focused) markSelected(true);
  } else {
    drawCounts(page);
  }
}

async function reload() {
  draw(await get(`/api/users?${viewQuery()}`));
}

// `done`, when given, is said in a toast once the action went through
// without a message of its own.
function run(path, body = {}, options = {}, done = null) {
  return enqueue(async () => {
    const viewed = `${path}?${viewQuery()}`;
    const page = done ? (await performNoting(done, viewed, body, options)).page : await action(viewed, body, options);
    if (page) draw(page);
    else await reload();
  });
}

export function mount(section) {
  section.replaceChildren(element('div', { className: 'users-page' }, mountForm(), mountList()));
}

export function show() {
  return enqueue(reload);
}
