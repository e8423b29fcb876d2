// Keyboard handling of the tray panel and the dashboard: shortcuts, Escape, and the arrow keys
// moving the focus ring over the visible controls (elements marked data-item).
import { useEffect } from '../core/lib.js';
import { send } from '../core/bridge.js';
import { host } from '../core/host.js';
import { isRTL } from '../core/i18n.js';
import { reduceMotion } from '../core/theme.js';
import { nav, switchTab } from './nav.js';
import { navRows, nextItem, findPosition } from './nav-rows.js';

const ARROWS = new Set(['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight']);
const HIDDEN = '[data-tab-inactive], [inert], [data-reveal="closed"], [aria-hidden="true"]';

export const domAdapter = {
  rect: (el) => el.getBoundingClientRect(),
  parent: (el) => el.parentElement,
  isColumn: (el) => el.hasAttribute('data-nav-column'),
  isScroll: (el) => /(auto|scroll)/.test(getComputedStyle(el).overflowY),
  scrollTop: (el) => el.scrollTop,
};

export function visibleControls(root = document) {
  return [...root.querySelectorAll('[data-item]')].filter((el) => {
    if (el.disabled || el.getAttribute('aria-disabled') === 'true') return false;
    if (el.closest(HIDDEN)) return false;
    const r = el.getBoundingClientRect();
    if (r.width <= 0 || r.height <= 0) return false;
    return el.checkVisibility ? el.checkVisibility({ visibilityProperty: true, opacityProperty: false }) : true;
  });
}

export const focusedElement = () => {
  const item = nav.get().focus;
  return item === null ? null : document.querySelector(`[data-item="${CSS.escape(item)}"]`);
};

const isTextField = (el) => el instanceof Element && Boolean(el.closest('input, textarea, select, [contenteditable="true"]'));
const sliderOf = (el) => (el.matches('[role="slider"]') ? el : el.querySelector('[role="slider"]'));

export function moveFocus(key) {
  const rtl = isRTL();
  const rows = navRows(visibleControls(), domAdapter, rtl);
  const current = focusedElement();
  const next = nextItem(rows, current ? findPosition(rows, current) : null, key, rtl);
  if (!next) return false;
  const el = rows[next.row].items[next.col];
  nav.set({ focus: el.dataset.item });
  el.scrollIntoView({ block: 'nearest', inline: 'nearest', behavior: reduceMotion() ? 'auto' : 'smooth' });
  return true;
}

export function usePanelKeyboard(presentation) {
  useEffect(() => {
    const popover = presentation === 'popover';
    const onKey = (e) => {
      const ctrl = e.ctrlKey && !e.altKey && !e.metaKey;
      if (ctrl && !e.shiftKey) {
        const key = e.key.toLowerCase();
        const action = {
          t: () => send('play_test'),
          1: () => switchTab('effects'),
          2: () => switchTab('general'),
          q: () => host.quit(),
          w: popover ? null : () => host.close(),
        }[key];
        if (action) {
          e.preventDefault();
          action();
          return;
        }
      }
      if (e.key === 'Escape') {
        if (e.defaultPrevented) return;
        e.preventDefault();
        if (popover) host.close();
        else nav.set({ focus: null, randomQuickMenuOpen: false });
        return;
      }
      if (e.ctrlKey || e.altKey || e.metaKey || e.shiftKey || e.defaultPrevented || isTextField(e.target)) return;
      const current = focusedElement();
      if (e.key === 'Enter' || e.key === ' ') {
        if (!current || sliderOf(current)) return;
        e.preventDefault();
        current.click();
        return;
      }
      if (!ARROWS.has(e.key)) return;
      e.preventDefault();
      const slider = current && (e.key === 'ArrowLeft' || e.key === 'ArrowRight') ? sliderOf(current) : null;
      if (slider) {
        // Handed to the slider once; the copy does not bubble back here.
        slider.dispatchEvent(new KeyboardEvent('keydown', { key: e.key, bubbles: false, cancelable: true }));
        return;
      }
      moveFocus(e.key);
    };
    const onPress = () => {
      if (nav.get().focus !== null) nav.set({ focus: null });
    };
    // Right clicks do nothing except where a control offers its own menu; text fields keep theirs.
    const onContextMenu = (e) => {
      if (!isTextField(e.target)) e.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    window.addEventListener('pointerdown', onPress, true);
    window.addEventListener('contextmenu', onContextMenu);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('pointerdown', onPress, true);
      window.removeEventListener('contextmenu', onContextMenu);
    };
  }, [presentation]);
}
