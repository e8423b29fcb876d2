// The theater's inspector: the period and custom range, the ticket theme, the signature line with
// its dice, the website imprint and automatic motion, the export and share buttons, a status line
// and the clearing of the statistics. It only says what the user wants; the host decides and
// answers with the next state.
import { html, cx, useState, useEffect, useRef } from '../../core/lib.js';
import { styleSheet } from '../../core/style.js';
import { send, on } from '../../core/bridge.js';
import { host, useWindowTitle } from '../../core/host.js';
import { t, formatNumber } from '../../core/i18n.js';
import { Icon } from '../../core/icons.js';
import { Button } from '../../components/buttons.js';
import { Switch } from '../../components/switch.js';
import { FitText } from '../../components/fit-text.js';
import { CaptionButtons } from '../../components/caption-buttons.js';
import { ProsceniumHairline } from '../../components/window-header.js';
import { startDragOnPress } from '../../components/title-bar.js';
import { TooltipOverlay } from '../../panel/tooltip.js';
import {
  THEMES, SITE_DOMAIN, themeOf, faceGradient, truncateGraphemes, useTheaterState, useCloseKey, rangeLabel,
} from './shared.js';
import { installExportRunner } from './scene.js';

styleSheet(new URL('./inspector.css', import.meta.url));


export const PERIODS = Object.freeze([
  { id: 'day', label: 'Day' }, { id: 'week', label: 'Week' }, { id: 'biweek', label: 'Biweek' },
  { id: 'month', label: 'Month' }, { id: 'quarter', label: 'Quarter' }, { id: 'year', label: 'Year' },
  { id: 'custom', label: 'Custom' },
]);

export const EXPORTS = Object.freeze([
  { key: 'copy-png', label: 'Copy PNG', icon: 'doc.on.doc', variant: 'secondary', message: ['theater_copy_png'] },
  { key: 'png', label: 'Export PNG', icon: 'photo', variant: 'primary', message: ['theater_export', { format: 'png' }] },
  { key: 'gif', label: 'Export 3D GIF', icon: 'sparkles.rectangle.stack', variant: 'secondary',
    message: ['theater_export', { format: 'gif' }] },
  { key: 'mp4', label: 'Export 3D MP4', icon: 'film', variant: 'secondary', message: ['theater_export', { format: 'mp4' }] },
  { key: 'link', label: 'Copy 3D Link', icon: 'link', variant: 'secondary', message: ['theater_copy_link'] },
  { key: 'web', label: 'Open 3D Web', icon: 'globe', variant: 'secondary', message: ['theater_open_web'] },
]);

const close = () => send('theater_close');

function Header() {
  return html`<header class="bw-ti-header">
    <${ProsceniumHairline} state="running" />
    <div class="bw-ti-header-row" onPointerDown=${startDragOnPress}>
      <div class="bw-ti-titles">
        <${FitText} class="bw-ti-title">${t('Brindlewick Theater')}</${FitText}>
        <${FitText} class="bw-ti-subtitle">${t('Local-only recap ticket · day to year')}</${FitText}>
      </div>
      <${CaptionButtons} maximize=${false} onClose=${close} />
    </div>
    <div class="bw-ti-line"></div>
  </header>`;
}

function PeriodSection({ model, summary }) {
  const custom = model.period === 'custom';
  const setDate = (member) => (e) => {
    const value = e.currentTarget.value;
    if (value) send('theater_set_custom_range', { [member]: value });
  };
  return html`<section class="bw-ti-section">
    <span class="bw-ti-section-title">${t(summary.period_label_key ?? 'Monthly Ticket')}</span>
    <div class="bw-ti-periods" role="radiogroup" aria-label=${t(summary.period_label_key ?? 'Monthly Ticket')}>
      ${PERIODS.map((p) => {
        const on = p.id === model.period;
        return html`<button type="button" key=${p.id} role="radio" aria-checked=${on ? 'true' : 'false'} data-period=${p.id}
          class=${cx('bw-ti-period', on && 'bw-ti-period-on')}
          onClick=${() => !on && send('theater_set_period', { period: p.id })}>
          <${FitText} wrap=${false}>${t(p.label)}</${FitText}></button>`;
      })}
    </div>
    <div class="bw-ti-datebar">
      ${custom
        ? html`<label class="bw-ti-date"><span>${t('From')}</span>
            <input type="date" max=${model.today} value=${model.custom_start} onChange=${setDate('start')} /></label>
          <label class="bw-ti-date"><span>${t('To')}</span>
            <input type="date" max=${model.today} value=${model.custom_end} onChange=${setDate('end')} /></label>`
        : html`<${Icon} name="calendar" size=${11} weight="medium" />
          <span class="bw-ti-range">${rangeLabel(summary)}</span>`}
    </div>
  </section>`;
}

