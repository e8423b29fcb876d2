// Hover explanations: one bubble per page, shown 160 ms after the pointer settles on an anchor and
// switched at once while a bubble is already up.
import { html, useState, useLayoutEffect, useEffect, useRef } from '../core/lib.js';
import { styleSheet } from '../core/style.js';
import { nav } from './nav.js';

styleSheet(new URL('./tooltip.css', import.meta.url));

const SHOW_DELAY_MS = 160;
const anchors = new Map();
let timer = 0;

export function clearTooltip() {
  clearTimeout(timer);
  const v = nav.get();
  if (v.hoveredTooltip !== null || v.activeTooltip !== null) nav.set({ hoveredTooltip: null, activeTooltip: null });
}

function enter(id, content, el) {
  anchors.set(id, { content, el });
  clearTimeout(timer);
  if (nav.get().activeTooltip !== null) {
    nav.set({ hoveredTooltip: id, activeTooltip: id });
    return;
  }
  nav.set({ hoveredTooltip: id });
  timer = setTimeout(() => {
    if (nav.get().hoveredTooltip === id) nav.set({ activeTooltip: id });
  }, SHOW_DELAY_MS);
}

function leave(id) {
  if (nav.get().hoveredTooltip === id || nav.get().activeTooltip === id) clearTooltip();
}

// Pointer handlers and the accessible description for an anchor.
export function tooltipAnchor(id, content) {
  const text = [content.title, content.summary].filter(Boolean).join('. ');
  return {
    'data-tooltip': id,
    'aria-description': text || undefined,
    onPointerEnter: (e) => enter(id, content, e.currentTarget),
    onPointerLeave: () => leave(id),
  };
}

export const useTooltipHovered = (id) => nav.use((v) => v.hoveredTooltip === id);

// Below the anchor when it sits in the upper half of the card, else above; centred, 10 px inside.
// A side without room for the bubble gives way to the other, and the bubble never leaves the card.
export function tooltipPosition(anchor, bubble, card) {
  const gap = 7;
  const fitsBelow = anchor.bottom + gap + bubble.height <= card.bottom - 8;
  const fitsAbove = anchor.top - gap - bubble.height >= card.top + 8;
  let below = (anchor.top + anchor.bottom) / 2 < (card.top + card.bottom) / 2;
  if (below && !fitsBelow && fitsAbove) below = false;
  else if (!below && !fitsAbove && fitsBelow) below = true;
  const wanted = below ? anchor.bottom + gap : anchor.top - gap - bubble.height;
  const top = Math.max(card.top + 8, Math.min(wanted, card.bottom - 8 - bubble.height));
  const centre = (anchor.left + anchor.right) / 2;
  const left = Math.max(card.left + 10, Math.min(centre - bubble.width / 2, card.right - 10 - bubble.width));
  return { top, left, below };
}

export function TooltipOverlay() {
  const active = nav.use((v) => v.activeTooltip);
  const ref = useRef(null);
  const [place, setPlace] = useState(null);
  const entry = active === null ? null : anchors.get(active);

  // A press, a key that acts, a scroll anywhere or the window losing focus ends the bubble: the
  // control it explains has acted or moved away from under it.
  useEffect(() => {
    const ends = ['pointerdown', 'keydown', 'wheel', 'scroll'];
    for (const type of ends) window.addEventListener(type, clearTooltip, true);
    window.addEventListener('blur', clearTooltip);
    return () => {
      for (const type of ends) window.removeEventListener(type, clearTooltip, true);
      window.removeEventListener('blur', clearTooltip);
    };
  }, []);
  useLayoutEffect(() => {
    if (!entry || !ref.current || !entry.el.isConnected) return setPlace(null);
    const root = document.querySelector('[data-panel-root]');
    const card = root ? root.getBoundingClientRect()
      : { top: 0, left: 0, right: window.innerWidth, bottom: window.innerHeight };
    const win = { top: 0, left: 0, right: window.innerWidth, bottom: window.innerHeight };
    const clip = { top: Math.max(card.top, win.top), bottom: Math.min(card.bottom, win.bottom),
      left: Math.max(card.left, win.left), right: Math.min(card.right, win.right) };
    ref.current.style.maxWidth = `${Math.max(0, Math.min(268, clip.right - clip.left - 20))}px`;
    const b = ref.current.getBoundingClientRect();
    setPlace(tooltipPosition(entry.el.getBoundingClientRect(), { width: b.width, height: b.height }, clip));
  }, [active, entry]);

  if (!entry) return null;
  const { title, summary } = entry.content;
  const style = place ? { top: `${place.top}px`, left: `${place.left}px` } : { visibility: 'hidden' };
  return html`<div ref=${ref} class="bw-tooltip" role="tooltip" style=${style} data-tooltip-shown=${active}>
    ${title && html`<div class="bw-tooltip-title">${title}</div>`}
    ${summary && html`<div class="bw-tooltip-summary">${summary}</div>`}
  </div>`;
}
