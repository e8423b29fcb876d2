import { html, cx, useRef, useState, useLayoutEffect } from '../core/lib.js';
import { styleSheet } from '../core/style.js';
import { Icon } from '../core/icons.js';

styleSheet(new URL('./scroll-row.css', import.meta.url));

// Room kept at an edge for its arrow (scroll-row.css, which keeps each item within the room
// between the two).
const ARROW_ROOM = 26;

// How far the row is scrolled from its start, and how much more lies past its end, in pixels;
// right to left the engines count scrollLeft from zero down.
function extent(el) {
  const from = Math.abs(el.scrollLeft);
  return { before: from, after: el.scrollWidth - el.clientWidth - from };
}

// A row of items that scrolls sideways when they are wider than its room: its edges fade and an
// arrow button stands on each side that holds more, so no item is hidden without a sign. The
// items stay in the tab order, and one that takes the focus scrolls clear of the arrows; a mouse
// wheel scrolls the row too.
export function ScrollRow({ class: className, children, ...rest }) {
  const row = useRef(null);
  const [more, setMore] = useState({ start: false, end: false });
  useLayoutEffect(() => {
    const el = row.current;
    if (!el) return undefined;
    const measure = () => {
      const { before, after } = extent(el);
      const next = { start: before > 1, end: after > 1 };
      setMore((m) => (m.start === next.start && m.end === next.end ? m : next));
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    for (const child of el.children) observer.observe(child);
    el.addEventListener('scroll', measure, { passive: true });
    return () => {
      observer.disconnect();
      el.removeEventListener('scroll', measure);
    };
  });
  // Most of a row's width at a time, so that the item cut at the edge comes fully into view.
  const page = (toward) => {
    const el = row.current;
    const rtl = getComputedStyle(el).direction === 'rtl';
    el.scrollBy({ left: toward * (rtl ? -1 : 1) * Math.max(40, el.clientWidth * 0.75), behavior: 'smooth' });
  };
  const onWheel = (e) => {
    const el = row.current;
    if (!el || Math.abs(e.deltaY) <= Math.abs(e.deltaX) || el.scrollWidth <= el.clientWidth) return;
    el.scrollLeft += e.deltaY;
    e.preventDefault();
  };
  // An item given the focus comes wholly into view, clear of the arrows over the edges; engines
  // differ in how much of it their own scrolling to the focus reveals.
  const onFocusIn = (e) => {
    const el = row.current;
    if (!el || e.target === el) return;
    const r = el.getBoundingClientRect();
    const b = e.target.getBoundingClientRect();
    const room = { left: r.left + ARROW_ROOM, right: r.right - ARROW_ROOM };
    const delta = b.left < room.left ? b.left - room.left : b.right > room.right ? Math.min(b.right - room.right, b.left - room.left) : 0;
    if (delta) el.scrollBy({ left: delta, behavior: 'instant' });
  };
  // The arrows repeat what the wheel and the focus do: a pointer's help, out of the tab order.
  const arrow = (side) => html`<button type="button" tabindex="-1" aria-hidden="true" data-scroll=${side}
    class=${cx('bw-scroll-arrow', `bw-scroll-arrow-${side}`)}
    onClick=${() => page(side === 'start' ? -1 : 1)}>
    <${Icon} name=${side === 'start' ? 'chevron.backward' : 'chevron.forward'} size=${10} weight="bold" /></button>`;
  return html`<div class=${cx('bw-scroll-row', more.start && 'bw-scroll-more-start', more.end && 'bw-scroll-more-end', className)}
    data-more=${[more.start && 'start', more.end && 'end'].filter(Boolean).join(' ')}>
    <div ref=${row} class="bw-scroll-items" onWheel=${onWheel} onFocusIn=${onFocusIn} ...${rest}>${children}</div>
    ${more.start && arrow('start')}
    ${more.end && arrow('end')}
  </div>`;
}
