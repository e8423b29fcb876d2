// Hand-drawn 24 x 24 icons for effect variants, keyed by variant key ("portal.vortex",
// "scan.dot-blocks"). A variant without its own drawing falls back to its effect's drawing, then
// to a generic icon.
import { html, cx } from './lib.js';
import { Icon } from './icons.js';

const c = (cx_, cy, r) => ['circle', { cx: cx_, cy, r }];
const p = (d) => ['path', { d }];
const r = (x, y, width, height, rx = 0) => ['rect', { x, y, width, height, rx }];

export const VARIANT_ICONS = Object.freeze({
  // Effects, also the fallback of their styles.
  'tv': [r(3, 6, 18, 13, 2.5), p('M8 2.5 12 6l4-3.5'), p('M7 12.5h10')],
  'mower': [p('M4 15h13l2-6h2'), c(7.5, 17.5, 2), c(16, 17.5, 2), p('M6 15V11h7v4')],
  'portal': [c(12, 12, 8.5), c(12, 12, 4.5), c(12, 12, 1)],
  'confetti': [p('M4 20l4.5-11 6.5 6.5z'), p('M13 4.5l.8 1.6M18 7l1.8-.6M16.5 3.5l-.9 1.8M19.5 11.5l-1.6-.5')],
  'scan': [p('M4 8V5.5A1.5 1.5 0 0 1 5.5 4H8M16 4h2.5A1.5 1.5 0 0 1 20 5.5V8M20 16v2.5a1.5 1.5 0 0 1-1.5 1.5H16M8 20H5.5A1.5 1.5 0 0 1 4 18.5V16'), p('M4 12h16')],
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

  'portal.vortex': [p('M12 3.5a8.5 8.5 0 1 1-8.2 10.7'), p('M12 7.5a4.5 4.5 0 1 1-4.3 5.7'), c(12, 12, 1)],
  'portal.astral': [c(12, 12, 8.5), p('M12 6.5v11M6.5 12h11'), c(12, 12, 2.2)],
  'portal.celestial': [c(12, 12, 8.5), p('M12 7l1.5 3.5L17 12l-3.5 1.5L12 17l-1.5-3.5L7 12l3.5-1.5z')],

  'ascii.neon': [r(3, 4.5, 18, 15, 2.5), p('M8 9v6M8 9l3 6V9M14 9h3M14 12h2.5M14 15h3M14 9v6')],
  'ascii.mosaic': [r(4, 4, 7, 7, 1), r(13, 4, 7, 7, 1), r(4, 13, 7, 7, 1), p('M14.5 16.5h4M16.5 14.5v4')],
  'ascii.phosphor': [r(3, 4.5, 18, 13, 2.5), p('M9 20.5h6M12 17.5v3'), p('M7 9h6M7 12h9')],
  'ascii.ringwriter': [c(12, 12, 8.5), c(12, 12, 4), p('M12 3.5v2M20.5 12h-2M12 20.5v-2M3.5 12h2')],
  'ascii.cipher': [r(5, 10.5, 14, 9.5, 2), p('M8 10.5V8a4 4 0 0 1 8 0v2.5'), p('M9.5 15.2h.01M12 15.2h.01M14.5 15.2h.01')],

  'scan.sweep': [r(4, 4, 16, 16, 2.5), p('M4 9.5h16'), p('M7 13h10M7 16h6')],
  'scan.drift': [r(4, 4, 10, 10, 2), p('M16.5 9.5h.01M19 12h.01M17.5 15.5h.01M20 18.5h.01M14.5 18h.01')],
  'scan.pulse': [p('M3 12h4l2-5 3 10 2.5-7 1.5 2H21')],
  'scan.dot-blocks': [r(5, 5, 4, 4, 1), r(10, 5, 4, 4, 1), r(15, 5, 4, 4, 1), r(5, 10, 4, 4, 1), r(15, 10, 4, 4, 1), r(10, 15, 4, 4, 1)],

  'confetti.paper': [p('M5 5l3 1.5-1 3M14 3.5l2.5 2M19 9l1.5 3M10 11l3 1-1.5 3M4 15l2.5 1.5M15 15l2 3.5M9 19.5l2.5-1')],
  'confetti.popcorn': [p('M6 10h12l-1.5 10h-9z'), p('M9 10V20M15 10V20'), p('M7.5 10a2.5 2.5 0 0 1 2-4 2.8 2.8 0 0 1 5 0 2.5 2.5 0 0 1 2 4')],
  'confetti.petals': [p('M8 4c3 1 3 5 0 6-3-1-3-5 0-6zM17 9c2 2.5 0 6-3 5.5-.5-3 .5-5.5 3-5.5zM8 14c2.5 1.5 2 5.5-1.5 6-1.5-2.5-1-5 1.5-6z')],

  'sticker.mesh': [p('M5 4h10l4 4v12H5z'), p('M5 9h14M5 14h14M10 4v16M15 8v12')],
  'sticker.prism': [p('M5 4h10l4 4v12H5z'), p('M9 16l3-6 3 6z')],
  'sticker.vinyl': [c(12, 12, 8.5), c(12, 12, 2), p('M12 3.5a8.5 8.5 0 0 1 8.5 8.5H14')],

  'prism.pleats': [p('M4 6l4 12 4-12 4 12 4-12')],
  'prism.iris': [c(12, 12, 8.5), p('M12 3.5 15 10M20.5 12 14 14.5M12 20.5 9 14M3.5 12 10 9.5')],
  'prism.kaleido': [p('M12 3.5 19.4 7.75v8.5L12 20.5l-7.4-4.25v-8.5z'), p('M12 3.5v17M4.6 7.75l14.8 8.5M19.4 7.75 4.6 16.25')],

  'flux.spire': [p('M12 3 15 20H9z'), p('M10 14h4')],
  'flux.monolith': [r(8, 3.5, 8, 17, 1), p('M4 20.5h16')],
  'flux.aurora': [p('M3 15c3-6 6 2 9-4s6-1 9-5'), p('M3 19c3-4 6 1 9-3s6 0 9-3')],

  'shield.dome': [p('M3.5 18a8.5 8.5 0 0 1 17 0z'), p('M3 18h18')],
  'shield.hexwall': [p('M8 4.5 11 6.25v3.5L8 11.5 5 9.75v-3.5zM16 4.5l3 1.75v3.5l-3 1.75-3-1.75v-3.5zM12 12.5l3 1.75v3.5l-3 1.75-3-1.75v-3.5z')],
  'shield.sentinel': [p('M12 3.5 19 6v5.5c0 4.4-3 7.6-7 9-4-1.4-7-4.6-7-9V6z'), c(12, 11, 2.5)],

  'dust.siphon': [p('M4 5h16l-6 7v6l-4 2v-8z')],
  'dust.gust': [p('M3 8h11a3 3 0 1 0-3-3M3 12h15a3 3 0 1 1-3 3M3 16h7')],
  'dust.nebula': [c(12, 12, 3), p('M4 12c0-2 3.5-3.5 8-3.5s8 1.5 8 3.5-3.5 3.5-8 3.5S4 14 4 12z')],

  'chroma.mitosis': [c(8.5, 12, 4.5), c(15.5, 12, 4.5)],
  'chroma.orbit': [c(12, 12, 7.5), c(12, 4.5, 1.8), c(18.5, 15.8, 1.8), c(5.5, 15.8, 1.8)],
  'chroma.shock': [c(12, 12, 2), c(12, 12, 5.5), c(12, 12, 9)],

  'abyss.eye': [p('M2.5 12S6 5.5 12 5.5 21.5 12 21.5 12 18 18.5 12 18.5 2.5 12 2.5 12z'), c(12, 12, 3)],
  'abyss.comet': [c(16.5, 7.5, 3), p('M14.3 9.7 4 20M13 8 7 11M16 10.5l-3 6')],
  'abyss.nova': [c(12, 12, 3), p('M12 2.5v4M12 17.5v4M2.5 12h4M17.5 12h4M5.3 5.3l2.5 2.5M16.2 16.2l2.5 2.5M5.3 18.7l2.5-2.5M16.2 7.8l2.5-2.5')],

  'spectrum.sunrise': [p('M5 17a7 7 0 0 1 14 0'), p('M3 20h18M12 4v3M5.5 8.5l1.5 1.5M18.5 8.5 17 10')],
  'spectrum.prismatica': [p('M3 18 9 6h6l6 12'), p('M6 12h12')],
  'spectrum.ripple': [p('M3 9c2-2 4-2 6 0s4 2 6 0 4-2 6 0M3 15c2-2 4-2 6 0s4 2 6 0 4-2 6 0')],

  'collage.worm': [p('M4 16c2-5 5 3 8-2s5 3 8-2'), c(20, 12, 1)],
  'collage.databend': [p('M4 6h7M13 6h7M4 10h4M10 10h10M4 14h10M16 14h4M4 18h6M12 18h8')],
  'collage.ransom': [r(4, 5, 6, 7, 1), r(12, 4, 7, 6, 1), r(6, 14, 6, 6, 1), r(14, 12, 6, 8, 1)],

  'bloom.dandelion': [c(12, 8, 1.5), p('M12 9.5V21M12 8 7 4.5M12 8l5-3.5M12 8 6.5 9M12 8l5.5 1M12 8V3')],
  'bloom.anemone': [c(12, 12, 2), p('M12 10c-1-3 0-6 0-6M14 12c3-1 6 0 6 0M12 14c1 3 0 6 0 6M10 12c-3 1-6 0-6 0M13.5 10.5 18 6M10.5 13.5 6 18M13.5 13.5 18 18M10.5 10.5 6 6')],
  'bloom.prismfur': [p('M12 20c-4-3-6-7-6-10a6 6 0 0 1 12 0c0 3-2 7-6 10z'), p('M12 8v6M9.5 10l2.5 2 2.5-2')],
  'bloom.bouquet': [c(9, 7, 2.5), c(15, 7, 2.5), c(12, 10.5, 2.5), p('M12 13v8M9 9.5l3 11.5M15 9.5 12 21')],
  'bloom.thornvine': [p('M5 20c0-6 4-8 7-8s7-2 7-8'), p('M8.5 14.5 7 13M12 12l.5-2M15.5 9.5 17 11')],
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
