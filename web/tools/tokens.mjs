// The design tokens, one table for both generated files: gen/tokens.css (custom properties, light
// on :root and dark under [data-theme="dark"]) and gen/tokens.js (the scales for scripts).

// name: [light, dark]
export const COLORS = {
  'background': ['#F6F3EC', '#121013'],
  'card': ['#FCFBF8', '#1A171C'],
  'row-hover': ['#FFFFFF', '#242027'],
  'tile': ['#EEE9DF', '#221F25'],
  'line': ['rgb(35 26 16 / 0.08)', 'rgb(255 245 230 / 0.075)'],
  'edge': ['rgb(35 26 16 / 0.14)', 'rgb(255 245 230 / 0.13)'],
  'foreground': ['#171412', '#F4EFE6'],
  'muted': ['#635B52', '#A8A095'],
  'faint': ['#9C9388', '#736C65'],
  'accent': ['#9A6712', '#E9C98E'],
  'accent-hi': ['#B57B1B', '#F5DDA8'],
  'on-accent': ['#FFFFFF', '#14100C'],
  'accent-soft': ['#F6EBD4', '#2B2318'],
  'brindle': ['#B5354B', '#C84056'],
  'green': ['#1C8A4B', '#6FD99B'],
  'green-soft': ['#E5F4EB', '#192C22'],
  'amber': ['#A86A14', '#F2B544'],
  'amber-soft': ['#FBF0DC', '#352817'],
  'info': ['#0369A1', '#56CCF8'],
  'info-soft': ['#E6F4FC', '#162938'],
  'close-button': ['#E6534B', '#FF635B'],
  'danger': ['#D9383A', '#FF6B6B'],
  'danger-soft': ['#FCEAEB', '#351B20'],
  'danger-border': ['rgb(217 56 58 / 0.36)', 'rgb(255 107 107 / 0.42)'],
  'popover-shadow-ambient': ['rgb(23 20 18 / 0.16)', 'rgb(0 0 0 / 0.52)'],
  'popover-shadow-key': ['rgb(23 20 18 / 0.08)', 'rgb(0 0 0 / 0.28)'],

  'on-green': ['#FFFFFF', '#0E1F15'],
  'hairline-gleam': ['rgb(255 255 255 / 0.85)', 'rgb(255 240 214 / 0.9)'],
  'hairline-glow-running': ['rgb(181 53 75 / 0.35)', 'rgb(200 64 86 / 0.5)'],
  'hairline-glow-quiet': ['rgb(168 106 20 / 0.3)', 'rgb(242 181 68 / 0.42)'],
  'hairline-brindle-glow': ['rgb(181 53 75 / 0.22)', 'rgb(200 64 86 / 0.34)'],
  'micro-dot': ['rgb(35 26 16 / 0.22)', 'rgb(255 245 230 / 0.22)'],
  'ticket-rose': ['#C2456A', '#F07FA0'],
  'rose-soft': ['#FBE8EE', '#371C26'],
  'foil-glare': ['rgb(255 255 255 / 0.55)', 'rgb(255 255 255 / 0.35)'],
  'card-foil-glare': ['rgb(255 255 255 / 0.4)', 'rgb(255 255 255 / 0.22)'],
  'foil-1': ['#FF7AB6', '#FF7AB6'],
  'foil-2': ['#FFD86B', '#FFD86B'],
  'foil-3': ['#7AF5C8', '#7AF5C8'],
  'foil-4': ['#6BB8FF', '#6BB8FF'],
  'foil-5': ['#B58BFF', '#B58BFF'],
};

// Ticket faces: three gradient stops and the text colour on each face.
const FACES = {
  main: [['#2A1B2E', '#4A1F34', '#7A2A3C'], ['#1C1220', '#3A1628', '#66202F'], ['#F8EBD2', '#F5E4C4']],
  launch: [['#3B1020', '#8A1F38', '#D0455A'], ['#2A0B16', '#6E1729', '#B33A4D'], ['#FFF1E8', '#FFE9DE']],
  cyber: [['#06222B', '#0B4A5A', '#12909E'], ['#041A21', '#083B48', '#0E7684'], ['#E6FCFF', '#D8F8FC']],
  mirage: [['#1F1640', '#44307F', '#8A6BD6'], ['#170F31', '#352466', '#6F54B3'], ['#F3EEFF', '#EAE2FF']],
};
for (const [face, [light, dark, [onLight, onDark]]] of Object.entries(FACES)) {
  ['a', 'b', 'c'].forEach((stop, i) => (COLORS[`${face}-grad-${stop}`] = [light[i], dark[i]]));
  COLORS[`on-${face}-ticket`] = [onLight, onDark];
}
Object.assign(COLORS, {
  'main-ticket-gold': ['#E7B24E', '#F0C46A'],
  'main-ticket-border': ['rgb(231 178 78 / 0.55)', 'rgb(240 196 106 / 0.5)'],
  'main-ticket-chip': ['rgb(231 178 78 / 0.16)', 'rgb(240 196 106 / 0.14)'],
  'ticket-chip': ['rgb(255 255 255 / 0.14)', 'rgb(255 255 255 / 0.1)'],
  'ticket-paused-bg': ['#E9E4DA', '#2A262C'],
  'ticket-paused-fg': ['#635B52', '#A8A095'],
  'ticket-slip-bg': ['#FBF6EA', '#211D22'],
  'ticket-slip-border': ['rgb(35 26 16 / 0.16)', 'rgb(255 245 230 / 0.14)'],
  'ticket-slip-fg': ['#2B2420', '#EDE5D8'],
  'ticket-slip-accent': ['#B5354B', '#E06A7E'],
});
for (const face of ['main', 'launch', 'cyber', 'mirage', 'slip']) {
  COLORS[`ticket-pattern-${face}-ink`] = ['rgb(255 255 255 / 0.07)', 'rgb(255 255 255 / 0.06)'];
  COLORS[`ticket-pattern-${face}-hi`] = ['rgb(255 255 255 / 0.16)', 'rgb(255 255 255 / 0.12)'];
}
COLORS['ticket-pattern-slip-ink'] = ['rgb(35 26 16 / 0.06)', 'rgb(255 245 230 / 0.05)'];
COLORS['ticket-pattern-slip-hi'] = ['rgb(35 26 16 / 0.12)', 'rgb(255 245 230 / 0.1)'];

