import { html, cx, useState, useEffect } from '../core/lib.js';
import { styleSheet } from '../core/style.js';
import { host, useWindowState } from '../core/host.js';
import { t } from '../core/i18n.js';

styleSheet(new URL('./caption-buttons.css', import.meta.url));

export function useWindowActive() {
  const [active, setActive] = useState(() => document.hasFocus());
  useEffect(() => {
    const onFocus = () => setActive(true);
    const onBlur = () => setActive(false);
    window.addEventListener('focus', onFocus);
    window.addEventListener('blur', onBlur);
    return () => {
      window.removeEventListener('focus', onFocus);
      window.removeEventListener('blur', onBlur);
    };
  }, []);
  return active;
}

// The system caption glyph fonts do not exist here, so the glyphs are drawn at the same 10 px.
const GLYPHS = {
  minimize: html`<path d="M0 5.5h10" />`,
  maximize: html`<rect x="0.5" y="0.5" width="9" height="9" rx="0.5" />`,
  restore: html`<rect x="0.5" y="2.5" width="7" height="7" rx="0.5" /><path d="M2.5 2.5V1a.5.5 0 0 1 .5-.5h6a.5.5 0 0 1 .5.5v6a.5.5 0 0 1-.5.5H8" />`,
  close: html`<path d="M0.5 0.5l9 9M9.5 0.5l-9 9" />`,
};

function CaptionButton({ kind, label, onClick }) {
  return html`<button type="button" class=${cx('bw-caption-button', `bw-caption-${kind}`)} aria-label=${label}
    title=${label} data-caption=${kind} onClick=${onClick}>
    <svg width="10" height="10" viewBox="0 0 10 10" fill="none" stroke="currentColor" stroke-width="1"
      aria-hidden="true">${GLYPHS[kind]}</svg>
  </button>`;
}

export function CaptionButtons({ maximize = true, onClose = host.close, class: className }) {
  const { maximized } = useWindowState();
  const active = useWindowActive();
  return html`<div class=${cx('bw-caption-buttons', !active && 'bw-inactive', className)} data-no-drag>
    <${CaptionButton} kind="minimize" label=${t('Minimize Window')} onClick=${() => host.minimize()} />
    ${maximize && html`<${CaptionButton} kind=${maximized ? 'restore' : 'maximize'}
      label=${maximized ? t('Restore Down') : t('Maximize')} onClick=${() => host.toggleMaximize()} />`}
    <${CaptionButton} kind="close" label=${t('Close')} onClick=${() => onClose()} />
  </div>`;
}
