import { html, cx } from '../core/lib.js';
import { styleSheet } from '../core/style.js';

styleSheet(new URL('./switch.css', import.meta.url));

// Visual only: the row around it handles the click and the accessible state.
export function Switch({ on, small = false, tint, onTint }) {
  const style = { ...(tint ? { '--bw-switch-tint': tint } : {}), ...(onTint ? { '--bw-switch-on-tint': onTint } : {}) };
  return html`<span class=${cx('bw-switch', small && 'bw-switch-small', on && 'bw-switch-on')} style=${style}
    aria-hidden="true"><span class="bw-switch-knob"></span></span>`;
}
