// The gallery: the design tokens, fonts, icons and basic controls on one page, the software
// update rows for every status, and a probe of the transparent window form.
import { html, cx, useState } from '../../core/lib.js';
import { styleSheet } from '../../core/style.js';
import { windowParams } from '../../core/host.js';
import { useAppState } from '../../core/store.js';
import { setAppearance, isDark } from '../../core/theme.js';
import { ICONS } from '../../core/icon-data.js';
import { Icon } from '../../core/icons.js';
import { formatNumber } from '../../core/i18n.js';
import { Typo } from '/gen/tokens.js';
import { AppLogo } from '../../components/app-logo.js';
import { Button } from '../../components/buttons.js';
import { TitleBar } from '../../components/title-bar.js';
import { Switch } from '../../components/switch.js';
import { SegmentedControl } from '../../components/segmented.js';
import { DetentSlider } from '../../components/detent-slider.js';
import { UpdateRows } from '../../panel/general.js';
import { notesFor, Note } from '../../panel/cards.js';
import { TooltipOverlay } from '../../panel/tooltip.js';

styleSheet(new URL('./gallery.css', import.meta.url));

export const PALETTE = Object.freeze(['background', 'card', 'row-hover', 'tile', 'line', 'edge', 'foreground', 'muted', 'faint', 'accent',
  'accent-hi', 'on-accent', 'accent-soft', 'brindle', 'green', 'green-soft', 'amber', 'amber-soft', 'danger', 'danger-soft',
  'pack-launch-accent', 'pack-cyber-accent', 'pack-mirage-accent', 'pack-included-accent']);
const SAMPLE_TEXT = 'Close the window, raise the curtain · 关闭窗口，拉开帷幕 · ウィンドウを閉じる · 창을 닫으면 막이 오릅니다';

// Which form the page takes: the transparent probe wins over the update samples.
export function galleryForm(params) {
  if ('transparent' in params) return 'transparent';
  if ('updates' in params) return 'updates';
  return 'components';
}

const CURRENT = { version: '1.4.0', build: 57, label: 'v1.4.0 (57)' };
const CHANGELOG = { lead: 'A calmer portal and steadier multi-monitor plays.', sections: [
  { kind: 'added', style: 'bulleted', items: ['Celestial style for the portal', 'Speed marks in the stage drawer'] },
  { kind: 'fixed', style: 'ordered', items: ['Plays on the second monitor start at the right place'] },
] };

// Samples built in the page only: the stable track at 1.4.0 (57) in each status.
export function updateSamples() {
  const base = { track: 'stable', current: CURRENT };
  return [
    { ...base, status: 'idle' },
    { ...base, status: 'checking', track: 'fast' },
    { ...base, status: 'available', release: { version: '1.5.0', build: 61, summary: 'Smoother portal and a new celestial style.',
      published_at: '2025-03-04T23:30:00-05:00', changelog: CHANGELOG } },
    { ...base, status: 'ahead_of_stable', release: { version: '1.3.2', build: 52 } },
    { ...base, status: 'failed', failure: 'unwritable' },
    { ...base, status: 'installing', progress: 42 },
    { ...base, status: 'unavailable' },
  ];
}

function TransparentProbe() {
  return html`<div class="g2-probe" data-gallery="transparent">
    <div class="g2-probe-card">
      <span class="g2-brand">Brindlewick</span>
      <${Button} variant="primary" size="small">Primary</${Button}>
    </div>
  </div>`;
}

function UpdateSamples() {
  const state = useAppState();
  const samples = [...(state?.update ? [state.update] : []), ...updateSamples()];
  const available = samples.find((s, i) => s.status === 'available' && (i > 0 || !state?.update)) ?? updateSamples()[2];
  const note = notesFor({ update: available, settings: {} })[0];
  return html`<div class="g2-scroll" data-gallery="updates">
    <div class="g2-update-grid">
      ${samples.map((u, i) => html`<div key=${i} class="g2-update-card" data-sample=${u.status}><${UpdateRows} state=${state} update=${u} /></div>`)}
      <div class="g2-update-card g2-note-card">${note && html`<${Note} note=${note} />`}</div>
    </div>
  </div>`;
}