function ThemeSection({ model }) {
  const ids = Array.isArray(model.themes) ? model.themes.map((x) => x.id).filter((id) => THEMES[id]) : Object.keys(THEMES);
  return html`<section class="bw-ti-themes" role="radiogroup" aria-label=${t('Theme')}>
    ${ids.map((id) => {
      const theme = themeOf(id);
      const on = id === model.theme;
      return html`<button type="button" key=${id} role="radio" aria-checked=${on ? 'true' : 'false'} data-theme-pill=${id}
        class=${cx('bw-ti-theme', on && 'bw-ti-theme-on')}
        onClick=${() => !on && send('theater_select_theme', { theme: id })}>
        <span class="bw-ti-dot" style=${{ background: faceGradient(theme, 10, 10) }}></span>${t(theme.title)}</button>`;
    })}
  </section>`;
}

// The signature field keeps its own text once seeded: the host's pushes never interrupt typing.
function SignatureSection({ model, text, setText, face, rolls }) {
  const input = useRef(null);
  const onInput = (e) => {
    const raw = e.currentTarget.value;
    const cut = truncateGraphemes(raw, 24);
    if (cut !== raw) e.currentTarget.value = cut;
    setText(cut);
    send('theater_set_note', { note: cut });
  };
  const dice = t('Random signature for your level');
  return html`<section class="bw-ti-signature">
    <div class="bw-ti-field">
      <${Icon} name="scribble.variable" size=${12} weight="medium" />
      <input ref=${input} type="text" class="bw-ti-note" value=${text} placeholder=${t('Signature (optional, max 24)')}
        spellcheck="false" onInput=${onInput} />
      <button type="button" class="bw-ti-dice" title=${dice} aria-label=${dice} onClick=${() => send('theater_roll_signature')}>
        <span class="bw-ti-die" data-face=${face} style=${{ transform: `rotate(${rolls * 180}deg)` }}>
          <${Icon} name=${`die.face.${face}`} size=${13.8} weight="medium" /></span>
      </button>
    </div>
    <button type="button" class="bw-ti-row" role="switch" aria-checked=${model.show_website ? 'true' : 'false'}
      title=${t('The domain is printed upright along the ticket’s perforation spine.')}
      onClick=${() => send('theater_set_show_website', { enabled: !model.show_website })}>
      <${Icon} name="globe" size=${12} weight="medium" />
      <${FitText} class="bw-ti-row-label">${t('Show %@', SITE_DOMAIN)}</${FitText}>
      <${Switch} on=${Boolean(model.show_website)} small />
    </button>
    <p class="bw-ti-hint">${t('Hover or drag the ticket to inspect its 3D holographic foil')}</p>
    ${!model.reduce_motion && html`<button type="button" class="bw-ti-row" role="switch" data-auto
      aria-checked=${model.auto_motion ? 'true' : 'false'}
      onClick=${() => send('theater_set_auto_motion', { enabled: !model.auto_motion })}>
      <${Icon} name="sparkles" size=${12} weight="medium" />
      <span class="bw-ti-row-label">${t('Auto 3D')}</span>
      <${Switch} on=${Boolean(model.auto_motion)} small />
    </button>`}
  </section>`;
}

function ExportSection({ exporting }) {
  return html`<section class="bw-ti-exports">
    ${EXPORTS.map((x) => html`<${Button} key=${x.key} variant=${x.variant} class="bw-ti-export" data-export=${x.key}
      disabled=${exporting} onClick=${() => send(...x.message)}>
      <span class="bw-ti-export-icon"><${Icon} name=${x.icon} size=${11} weight="medium" /></span>
      <${FitText}>${t(x.label)}</${FitText}></${Button}>`)}
  </section>`;
}