// Effect-pack card colours: one accent per pack, the rest of the family derived from it.
const PACKS = {
  included: ['#9A6712', '#E9C98E'],
  launch: ['#B5354B', '#F08A9B'],
  cyber: ['#0E7C86', '#5FE0E8'],
  mirage: ['#6B4FB8', '#BCA6FF'],
  dev: ['#4F6B2A', '#B4D98A'],
};
for (const [pack, [light, dark]] of Object.entries(PACKS)) {
  const mix = (c, base, pct) => `color-mix(in srgb, ${c} ${pct}%, ${base})`;
  COLORS[`pack-${pack}-accent`] = [light, dark];
  COLORS[`pack-${pack}-on-accent`] = ['#FFFFFF', '#14100C'];
  COLORS[`pack-${pack}-header-start`] = [mix(light, '#FFFFFF', 22), mix(dark, '#1A171C', 30)];
  COLORS[`pack-${pack}-header-end`] = [mix(light, '#FCFBF8', 6), mix(dark, '#1A171C', 10)];
  COLORS[`pack-${pack}-body`] = ['#FCFBF8', '#1A171C'];
  COLORS[`pack-${pack}-pill-bg`] = [mix(light, '#FFFFFF', 12), mix(dark, '#1A171C', 18)];
  COLORS[`pack-${pack}-border`] = [mix(light, 'transparent', 26), mix(dark, 'transparent', 28)];
  COLORS[`pack-${pack}-rail`] = [light, dark];
}

export const Typo = { micro: 10, small: 11, body: 12, title: 13, headline: 16 };
export const Radius = { xs: 4, s: 6, m: 8, l: 12 };

const SNAPPY = [0.0000, 0.0462, 0.1527, 0.2841, 0.4183, 0.5429, 0.6515, 0.7420, 0.8147, 0.8712,
  0.9138, 0.9450, 0.9673, 0.9825, 0.9926, 0.9988, 1.0025, 1.0043, 1.0050, 1.0049, 1.0045, 1.0039,
  1.0032, 1.0025, 1.0000];
const TACTILE = [0.0000, 0.0657, 0.2147, 0.3926, 0.5655, 0.7148, 0.8330, 0.9194, 0.9777, 1.0132,
  1.0315, 1.0381, 1.0372, 1.0322, 1.0256, 1.0188, 1.0127, 1.0078, 1.0040, 1.0015, 0.9999, 0.9990,
  0.9986, 0.9985, 1.0000];
const linear = (stops) => `linear(${stops.map((v) => v.toFixed(4)).join(', ')})`;

export const Motion = {
  disclosureMs: 240,
  exitMs: 160,
  stageEase: 'cubic-bezier(0.16, 1, 0.3, 1)',
  snappyMs: 307,
  snappyEase: linear(SNAPPY),
  tactileMs: 305,
  tactileEase: linear(TACTILE),
};

const HEADER = '/* Generated from web/tools/tokens.mjs at build time; do not edit. */\n';

export function tokensCss() {
  const light = Object.entries(COLORS).map(([k, [l]]) => `  --bw-${k}: ${l};`);
  const dark = Object.entries(COLORS).map(([k, [, d]]) => `  --bw-${k}: ${d};`);
  const scales = [
    ...Object.entries(Typo).map(([k, v]) => `  --bw-typo-${k}: ${v}px;`),
    ...Object.entries(Radius).map(([k, v]) => `  --bw-radius-${k}: ${v}px;`),
    `  --bw-motion-disclosure: ${Motion.disclosureMs}ms;`,
    `  --bw-motion-exit: ${Motion.exitMs}ms;`,
    `  --bw-motion-stage-ease: ${Motion.stageEase};`,
    `  --bw-motion-snappy: ${Motion.snappyMs}ms;`,
    `  --bw-motion-snappy-ease: ${Motion.snappyEase};`,
    `  --bw-motion-tactile: ${Motion.tactileMs}ms;`,
    `  --bw-motion-tactile-ease: ${Motion.tactileEase};`,
  ];
  return `${HEADER}:root {\n${[...light, ...scales].join('\n')}\n}\n\n[data-theme="dark"] {\n${dark.join('\n')}\n}\n`;
}

export function tokensJs() {
  const frozen = (name, obj) => `export const ${name} = Object.freeze(${JSON.stringify(obj, null, 2)});\n`;
  return HEADER.replace('/*', '//').replace(' */', '') + frozen('Typo', Typo) + frozen('Radius', Radius) + frozen('Motion', Motion);
}
