// Message boxes and Yes/No questions as modal dialogs; each resolves when
// the operator closes it. Esc closes a message box as its OK does, and a
// question as its "Нет" does.
import { element } from './dom.js';

let boxes = 0;  // a stale-list box may stay open under the next one

function box(title, text, buttons, { danger = false } = {}) {
  return new Promise((resolve) => {
    const id = `box-${++boxes}`;
    const dialog = element('dialog', { className: 'box', 'aria-labelledby': `${id}-title`,
                                       'aria-describedby': `${id}-text` });
    const finish = (value) => {
      dialog.close();
      dialog.remove();
      resolve(value);
    };
    const choices = buttons.map(([caption, value, primary]) => element('button', {
      type: 'button',
      className: primary ? (danger ? 'danger' : undefined) : 'secondary',
      onclick: () => finish(value),
    }, caption));
    const onEscape = buttons[buttons.length - 1][1];
    dialog.addEventListener('cancel', (event) => {
      event.preventDefault();
      finish(onEscape);
    });
    dialog.append(element('article', {},
      element('header', { id: `${id}-title` }, title),
      element('p', { className: 'box-text', id: `${id}-text` }, text),
      element('footer', {}, ...choices)));
    document.body.append(dialog);
    dialog.showModal();
    choices[0].focus();
  });
}

export function showMessage(text, title = 'Сообщение') {
  return box(title, text, [['OK', true, true]]);
}

// Resolves to true for Yes. `danger` marks Yes as a destructive choice.
export function ask(text, title = 'Внимание!', { danger = false } = {}) {
  return box(title, text, [['Да', true, true], ['Нет', false, false]], { danger });
}

// A short note that something worked, for operations that show no message
// of their own; it goes by itself and never takes the focus.
let toasts = null;
const TOAST_MS = 3500;

export function toast(text) {
  if (!toasts) {
    toasts = element('div', { className: 'toasts', role: 'status', 'aria-live': 'polite' });
    document.body.append(toasts);
  }
  const note = element('div', { className: 'toast' }, text);
  toasts.append(note);
  setTimeout(() => note.remove(), TOAST_MS);
}