function StatusLine({ status }) {
  const kind = status?.kind ?? 'idle';
  if (kind === 'working') {
    const p = Number.isFinite(status.progress) ? Math.min(1, Math.max(0, status.progress)) : 0;
    return html`<div class="bw-ti-status" data-status="working">
      <span class="bw-ti-progress"><span style=${{ width: `${p * 100}%` }}></span></span>
      <span>${t(status.label_key ?? '')} ${formatNumber(Math.round(p * 100), { percent: true })}</span>
    </div>`;
  }
  if (kind === 'done' || kind === 'failed') {
    return html`<div class="bw-ti-status" data-status=${kind}>
      <span class=${kind === 'done' ? 'bw-ti-ok' : 'bw-ti-warn'}>
        <${Icon} name=${kind === 'done' ? 'checkmark.circle.fill' : 'exclamationmark.triangle.fill'} size=${12} /></span>
      <span>${t(status.message_key ?? '')}</span>
    </div>`;
  }
  return html`<div class="bw-ti-status bw-ti-status-idle" data-status="idle">
    <${Icon} name="shield" size=${11} weight="medium" />
    <span>${t('100% local daily counts · zero window titles, app names or screenshots')}</span>
  </div>`;
}

function ConfirmClear({ onCancel }) {
  return html`<div class="bw-ti-backdrop" onClick=${(e) => e.target === e.currentTarget && onCancel()}>
    <div class="bw-ti-dialog" role="alertdialog" aria-modal="true">
      <p class="bw-ti-dialog-title">${t('Clear all Theater Ticket stats?')}</p>
      <p class="bw-ti-dialog-text">${t('This removes locally saved daily brindle counts and can’t be undone.')}</p>
      <div class="bw-ti-dialog-buttons">
        <${Button} size="small" onClick=${onCancel}>${t('Cancel')}</${Button}>
        <${Button} size="small" variant="destructive" data-confirm-clear
          onClick=${() => { onCancel(); send('theater_clear_stats'); }}>${t('Clear Stats')}</${Button}>
      </div>
    </div>
  </div>`;
}

// The die and the signature text while a roll plays out.
function useDice(setText) {
  const [face, setFace] = useState(5);
  const [rolls, setRolls] = useState(0);
  const timers = useRef([]);
  useEffect(() => {
    const cancel = () => {
      timers.current.forEach(clearTimeout);
      timers.current = [];
    };
    const stop = on('theater_signature_roll', (m) => {
      cancel();
      const faces = Array.isArray(m.faces) ? m.faces : [];
      const next = typeof m.next_note === 'string' ? m.next_note : '';
      const last = faces[2] ?? faces.at(-1) ?? 5;
      if (!m.animate) {
        setFace(last);
        setText(next);
        return;
      }
      setRolls((r) => r + 1);
      setFace(faces[0] ?? last);
      timers.current.push(setTimeout(() => setFace(faces[1] ?? last), 45));
      timers.current.push(setTimeout(() => {
        setFace(last);
        setText(next);
      }, 90));
    });
    return () => {
      stop();
      cancel();
    };
  }, []);
  return { face, rolls };
}

export default function TheaterInspectorWindow() {
  const ts = useTheaterState();
  const [text, setText] = useState(null);
  const [confirming, setConfirming] = useState(false);
  const { face, rolls } = useDice(setText);

  // The field starts from the first state's note and is the page's own afterwards.
  useEffect(() => {
    if (text === null && ts?.model) setText(ts.model.note ?? '');
  }, [ts, text]);

  useWindowTitle('theater');

  // The export frames are drawn here, also while the window is hidden.
  useEffect(() => installExportRunner(), []);

  useCloseKey(() => (confirming ? setConfirming(false) : close()));

  if (!ts?.model) return null;
  const model = { ...ts.model, reduce_motion: Boolean(ts.reduce_motion) };
  const summary = ts.summary ?? {};
  const exporting = Boolean(model.exporting);
  return html`<div class="bw-ti" data-panel-root>
    <${Header} />
    <div class="bw-ti-content">
      <${PeriodSection} model=${model} summary=${summary} />
      <${ThemeSection} model=${model} />
      <${SignatureSection} model=${model} text=${text ?? ''} setText=${setText} face=${face} rolls=${rolls} />
      <${ExportSection} exporting=${exporting} />
    </div>
    <${StatusLine} status=${model.export} />
    <footer class="bw-ti-footer">
      <${Button} size="small" variant="destructive" data-clear
        disabled=${!(model.total_all_time > 0) || exporting} onClick=${() => setConfirming(true)}>${t('Clear Stats')}</${Button}>
      <span class="bw-ti-flex"></span>
      <${Button} size="small" variant="primary" onClick=${close}>${t('Done')}</${Button}>
    </footer>
    ${confirming && html`<${ConfirmClear} onCancel=${() => setConfirming(false)} />`}
    <${TooltipOverlay} />
  </div>`;
}
