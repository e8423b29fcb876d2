// Generic icons from the generated table, drawn as 24-unit SVGs in the current text colour.
import { html, cx, h } from './lib.js';
import { ICONS } from './icon-data.js';

export const STROKE = { ultralight: 1.2, light: 1.5, regular: 1.8, medium: 2.0, semibold: 2.25, bold: 2.5, heavy: 2.75 };

const ALIASES = {
  'chevron.forward': 'chevron.right',
  'chevron.backward': 'chevron.left',
  'arrow.up.forward': 'arrow.up.right',
};

// Names that point along the reading direction, mirrored in right-to-left layouts.
const MIRRORED = new Set([
  'chevron.forward', 'chevron.backward', 'arrow.up.forward', 'arrow.uturn.backward', 'chart.bar.xaxis',
  'checklist', 'ellipsis.bubble', 'figure.walk.motion', 'shuffle', 'speaker.slash', 'speaker.slash.fill',
  'speaker.wave.2', 'speaker.wave.2.fill', 'square.stack.3d.forward.dottedline', 'text.bubble.fill',
  'tortoise.fill',
]);

export function iconEntry(name) {
  const resolved = ALIASES[name] ?? name;
  return ICONS[resolved] ?? (resolved.endsWith('.fill') ? ICONS[resolved.slice(0, -5)] : undefined);
}

// A name without an entry is a mistake in the page: it draws nothing, and says so once, where the
// front-end tests (which fail on console errors) and a developer will see it.
const reported = new Set();

export function Icon({ name, size = 12, weight = 'regular', class: className, style, label }) {
  const entry = iconEntry(name);
  if (!entry) {
    if (!reported.has(name)) {
      reported.add(name);
      console.error(`icon "${name}" has no entry`);
    }
    return null;
  }
  const fill = new Set(entry.fill);
  const knockout = new Set(entry.knockout);
  const node = ([tag, attrs], i, extra) => h(tag, { ...attrs, key: i, ...extra });
  const plain = [];
  const knocked = [];
  entry.nodes.forEach((n, i) => {
    if (knockout.has(i)) knocked.push(node(n, i, { stroke: 'var(--bw-icon-knockout, var(--bw-card))' }));
    else plain.push(node(n, i, fill.has(i) ? { fill: 'currentColor' } : undefined));
  });
  const a11y = label ? { role: 'img', 'aria-label': label } : { 'aria-hidden': 'true' };
  return html`<svg
    class=${cx('bw-icon', MIRRORED.has(name) && 'bw-icon-mirror', className)}
    width=${size} height=${size} viewBox="0 0 24 24" fill="none" stroke="currentColor"
    stroke-width=${STROKE[weight] ?? STROKE.regular} stroke-linecap="round" stroke-linejoin="round"
    style=${style} ...${a11y}>${plain}${knocked}</svg>`;
}
