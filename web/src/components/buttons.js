import { html, cx } from '../core/lib.js';
import { styleSheet } from '../core/style.js';

styleSheet(new URL('./buttons.css', import.meta.url));

export function Button({ variant = 'secondary', size = 'regular', expands = false, class: className, children, ...rest }) {
  return html`<button type="button" ...${rest}
    class=${cx('bw-button', `bw-button-${variant}`, `bw-button-${size}`, expands && 'bw-button-expands', className)}
  >${children}</button>`;
}

export function Pill({ class: className, children, ...rest }) {
  return html`<button type="button" ...${rest} class=${cx('bw-pill', className)}>${children}</button>`;
}
