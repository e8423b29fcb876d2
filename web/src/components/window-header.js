import { html, cx } from '../core/lib.js';
import { styleSheet } from '../core/style.js';
import { host } from '../core/host.js';
import { Icon } from '../core/icons.js';
import { CaptionButtons } from './caption-buttons.js';
import { startDragOnPress } from './title-bar.js';
import { FitText } from './fit-text.js';

styleSheet(new URL('./window-header.css', import.meta.url));

// The stage's 2 px hairline, shown in its steady state (standalone windows have no opening).
export function ProsceniumHairline({ state = 'running', class: className }) {
  return html`<div class=${cx('bw-hairline', `bw-hairline-${state}`, className)} aria-hidden="true">
    <span class="bw-hairline-base"></span><span class="bw-hairline-band"></span>
  </div>`;
}

export function WindowHeader({ symbol, title, resizable = false, iconTint, iconBackground, hairline = 'running', children }) {
  const onDblClick = (e) => {
    if (resizable && !e.target.closest('button, .no-drag, [data-no-drag]')) host.toggleMaximize();
  };
  const iconStyle = { ...(iconTint ? { color: iconTint } : {}), ...(iconBackground ? { background: iconBackground } : {}) };
  return html`<header class="bw-window-header">
    <${ProsceniumHairline} state=${hairline} />
    <div class="bw-window-header-row" onPointerDown=${startDragOnPress} onDblClick=${onDblClick}>
      ${symbol && html`<span class="bw-window-header-icon" style=${iconStyle}>
        <${Icon} name=${symbol} size=${12.6} weight="semibold" /></span>`}
      <${FitText} class="bw-window-header-title">${title}</${FitText}>
      <span class="bw-window-header-filler"></span>
      ${children && html`<div class="bw-window-header-trailing no-drag">${children}</div>`}
      <${CaptionButtons} maximize=${resizable} />
    </div>
    <div class="bw-window-header-line"></div>
  </header>`;
}
