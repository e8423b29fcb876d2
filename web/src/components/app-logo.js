import { html, cx, useId } from '../core/lib.js';
import { styleSheet } from '../core/style.js';
import { Icon } from '../core/icons.js';

styleSheet(new URL('./app-logo.css', import.meta.url));

// (angle in degrees, length as a fraction of 100, width factor)
const RAYS = [[-4, 0.33, 3.6], [178, 0.24, 3.2], [-38, 0.12, 2.4], [-72, 0.16, 2.6], [-118, 0.09, 2.2],
  [-150, 0.13, 2.4], [32, 0.10, 2.3], [64, 0.15, 2.6], [112, 0.08, 2.1], [146, 0.12, 2.4]];
const FOLDS = ['#7A0B1B', '#D8323F', '#8E1020', '#E23D48', '#9A1324', '#D23140', '#7E0D1C'];

function rayPath(length, widthFactor) {
  const L = length * 100;
  const w = (widthFactor * 100) / 360;
  const bend = 0.4 * L;
  return `M0 ${-w}Q${bend} ${-w * 0.3} ${L} 0Q${bend} ${w * 0.3} 0 ${w}Z`;
}

// One drape from the top-left corner; the right one is its mirror image.
const DRAPE = 'M0 0H43Q17 28 16 60Q16.5 84 27 100H0Z';
const VALANCE_EDGE = 'M0 13Q12.5 29 25 13Q37.5 29 50 13Q62.5 29 75 13Q87.5 29 100 13';

export function AppLogo({ size = 32, paused = false, class: className }) {
  const id = useId().replace(/[^a-zA-Z0-9_-]/g, '');
  const u = (name) => `${id}-${name}`;
  const ref = (name) => `url(#${u(name)})`;
  const badge = Math.max(11, 0.38 * size);
  const drape = (mirror) => html`<g transform=${mirror ? 'matrix(-1 0 0 1 100 0)' : undefined}>
    <path d=${DRAPE} fill=${ref('folds')} />
    <path d=${DRAPE} fill=${ref('shade')} />
    <rect x=${16.5 - 6.8} y=${60 - 2.2} width="13.6" height="4.4" rx="2.2" fill=${ref('tie')}
      transform=${`rotate(${(0.45 * 180) / Math.PI} 16.5 60)`} />
  </g>`;
  return html`<span class=${cx('bw-app-logo', paused && 'bw-app-logo-paused', className)}
    style=${{ width: `${size}px`, height: `${size}px` }}>
    <svg class="bw-app-logo-art" width=${size} height=${size} viewBox="0 0 100 100" aria-hidden="true">
      <defs>
        <clipPath id=${u('clip')}><rect width="100" height="100" rx="22.5" /></clipPath>
        <linearGradient id=${u('wall')} x1="0" y1="0" x2="0" y2="1">
          <stop offset="0" stop-color="#2B1F33" /><stop offset="1" stop-color="#0F0B14" /></linearGradient>
        <linearGradient id=${u('floor')} x1="0" y1="0" x2="0" y2="1">
          <stop offset="0" stop-color="#3B2417" /><stop offset="1" stop-color="#1C110B" /></linearGradient>
        <linearGradient id=${u('cone')} x1="0" y1="0" x2="0" y2="1">
          <stop offset="0" stop-color="#fff" stop-opacity="0.24" /><stop offset="1" stop-color="#fff" stop-opacity="0.05" /></linearGradient>
        <filter id=${u('blur')} x="-20%" y="-20%" width="140%" height="140%"><feGaussianBlur stdDeviation="2" /></filter>
        <radialGradient id=${u('glow')} cx="0.5" cy="0.5" r="0.5">
          <stop offset="0" stop-color="#BBE6FF" stop-opacity="0.58" />
          <stop offset="0.36" stop-color="#BBE6FF" stop-opacity="0.14" />
          <stop offset="1" stop-color="#BBE6FF" stop-opacity="0" /></radialGradient>
        <linearGradient id=${u('ray')} x1="0" y1="0" x2="1" y2="0">
          <stop offset="0" stop-color="#fff" />
          <stop offset="0.22" stop-color="#BBE6FF" stop-opacity="0.95" />
          <stop offset="0.62" stop-color="#BBE6FF" stop-opacity="0.52" />
          <stop offset="0.84" stop-color="#CCB3FF" stop-opacity="0.32" />
          <stop offset="1" stop-color="#FF80B3" stop-opacity="0" /></linearGradient>
        <filter id=${u('rayglow')} x="-50%" y="-50%" width="200%" height="200%">
          <feDropShadow dx="0" dy="0" stdDeviation="0.6" flood-color="#BBE6FF" flood-opacity="0.9" /></filter>
        <linearGradient id=${u('folds')} x1="0" y1="0" x2="43" y2="0" gradientUnits="userSpaceOnUse">
          ${FOLDS.map((c, i) => html`<stop offset=${i / (FOLDS.length - 1)} stop-color=${c} />`)}</linearGradient>
        <linearGradient id=${u('shade')} x1="0" y1="0" x2="0" y2="1">
          <stop offset="0" stop-color="#000" stop-opacity="0.3" /><stop offset="0.35" stop-color="#000" stop-opacity="0" />
          <stop offset="0.6" stop-color="#000" stop-opacity="0" /><stop offset="1" stop-color="#000" stop-opacity="0.4" /></linearGradient>
        <linearGradient id=${u('tie')} x1="0" y1="0" x2="0" y2="1">
          <stop offset="0" stop-color="#F3CB6A" /><stop offset="1" stop-color="#B07A22" /></linearGradient>
        <linearGradient id=${u('valance')} x1="0" y1="0" x2="0" y2="1">
          <stop offset="0" stop-color="#8A0F1F" /><stop offset="1" stop-color="#C21F34" /></linearGradient>
      </defs>
      <g clip-path=${ref('clip')}>
        <rect width="100" height="100" fill=${ref('wall')} />
        <rect y="78" width="100" height="22" fill=${ref('floor')} />
        <rect y="78" width="100" height="0.5" fill="#fff" fill-opacity="0.1" />
        <g filter=${ref('blur')}>
          <path d="M45 15H55L77 86H23Z" fill=${ref('cone')} />
          <ellipse cx="50" cy="85" rx="26" ry="5" fill="#fff" fill-opacity="0.16" />
        </g>
        <circle cx="50" cy="50" r="24" fill=${ref('glow')} />
        <g filter=${ref('rayglow')}>
          ${RAYS.map(([angle, length, width]) => html`<path d=${rayPath(length, width)} fill=${ref('ray')}
            transform=${`translate(50 50) rotate(${angle})`} />`)}
        </g>
        <circle cx="50" cy="50" r="2.4" fill="#fff" />
        ${drape(false)}${drape(true)}
        <path d=${`${VALANCE_EDGE}V0H0Z`} fill=${ref('valance')} />
        <path d=${VALANCE_EDGE} fill="none" stroke="#E7B24E" stroke-width="1.5" />
        <rect x="0.75" y="0.75" width="98.5" height="98.5" rx="21.75" fill="none" stroke="#fff" stroke-opacity="0.18"
          stroke-width="1.5" />
      </g>
    </svg>
    ${paused && html`<span class="bw-app-logo-badge" style=${{ width: `${badge}px`, height: `${badge}px` }}>
      <${Icon} name="pause.circle.fill" size=${badge} weight="semibold" /></span>`}
  </span>`;
}
