// The two-tab switcher of the tray panel with its sliding pill.
import { html, cx, useRef } from '../core/lib.js';
import { styleSheet } from '../core/style.js';
import { t, currentLanguage } from '../core/i18n.js';
import { Icon } from '../core/icons.js';
import { FitText } from '../components/fit-text.js';
import { useCompactFallback } from '../components/compact-fallback.js';
import { useSlidingThumb } from '../components/segmented.js';
import { nav, switchTab } from './nav.js';
import { useFocusRing } from './primitives.js';

styleSheet(new URL('./tabs.css', import.meta.url));

export const TABS = Object.freeze([
  { id: 'effects', title: 'Close Effect', icon: 'sparkles', hint: 'Ctrl+1' },
  { id: 'general', title: 'General', icon: 'slider.horizontal.3', hint: 'Ctrl+2' },
]);

function Tab({ tab, selected }) {
  const row = useRef(null);
  const title = useRef(null);
  const ring = useFocusRing(`tab.${tab.id}`, 6);
  const text = t(tab.title);
  const compact = useCompactFallback(row, title, text, { wrapOK: false });
  return html`<button type="button" ref=${row} ...${ring} role="tab" aria-selected=${selected ? 'true' : 'false'}
    class=${cx('bw-tab', selected && 'bw-tab-selected')} data-tab=${tab.id} onClick=${() => switchTab(tab.id)}>
    <${Icon} name=${tab.icon} size=${12} weight="semibold" />
    <${FitText} class="bw-tab-title" elRef=${title} wrap=${false}>${text}</${FitText}>
    ${!compact && html`<span class="bw-tab-hint">${tab.hint}</span>`}
  </button>`;
}

export function TabSwitcher() {
  const tab = nav.use((v) => v.tab);
  const track = useRef(null);
  const pill = useSlidingThumb(track, [tab, currentLanguage()], '[aria-selected="true"]');
  return html`<div class="bw-tabs" role="tablist" ref=${track}>
    ${pill && html`<span class=${cx('bw-tabs-pill', pill.animate && 'bw-tabs-pill-animate')}
      style=${{ transform: `translateX(${pill.left}px)`, width: `${pill.width}px` }}></span>`}
    ${TABS.map((tb) => html`<${Tab} key=${tb.id} tab=${tb} selected=${tb.id === tab} />`)}
  </div>`;
}
