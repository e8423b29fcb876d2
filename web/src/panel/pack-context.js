// The pack header's context menu: one entry that folds or unfolds the pack.
import { html, useRef, useState, useLayoutEffect } from '../core/lib.js';
import { styleSheet } from '../core/style.js';
import { send } from '../core/bridge.js';
import { t } from '../core/i18n.js';
import { Icon } from '../core/icons.js';
import { useAppState, createStore } from '../core/store.js';
import { settingsOf } from './model.js';
import { useDismiss } from './primitives.js';

styleSheet(new URL('./menu.css', import.meta.url));

const MARGIN = 8;
const ASSUMED = { width: 196, height: 110 };
const menu = createStore({ open: null });

export const openPackContextMenu = (pack, x, y) => menu.set({ open: { pack, x, y } });
export const closePackContextMenu = () => menu.set({ open: null });

// The menu at the pointer, moved inside the window.
export function menuPoint(x, y, size, win) {
  return {
    left: Math.max(MARGIN, Math.min(x, win.width - size.width - MARGIN)),
    top: Math.max(MARGIN, Math.min(y, win.height - size.height - MARGIN)),
  };
}

export function PackContextMenu() {
  const open = menu.use((v) => v.open);
  const state = useAppState();
  const ref = useRef(null);
  const [size, setSize] = useState(ASSUMED);
  useLayoutEffect(() => {
    if (!open || !ref.current) return;
    const r = ref.current.getBoundingClientRect();
    if (Math.abs(r.width - size.width) > 0.5 || Math.abs(r.height - size.height) > 0.5) setSize({ width: r.width, height: r.height });
  }, [open]);
  useDismiss(Boolean(open), [ref], closePackContextMenu);
  if (!open) return null;
  const collapsed = (settingsOf(state).collapsed_packs ?? []).includes(open.pack);
  const at = menuPoint(open.x, open.y, size, { width: window.innerWidth, height: window.innerHeight });
  return html`<div ref=${ref} class="bw-context-menu" role="menu" data-menu style=${{ left: `${at.left}px`, top: `${at.top}px` }}>
    <button type="button" role="menuitem" class="bw-context-item" onClick=${() => {
      closePackContextMenu();
      send('toggle_pack_collapsed', { pack: open.pack });
    }}>
      <${Icon} name=${collapsed ? 'rectangle.expand.vertical' : 'rectangle.compress.vertical'} size=${12} weight="semibold" />
      ${t(collapsed ? 'Expand' : 'Collapse')}
    </button>
  </div>`;
}
