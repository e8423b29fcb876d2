// Small building blocks of the panel pages: the focus ring, rows, cards, chips and badges.
import { html, cx, useEffect } from '../core/lib.js';
import { styleSheet } from '../core/style.js';
import { t } from '../core/i18n.js';
import { Icon } from '../core/icons.js';
import { nav } from './nav.js';

styleSheet(new URL('./primitives.css', import.meta.url));

// Marks a control for keyboard navigation; the ring shows while the focus is on `item`.
export function useFocusRing(item, radius = 8) {
  const focused = nav.use((v) => v.focus === item);
  return { 'data-item': item, 'data-focus-ring': focused ? 'on' : 'off', style: { '--bw-ring-radius': `${radius}px` } };
}

export function Row({ item, icon, iconTint, iconBackground, iconNode, title, detail, trailing, onClick, highlighted,
  class: className, tooltip, disabled, label, children, ...rest }) {
  const ring = useFocusRing(item, 8);
  const wellStyle = { ...(iconTint ? { color: iconTint } : {}), ...(iconBackground ? { background: iconBackground } : {}) };
  const Tag = onClick ? 'button' : 'div';
  const body = html`
    <span class=${cx('bw-row-well', highlighted && 'bw-row-well-on')} style=${wellStyle}>
      ${iconNode ?? (icon && html`<${Icon} name=${icon} size=${13} weight="semibold" />`)}
    </span>
    <span class="bw-row-text">
      <span class="bw-row-title">${title}</span>
      ${detail && html`<span class="bw-row-detail">${detail}</span>`}
      ${children}
    </span>
    ${trailing && html`<span class="bw-row-trailing">${trailing}</span>`}`;
  return html`<${Tag} ...${rest} ...${onClick ? ring : {}} ...${tooltip ?? {}}
    type=${onClick ? 'button' : undefined} aria-label=${label} disabled=${disabled}
    class=${cx('bw-row', onClick && 'bw-row-button', highlighted && 'bw-row-highlighted', className)}
    onClick=${onClick}>${body}</${Tag}>`;
}

export function Card({ class: className, style, children, ...rest }) {
  return html`<div ...${rest} class=${cx('bw-card', className)} style=${style}>${children}</div>`;
}

export const Divider = ({ inset = 0 }) => html`<div class="bw-divider" style=${{ marginInline: `${inset}px` }}></div>`;

export const SectionTitle = ({ children, trailing }) => html`<div class="bw-section-title-row">
  <h3 class="bw-section-title">${children}</h3>${trailing}</div>`;

export function Chip({ item, selected, onClick, children, class: className, radius = 12, ...rest }) {
  const ring = useFocusRing(item, radius);
  return html`<button type="button" ...${rest} ...${ring} aria-pressed=${selected ? 'true' : 'false'}
    class=${cx('bw-chip', selected && 'bw-chip-selected', className)}
    style=${{ ...ring.style, borderRadius: `${radius}px` }} onClick=${onClick}>${children}</button>`;
}

// Not translated: it names the build, not a word of the interface.
export const DevBadge = (props) => html`<span class="bw-dev-badge" ...${props}>DEV</span>`;

export const PackStatusLabel = ({ pack }) => (pack === 'included'
  ? html`<span class="bw-pack-status">${t('Built-in')}</span>` : null);

export function DotBackdrop({ spacing = 11, radius = 0.65, class: className }) {
  const style = {
    backgroundImage: `radial-gradient(circle, var(--bw-micro-dot) ${radius}px, transparent ${radius + 0.45}px)`,
    backgroundSize: `${spacing}px ${spacing}px`,
  };
  return html`<span class=${cx('bw-dot-backdrop', className)} style=${style} aria-hidden="true"></span>`;
}

export const StatusDot = ({ color, size = 6 }) => html`<span class="bw-status-dot"
  style=${{ background: color, width: `${size}px`, height: `${size}px` }}></span>`;

export const Chevron = ({ open, size = 9 }) => html`<${Icon} name="chevron.right" size=${size} weight="bold"
  class=${cx('bw-chevron', open && 'bw-chevron-open')} />`;

// Closes a menu on a press outside `refs`, on Escape (which then goes no further) and when the
// window loses focus.
export function useDismiss(active, refs, close) {
  useEffect(() => {
    if (!active) return undefined;
    const onPress = (e) => {
      if (!refs.some((r) => r.current?.contains(e.target))) close();
    };
    const onKey = (e) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      close();
    };
    window.addEventListener('pointerdown', onPress, true);
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('blur', close);
    return () => {
      window.removeEventListener('pointerdown', onPress, true);
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('blur', close);
    };
  }, [active]);
}
