// The volume dock, the sound controls the dashboard sidebar reuses, and the footer with the
// theater ticket and Quit.
import { html, cx, useRef } from '../core/lib.js';
import { styleSheet } from '../core/style.js';
import { send } from '../core/bridge.js';
import { host } from '../core/host.js';
import { t, ltrIsolated, formatNumber } from '../core/i18n.js';
import { Icon } from '../core/icons.js';
import { useAppState } from '../core/store.js';
import { DetentSlider } from '../components/detent-slider.js';
import { useCompactFallback } from '../components/compact-fallback.js';
import { settingsOf, runtime } from './model.js';
import { useFocusRing } from './primitives.js';

styleSheet(new URL('./footer.css', import.meta.url));

export function soundLevel(settings) {
  const volume = Number.isFinite(settings?.volume) ? settings.volume : 0.3;
  const level = Math.min(20, Math.max(0, Math.round(volume * 20)));
  return { level, active: settings?.sound_enabled !== false && level > 0, on: settings?.sound_enabled !== false };
}

export function SoundControls({ item = 'dock' }) {
  const state = useAppState();
  const { level, active, on } = soundLevel(settingsOf(state));
  const buttonRing = useFocusRing(`${item}.sound`, 8);
  const sliderRing = useFocusRing(`${item}.volume`, 9);
  const percent = formatNumber(level * 5, { percent: true });
  return html`<div class=${cx('bw-sound-controls', !active && 'bw-sound-inactive')}>
    <button type="button" ...${buttonRing} class="bw-sound-button" aria-label=${t('Play Sound')} aria-pressed=${active ? 'true' : 'false'}
      onClick=${() => send('set_sound_on', { on: !active })}>
      <${Icon} name=${active ? 'speaker.wave.2.fill' : 'speaker.slash.fill'} size=${14} weight="semibold" />
    </button>
    <div class="bw-sound-slider" ...${sliderRing}>
      <${DetentSlider} volume=${true} step=${level} disabled=${!on} label=${t('Volume')} valueText=${percent}
        onChange=${(s, editing) => send('set_volume', { volume: s / 20, editing })} />
    </div>
    <span class="bw-sound-percent">${ltrIsolated(percent)}</span>
  </div>`;
}

export const VolumeDock = () => html`<div class="bw-volume-dock"><${SoundControls} item="dock" /></div>`;

export function ticketHoverText(total) {
  return `${t('Theater Ticket')} · ${total > 0 ? t('%lld total · 3D PNG / GIF / MP4', total) : t('3D recap · PNG / GIF / MP4')}`;
}

export function TicketButton({ compact = false, item = 'footer.ticket' }) {
  const state = useAppState();
  const ring = useFocusRing(item, 8);
  return html`<button type="button" ...${ring} class=${cx('bw-ticket-button', compact && 'bw-ticket-compact')}
    title=${ticketHoverText(runtime(state).theater_total_plays)} aria-label=${t('Theater Ticket')}
    onClick=${() => host.open('theater')}>
    <span class="bw-ticket-sheen" aria-hidden="true"></span>
    <${Icon} name="ticket" size=${14} weight="semibold" />
    ${!compact && html`<span class="bw-ticket-title">${t('Theater Ticket')}</span>
      <${Icon} name="arrow.up.forward" size=${10} weight="bold" class="bw-ticket-arrow" />`}
  </button>`;
}

export function QuitButton({ item = 'footer.quit' }) {
  const ring = useFocusRing(item, 8);
  return html`<button type="button" ...${ring} class="bw-quit-button" aria-label=${t('Quit Brindlewick')}
    onClick=${() => host.quit()}>
    <span>${t('Quit')}</span><span class="bw-quit-hint">Ctrl+Q</span>
  </button>`;
}

export function PanelFooter() {
  const row = useRef(null);
  const ticket = useRef(null);
  const compact = useCompactFallback(row, ticket, 'footer', { wrapOK: true });
  return html`<footer class="bw-panel-footer">
    <div class="bw-panel-footer-line"></div>
    <div class="bw-panel-footer-row" ref=${row}>
      <span class="bw-ticket-slot" ref=${ticket}><${TicketButton} compact=${compact} /></span>
      <${QuitButton} />
    </div>
  </footer>`;
}
