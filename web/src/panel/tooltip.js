// Hover explanations: one bubble per page, shown 160 ms after the pointer settles on an anchor and
// switched at once while a bubble is already up. Anchors are the controls given tooltipAnchor and
// every element with a title (which core/lib turns into data-tip). A press, a key, a scroll or a
// change of the view ends the bubble, and a pointer at rest brings none back: a view that changed
// under it has moved its controls, not the hand.
import { html, useState, useLayoutEffect, useEffect, useRef } from '../core/lib.js';
import { styleSheet } from '../core/style.js';
import { nav } from './nav.js';

styleSheet(new URL('./tooltip.css', import.meta.url));

const SHOW_DELAY_MS = 160;
const anchors = new Map();
let timer = 0;
// Where the pointer was last seen, and where it rested when a bubble last ended other than by
// leaving its anchor; an anchor entered there waits for the pointer to move.
let pointer = null;
let restingAt = null;
let waiting = null;

function end() {
  clearTimeout(timer);
  const v = nav.get();
  if (v.hoveredTooltip !== null || v.activeTooltip !== null) nav.set({ hoveredTooltip: null, activeTooltip: null });
}

// Ends the bubble: its control acted, or the view changed under the pointer.
export function clearTooltip() {
  end();
  restingAt = pointer;
  waiting = null;
}

const at = (e) => (e && Number.isFinite(e.clientX) ? { x: e.clientX, y: e.clientY } : null);
const resting = (p) => restingAt && p && p.x === restingAt.x && p.y === restingAt.y;

function enter(id, content, el, point) {
  anchors.set(id, { content, el });
  if (resting(point)) {
    waiting = { id, content, el };
    return;
  }
  restingAt = null;
  waiting = null;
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
  if (waiting?.id === id) waiting = null;
  if (nav.get().hoveredTooltip === id || nav.get().activeTooltip === id) end();
}

function moved(e) {
  pointer = at(e);
  if (!restingAt || resting(pointer)) return;
  restingAt = null;
  const w = waiting;
  waiting = null;
  if (w && w.el.isConnected && w.el.contains(e.target)) enter(w.id, w.content, w.el, pointer);
}

// Pointer handlers and the accessible description for an anchor.
export function tooltipAnchor(id, content) {
  const text = [content.title, content.summary].filter(Boolean).join('. ');
  return {
    'data-tooltip': id,
    'aria-description': text || undefined,
    onPointerEnter: (e) => enter(id, content, e.currentTarget, at(e)),
    onPointerLeave: () => leave(id),
  };
}

// Titled elements are anchors of their own, each under an id of its own.
const titledIds = new WeakMap();
let titledCount = 0;
const titled = (target) => (target instanceof Element ? target.closest('[data-tip]') : null);
function titledId(el) {
  if (!titledIds.has(el)) titledIds.set(el, `tip:${++titledCount}`);
  return titledIds.get(el);
}
function overTitled(e) {
  const el = titled(e.target);
  if (!el || el.contains(e.relatedTarget)) return;
  enter(titledId(el), { get title() { return el.dataset.tip; } }, el, at(e));
}
function outTitled(e) {
  const el = titled(e.target);
  if (!el || el.contains(e.relatedTarget)) return;
  leave(titledId(el));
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

// The page's one bubble, drawn by the front-end shell over every page.
export function TooltipOverlay() {
  const active = nav.use((v) => v.activeTooltip);
  const ref = useRef(null);
  const [place, setPlace] = useState(null);
  const entry = active === null ? null : anchors.get(active);

  // A press, a key that acts, a scroll anywhere or the window losing focus ends the bubble: the
  // control it explains has acted or moved away from under it.
  useEffect(() => {
    const ends = ['pointerdown', 'keydown', 'wheel', 'scroll'];
    const ended = (e) => {
      if (e.type === 'pointerdown') pointer = at(e);
      clearTooltip();
    };
    const listeners = [
      ...ends.map((type) => [type, ended, true]),
      ['blur', ended, false],
      ['pointermove', moved, true],
      ['pointerover', overTitled, true],
      ['pointerout', outTitled, true],
    ];
    for (const [type, fn, capture] of listeners) window.addEventListener(type, fn, { capture, passive: true });
    return () => {
      for (const [type, fn, capture] of listeners) window.removeEventListener(type, fn, { capture });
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
