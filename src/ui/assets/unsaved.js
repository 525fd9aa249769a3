// Which pages hold changes that their "Сохранить" has not written yet, as
// the server last said: each page reports its own after every reply, the
// server page's poll reports all of them.
const pages = new Set();
const watchers = [];

const unsavedCaptions = { users: 'Пользователи', bells: 'Редактор звонков' };

function changed() {
  for (const watch of watchers) watch(new Set(pages));
}

export function setUnsaved(name, on) {
  if (pages.has(name) === Boolean(on)) return;
  if (on) pages.add(name);
  else pages.delete(name);
  changed();
}

export function setAllUnsaved(names) {
  const next = new Set(names);
  if (next.size === pages.size && [...next].every((name) => pages.has(name))) return;
  pages.clear();
  for (const name of next) pages.add(name);
  changed();
}

export function unsavedPages() {
  return [...pages];
}

export function whenUnsavedChanges(watch) {
  watchers.push(watch);
}

// "Пользователи, Редактор звонков" for a warning.
export function unsavedList() {
  return unsavedPages().map((name) => `«${unsavedCaptions[name] || name}»`).join(', ');
}

// Marks a page's "Сохранить" while the page holds unsaved changes; the
// caption itself stays as it is.
export function markSaveButton(button, on) {
  button.classList.toggle('unsaved', Boolean(on));
  button.title = on ? 'Есть несохранённые изменения' : '';
  if (on) button.setAttribute('aria-description', 'есть несохранённые изменения');
  else button.removeAttribute('aria-description');
}
