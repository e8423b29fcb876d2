// Hand-drawn 24 x 24 icons for effect variants, keyed by variant key ("portal.vortex",
// "scan.dot-blocks"). A variant without its own drawing falls back to its effect's drawing, then
// to a generic icon.
import { html, cx } from './lib.js';
import { Icon } from './icons.js';

const c = (cx_, cy, r) => ['circle', { cx: cx_, cy, r }];
const p = (d) => ['path', { d }];
const r = (x, y, width, height, rx = 0) => ['rect', { x, y, width, height, rx }];

export const VARIANT_ICONS = Object.freeze({
  'tv': [r(3, 6, 18, 13, 2.5), p('M8 2.5 12 6l4-3.5'), p('M7 12.5h10')],
  'mower': [p('M4 15h13l2-6h2'), c(7.5, 17.5, 2), c(16, 17.5, 2), p('M6 15V11h7v4')],
  'portal': [c(12, 12, 8.5), c(12, 12, 4.5), c(12, 12, 1)],
  'portal.vortex': [p('M12 3.5a8.5 8.5 0 1 1-8.2 10.7'), p('M12 7.5a4.5 4.5 0 1 1-4.3 5.7'), c(12, 12, 1)],
  'portal.astral': [c(12, 12, 8.5), p('M12 6.5v11M6.5 12h11'), c(12, 12, 2.2)],
  'portal.celestial': [c(12, 12, 8.5), p('M12 7l1.5 3.5L17 12l-3.5 1.5L12 17l-1.5-3.5L7 12l3.5-1.5z')],
  'confetti': [p('M4 20l4.5-11 6.5 6.5z'), p('M13 4.5l.8 1.6M18 7l1.8-.6M16.5 3.5l-.9 1.8M19.5 11.5l-1.6-.5')],
  'scan': [p('M4 8V5.5A1.5 1.5 0 0 1 5.5 4H8M16 4h2.5A1.5 1.5 0 0 1 20 5.5V8M20 16v2.5a1.5 1.5 0 0 1-1.5 1.5H16M8 20H5.5A1.5 1.5 0 0 1 4 18.5V16'), p('M4 12h16')],
  'scan.dot-blocks': [r(5, 5, 4, 4, 1), r(10, 5, 4, 4, 1), r(15, 5, 4, 4, 1), r(5, 10, 4, 4, 1), r(15, 10, 4, 4, 1), r(10, 15, 4, 4, 1)],
  'ascii': [r(3, 4.5, 18, 15, 2.5), p('M7 10l2.5 2L7 14M11.5 15h5')],
  'prism': [p('M12 3.5 20.5 19h-17z'), p('M12 3.5v15.5')],
  'sticker': [p('M5 4h10l4 4v12H5z'), p('M15 4v4h4')],
  'flux': [p('M12 3v4M12 17v4M3 12h4M17 12h4M5.6 5.6l2.8 2.8M15.6 15.6l2.8 2.8M5.6 18.4l2.8-2.8M15.6 8.4l2.8-2.8')],
  'shield': [p('M12 3.5 19 6v5.5c0 4.4-3 7.6-7 9-4-1.4-7-4.6-7-9V6z')],
  'dust': [p('M4 9h10a2.5 2.5 0 1 0-2.5-2.5M4 14h14a2.5 2.5 0 1 1-2.5 2.5M4 11.5h6')],
  'chroma': [c(9, 10, 4.5), c(15, 10, 4.5), c(12, 15, 4.5)],
  'abyss': [c(12, 12, 8.5), p('M12 16.5c-2 0-3.5-1.6-3.5-3.6 0-2.4 2.2-3.4 3.5-6.4 1.3 3 3.5 4 3.5 6.4 0 2-1.5 3.6-3.5 3.6z')],
  'spectrum': [p('M3.5 17a8.5 8.5 0 0 1 17 0'), p('M7 17a5 5 0 0 1 10 0'), p('M10.5 17a1.5 1.5 0 0 1 3 0')],
  'collage': [r(4, 4, 9, 9, 1.5), r(11, 11, 9, 9, 1.5)],
  'bloom': [c(12, 12, 2.5), p('M12 9.5c-2-3.5 0-6 0-6s2 2.5 0 6M14.5 12c3.5-2 6 0 6 0s-2.5 2-6 0M12 14.5c2 3.5 0 6 0 6s-2-2.5 0-6M9.5 12c-3.5 2-6 0-6 0s2.5-2 6 0')],
});

const kebab = (s) => s.replace(/[A-Z]/g, (m) => `-${m.toLowerCase()}`);

export function variantIconKey(effect, style) {
  return !style || style === 'default' ? effect : `${effect}.${kebab(style)}`;
}

export function VariantIcon({ effect, style, fallback, size = 17, class: className, inlineStyle, label }) {
  const nodes = VARIANT_ICONS[variantIconKey(effect, style)] ?? VARIANT_ICONS[effect];
  if (!nodes) {
    return fallback
      ? html`<${Icon} name=${fallback} size=${Math.max(9, size * 0.84)} weight="semibold" class=${className}
          style=${inlineStyle} label=${label} />`
      : null;
  }
  const a11y = label ? { role: 'img', 'aria-label': label } : { 'aria-hidden': 'true' };
  return html`<svg class=${cx('bw-icon', className)} width=${size} height=${size} viewBox="0 0 24 24"
    fill="none" stroke="currentColor" stroke-width="1.75" stroke-linecap="round" stroke-linejoin="round"
    style=${inlineStyle} ...${a11y}>${nodes.map(([tag, attrs], i) => html`<${tag} key=${i} ...${attrs} />`)}</svg>`;
}