function Section({ title, children, class: className }) {
  return html`<section class=${cx('g2-section', className)}><h2 class="g2-heading">${title}</h2>${children}</section>`;
}

function ComponentGallery() {
  const [flag, setFlag] = useState(true);
  const [mode, setMode] = useState('system');
  const [step, setStep] = useState(13);
  const names = Object.keys(ICONS);
  return html`<div class="g2-scroll" data-gallery="components">
    <div class="g2-hero">
      <${AppLogo} size=${46} /><${AppLogo} size=${32} paused=${!flag} /><${AppLogo} size=${22} />
      <span class="g2-brand">Brindlewick</span>
      <${Button} class="g2-theme" data-action="theme" onClick=${() => setAppearance(isDark() ? 'light' : 'dark')}>Toggle theme</${Button}>
    </div>
    <${Section} title="Typo">
      ${Object.entries(Typo).map(([name, size]) => html`<div key=${name} class="g2-typo" style=${{ fontSize: `${size}px` }} data-typo=${name}>
        <b>${name}</b> <span class="g2-faint">${size}px</span> ${SAMPLE_TEXT}</div>`)}
    </${Section}>
    <${Section} title="Palette">
      <div class="g2-swatches">${PALETTE.map((token) => html`<div key=${token} class="g2-swatch">
        <span class="g2-swatch-bar" style=${{ background: `var(--bw-${token})` }}></span><span class="g2-swatch-name">${token}</span></div>`)}</div>
    </${Section}>
    <${Section} title="Buttons">
      ${['small', 'regular', 'large'].map((size) => html`<div key=${size} class="g2-row">
        <${Button} variant="primary" size=${size}>Primary</${Button}>
        <${Button} variant="secondary" size=${size}>Secondary</${Button}>
        <${Button} variant="destructive" size=${size}>Destructive</${Button}>
        <${Button} variant="primary" size=${size} disabled>Disabled</${Button}>
      </div>`)}
    </${Section}>
    <${Section} title="Controls">
      <div class="g2-row">
        <button type="button" class="g2-switch" data-demo-switch onClick=${() => setFlag(!flag)}><${Switch} on=${flag} /></button>
        <button type="button" class="g2-switch" onClick=${() => setFlag(!flag)}><${Switch} on=${flag} small=${true} /></button>
        <${SegmentedControl} label="Appearance" value=${mode} onChange=${setMode}
          options=${[{ value: 'system', label: 'System' }, { value: 'light', label: 'Light' }, { value: 'dark', label: 'Dark' }]} />
      </div>
      <div class="g2-row">
        <div class="g2-slider"><span>Speed</span><${DetentSlider} step=${step} label="Speed" valueText=${String(step)}
          onChange=${(s) => setStep(s)} /><b>${step}</b></div>
        <div class="g2-slider"><span>Volume</span><${DetentSlider} step=${step} volume=${true} label="Volume" valueText=${formatNumber(step * 5, { percent: true })}
          onChange=${(s) => setStep(s)} /><b>${formatNumber(step * 5, { percent: true })}</b></div>
      </div>
    </${Section}>
    <${Section} title=${`Icons (${names.length})`}>
      <div class="g2-icons">${names.map((name) => html`<div key=${name} class="g2-icon"><${Icon} name=${name} size=${16} />
        <span>${name}</span></div>`)}</div>
    </${Section}>
  </div>`;
}

export default function GalleryPage() {
  const form = galleryForm(windowParams);
  if (form === 'transparent') return html`<${TransparentProbe} />`;
  return html`<div class="g2-page">
    <${TitleBar} title="Brindlewick · Gallery" />
    ${form === 'updates' ? html`<${UpdateSamples} />` : html`<${ComponentGallery} />`}
    <${TooltipOverlay} />
  </div>`;
}
