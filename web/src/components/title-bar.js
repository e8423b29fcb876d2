import { html, cx } from '../core/lib.js';
import { styleSheet } from '../core/style.js';
import { host } from '../core/host.js';
import { CaptionButtons, useWindowActive } from './caption-buttons.js';
import { FitText } from './fit-text.js';

styleSheet(new URL('./title-bar.css', import.meta.url));

// The web view has no native drag regions, so a press on the bar itself asks the host to move
// the window; controls and anything marked "no-drag" keep their clicks.
export function startDragOnPress(e) {
  if (e.button !== 0 || e.detail > 1) return;
  if (e.target.closest('button, input, textarea, select, a, .no-drag, [data-no-drag]')) return;
  host.startDrag();
}

export function TitleBar({ title, maximize = true, children, class: className }) {
  const active = useWindowActive();
  // Only a double click on the bar itself (not on a child) toggles maximize.
  const onDblClick = (e) => {
    if (maximize && e.target === e.currentTarget) host.toggleMaximize();
  };
  return html`<div class=${cx('bw-title-bar', !active && 'bw-inactive', className)}
    onPointerDown=${startDragOnPress} onDblClick=${onDblClick}>
    ${title && html`<${FitText} class="bw-title-bar-title">${title}</${FitText}>`}
    ${children}
    <span class="bw-title-bar-filler" onDblClick=${onDblClick}></span>
    <${CaptionButtons} maximize=${maximize} />
  </div>`;
}
