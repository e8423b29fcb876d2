// The tray panel's header: logo, word mark, status pill, version and release-track badge, the
// open-in-window button and the master switch.
import { html, cx, useRef } from '../core/lib.js';
import { styleSheet } from '../core/style.js';
import { send } from '../core/bridge.js';
import { host } from '../core/host.js';
import { t, ltrIsolated } from '../core/i18n.js';
import { Icon } from '../core/icons.js';
import { useAppState } from '../core/store.js';
import { AppLogo } from '../components/app-logo.js';
import { Switch } from '../components/switch.js';
import { useCompactFallback } from '../components/compact-fallback.js';
import { statusPresentation, settingsOf } from './model.js';
import { nav } from './nav.js';
import { tooltipAnchor } from './tooltip.js';
import { useFocusRing, DevBadge, StatusDot } from './primitives.js';
import { useBrandReveal, BrandWordmarkText } from './brand.js';
import { Hairline } from './hairline.js';

styleSheet(new URL('./header.css', import.meta.url));

export const STABLE_SUMMARY = 'Default release track. Receives verified updates only. You can switch to Early Access anytime in Privacy & About.';
export const EARLY_SUMMARY = 'Early Access track. Receives the latest builds before Stable; runs the exact same installer and can switch back to Stable anytime in Privacy & About.';

// "v1.7.1 (110)", or the channel in place of a missing build.
export function versionLabel(state) {
  const build = Number.isFinite(state?.app_build) ? String(state.app_build) : state?.channel ?? '';
  return `v${state?.app_version ?? ''}${build ? ` (${build})` : ''}`;
}

export function channelInfo(state) {
  if (state?.channel === 'dev') {
    return { kind: 'dev', title: t('Local Dev Build (DEV)'),
      summary: t('For local development and testing only. Includes debug tools and never pulls online release updates.') };
  }
  if (settingsOf(state).update_track === 'fast') return { kind: 'early', label: t('EARLY'), title: t('Early Access'), summary: t(EARLY_SUMMARY) };
  return { kind: 'stable', label: t('STABLE'), title: t('Stable'), summary: t(STABLE_SUMMARY) };
}

export function ChannelBadge({ state }) {
  const info = channelInfo(state);
  const tip = tooltipAnchor(`channel-${info.kind}`, { title: info.title, summary: info.summary });
  if (info.kind === 'dev') return html`<${DevBadge} ...${tip} />`;
  return html`<span ...${tip} class=${cx('bw-channel-badge', `bw-channel-${info.kind}`)}>${info.label}</span>`;
}

export function VersionLabel({ state, class: className }) {
  const build = Number.isFinite(state?.app_build) ? String(state.app_build) : state?.channel ?? '';
  const tip = tooltipAnchor('version', { title: t('Version %@ (Build %@)', state?.app_version ?? '', build),
    summary: t('Semantic version and monotonically increasing build number used for update checks and troubleshooting.') });
  return html`<span ...${tip} class=${cx('bw-version-label', className)} translate=${false}>${ltrIsolated(versionLabel(state))}</span>`;
}

export const masterHoverText = (enabled) => t(enabled
  ? 'Pause close animations and sounds (Preview still works)' : 'Resume close animations');

export function MasterSwitch({ state, item = 'header.master' }) {
  const enabled = settingsOf(state).enabled !== false;
  const ring = useFocusRing(item, 10);
  return html`<button type="button" ...${ring} class="bw-master-switch" role="switch" aria-checked=${enabled ? 'true' : 'false'}
    aria-label=${t('Play Close Animations')} title=${masterHoverText(enabled)}
    onClick=${() => send('set_enabled', { on: !enabled })}><${Switch} on=${enabled} /></button>`;
}

function StatusPill({ status, compact, textRef }) {
  return html`<span class=${cx('bw-status-pill', compact && 'bw-status-pill-compact')} title=${status.text}
    aria-label=${status.text} role="status">
    <${StatusDot} color=${status.color} size=${5} />
    ${!compact && html`<span ref=${textRef} class="bw-status-text">${status.text}</span>`}
  </span>`;
}

export function PanelHeader({ presentation = 'popover' }) {
  const state = useAppState();
  const presentations = nav.use((v) => v.presentations);
  const brand = useBrandReveal(presentations);
  const status = statusPresentation(state);
  const enabled = settingsOf(state).enabled !== false;
  const line = useRef(null);
  const pillText = useRef(null);
  const compact = useCompactFallback(line, pillText, status.text);
  const logoRing = useFocusRing('header.logo', 8);
  const openRing = useFocusRing('header.open', 6);
  return html`<header class=${cx('bw-panel-header', `bw-panel-header-${presentation}`)}>
    <${Hairline} stage=${status.stage} />
    <div class="bw-panel-header-row">
      <button type="button" ...${logoRing} class=${cx('bw-header-logo', !brand.logoShown && 'bw-header-logo-hidden')}
        aria-label="Brindlewick" onClick=${brand.replay}>
        <${AppLogo} size=${26} paused=${!enabled} />
      </button>
      <div class="bw-header-text">
        <div class="bw-header-line" ref=${line}>
          <span class="bw-header-wordmark" onClick=${brand.replay}><${BrandWordmarkText} run=${brand.textRun} /></span>
          <${StatusPill} status=${status} compact=${compact} textRef=${pillText} />
        </div>
        <div class="bw-header-line bw-header-version">
          <${VersionLabel} state=${state} />
          <${ChannelBadge} state=${state} />
        </div>
      </div>
      ${presentation === 'popover' && html`<button type="button" ...${openRing} class="bw-header-open"
        aria-label=${t('Open Settings Window')} title=${t('Open in a standard movable window')}
        onClick=${() => host.open('settings', { tab: nav.get().tab })}>
        <${Icon} name="macwindow" size=${13} weight="semibold" /></button>`}
      <${MasterSwitch} state=${state} />
    </div>
  </header>`;
}
