// The privacy notice's body: the band, the permission and data rows with their details, and the
// network note. The notice window frames it; the settings page embeds it read-only.
import { html, cx, useState } from '../../core/lib.js';
import { styleSheet } from '../../core/style.js';
import { send } from '../../core/bridge.js';
import { t, tk } from '../../core/i18n.js';
import { Icon } from '../../core/icons.js';
import { Switch } from '../../components/switch.js';
import { FitText } from '../../components/fit-text.js';

styleSheet(new URL('./privacy.css', import.meta.url));

// Every id that can be expanded, in order; the network note is the last.
export const PRIVACY_ROW_IDS = Object.freeze(['watch', 'capture', 'login', 'analytics', 'sync', 'updates',
  'feedback', 'history', 'network']);

export const PERMISSION_ROWS = Object.freeze([
  {
    id: 'watch',
    symbol: 'macwindow',
    title: 'Window Events',
    badge: 'Required',
    purpose: 'Knows when windows move, resize and close',
    detail: 'Uses standard Windows window events to see windows open, move, resize and close so animations play in the right place. It also reads window titles, only in memory, to match your own skip rules and to show this run’s Close History; titles are never saved or uploaded. It doesn’t read what you type or control other apps, and watches nothing until you agree.',
  },
  {
    id: 'capture',
    symbol: 'rectangle.on.rectangle',
    title: 'Window Capture',
    badge: 'Optional',
    purpose: 'Animations start from the real last frame',
    detail: 'Takes single snapshots of your front windows on this PC with PrintWindow, with no audio, and captures the background behind the portal and prism lenses while those effects play. It never keeps a continuous stream open on your windows. You can pause or resume Window Capture anytime in General without restarting. Without it, animations still play in Zero-Capture Mode with a gray stand-in and only background distortion and refraction are skipped.',
  },
  {
    id: 'login',
    symbol: 'power',
    title: 'Launch at Login',
    badge: 'Optional',
    purpose: 'Starts Brindlewick when you sign in to Windows',
    detail: 'Off by default. Starts automatically when you sign in to Windows. Registered only when you turn it on, and you can turn it off anytime.',
  },
]);

export const DATA_ROWS = Object.freeze([
  {
    id: 'analytics',
    symbol: 'chart.bar.xaxis',
    title: 'Help improve Brindlewick',
    badge: 'Optional',
    purpose: 'Variant counts, hardware class and hashed device ID',
    detail: 'While this is on, Brindlewick periodically sends the service how many times each effect variant played, a coarse hardware model code (never your PC’s own name) and a one-way hardware hash. Screenshots, window titles and other apps’ names are never included. Turning it off stops uploads at once and clears any counts not yet sent.',
    isUsageToggle: true,
  },
  {
    id: 'sync',
    symbol: 'arrow.triangle.2.circlepath',
    title: 'Settings Cloud Sync',
    badge: 'Optional',
    purpose: 'Off by default · Syncs effect preferences across your devices',
    detail: 'Off by default. When you turn it on, your per-variant sounds, speeds, follow-cursor and haptics settings and your saved random presets are synced to the service together with this device’s name, so you can see which device synced last. Your selected effect or preset, appearance, language, volume, excluded apps, skip rules, window titles, app-specific effect rules, meeting apps and Close History stay on this PC. You can turn sync off and delete the cloud copy at any time.',
  },
  {
    id: 'updates',
    symbol: 'arrow.down.circle',
    title: 'Software updates',
    purpose: 'Anonymous version checks, no identifiers sent',
    detail: 'After you agree, Brindlewick checks for newer releases about once a day without sending any device identifier, cookies or usage data. Updates download only when you choose to install them and are checked against their published SHA-256 before installing.',
  },
  {
    id: 'feedback',
    symbol: 'bubble.left',
    title: 'In-app feedback',
    purpose: 'Sent only when you click Send',
    detail: 'Only when you click Send does Brindlewick submit your message, optional reply email and—if checked—basic version info. Screenshots, window titles and device identifiers are never included.',
  },
  {
    id: 'history',
    symbol: 'clock.arrow.circlepath',
    title: 'Close History',
    purpose: 'App, time, window size and outcome, kept 30 days on this PC',
    detail: 'Brindlewick records which app’s window closed, when, its size and what played. It’s kept for 30 days, only on this PC, and you can clear it or turn it off in the Close History window. Theater Ticket also keeps local daily brindle counts and effect totals (no window titles, app names or screenshots), which you can clear anytime. Window titles are read only in memory, to match your own rules and to show this run’s records; they are never saved or uploaded.',
  },
]);

export const NETWORK_TOGGLE_TEXT = 'Any new network use is explained here first, and you’ll be asked to agree';
export const NETWORK_DETAIL = 'Before Brindlewick adds any new network use, this notice first shows you what would be sent and to whom, and nothing new is turned on until you confirm. Screenshots, window titles and other apps’ information are never uploaded. The device name is sent only so the optional Settings Cloud Sync can show which device synced last, never with usage counts, update checks or feedback. The one-way hardware hash is used only for the optional usage counts.';

// What each permission is doing right now, for the read-only notice; `login` is launch at login
// as it stands on the disk (launchAtLoginState), as the General row shows it.
export function liveStatus(id, settings = {}, login = 'off') {
  switch (id) {
    case 'watch':
      return { text: 'On', tone: 'on' };
    case 'capture':
      return settings.capture_window_content === true ? { text: 'On', tone: 'on' } : { text: 'Paused', tone: 'muted' };
    case 'login':
      if (login === 'on') return { text: 'On', tone: 'on' };
      return login === 'theirs' ? { text: 'Your own entry', tone: 'muted' } : { text: 'Off', tone: 'muted' };
    default:
      return null;
  }
}

export const usageStatsOn = (settings = {}) => settings.usage_stats_enabled !== false;

export function PrivacyBand() {
  const chips = [{ symbol: 'memorychip', text: 'In memory only' }, { symbol: 'internaldrive', text: 'Never saved' },
    { symbol: 'icloud.slash', text: 'Never uploaded' }];
  return html`<section class="bw-privacy-band">
    <span class="bw-privacy-band-icon"><${Icon} name="lock.shield" size=${20} weight="medium" /></span>
    <h2 class="bw-privacy-band-heading">${t('Your screen stays on your PC.')}</h2>
    <p class="bw-privacy-band-text">${t('Window images stay in memory briefly to render animations and are never written to disk.\nNeither the developer nor any third party can ever access your screen.')}</p>
    <ul class="bw-privacy-chips">
      ${chips.map(({ symbol, text }) => html`<li class="bw-privacy-chip" key=${symbol}>
        <${Icon} name=${symbol} size=${11} weight="medium" />${tk(text)}</li>`)}
    </ul>
  </section>`;
}

function Badge({ text }) {
  return html`<span class="bw-privacy-badge">${tk(text)}</span>`;
}

function UsageSwitch({ settings }) {
  const on = usageStatsOn(settings);
  return html`<button type="button" class="bw-privacy-usage-switch" role="switch" aria-checked=${on ? 'true' : 'false'}
    aria-label=${t('Help improve Brindlewick')} data-usage-switch
    onClick=${() => send('set_usage_stats_enabled', { on: !on })}><${Switch} on=${on} /></button>`;
}

export function PrivacyRow({ row, open, onToggle, readOnly, settings, login }) {
  const title = tk(row.title);
  const badge = row.badge ? tk(row.badge) : null;
  const status = readOnly ? liveStatus(row.id, settings, login) : null;
  // The badge shows once: on the right when nothing else is there, else beside the title.
  const badgeOnRight = row.badge && !row.isUsageToggle && !status && !readOnly;
  const detailId = `bw-privacy-detail-${row.id}`;
  return html`<div class=${cx('bw-privacy-row', open && 'bw-privacy-row-open')} data-row=${row.id}>
    <div class="bw-privacy-row-head">
      <button type="button" class="bw-privacy-row-toggle" aria-expanded=${open ? 'true' : 'false'}
        aria-controls=${detailId} aria-label=${badge ? t('%@, %@', title, badge) : title}
        aria-description=${`${tk(row.purpose)} · ${t(open ? 'Hides the details' : 'Shows the details')}`}
        onClick=${() => onToggle(row.id)}></button>
      <span class="bw-privacy-row-icon"><${Icon} name=${row.symbol} size=${15} weight="medium" /></span>
      <span class="bw-privacy-row-text">
        <span class="bw-privacy-row-title">
          <${FitText} class="bw-privacy-row-name">${title}</${FitText}>
          ${row.badge && !badgeOnRight && html`<${Badge} text=${row.badge} />`}
        </span>
        <span class="bw-privacy-row-purpose">${tk(row.purpose)}</span>
      </span>
      <span class="bw-privacy-row-trailing">
        ${row.isUsageToggle ? html`<${UsageSwitch} settings=${settings} />`
          : status ? html`<span class=${cx('bw-privacy-status', `bw-privacy-status-${status.tone}`)}
              data-status>${tk(status.text)}</span>`
          : badgeOnRight ? html`<${Badge} text=${row.badge} />` : null}
      </span>
      <span class="bw-privacy-chevron"><${Icon} name="chevron.forward" size=${11} weight="semibold" /></span>
    </div>
    ${open && html`<p class="bw-privacy-row-detail" id=${detailId}>${tk(row.detail)}</p>`}
  </div>`;
}

function RowCard({ rows, expanded, onToggle, readOnly, settings, login }) {
  return html`<div class="bw-privacy-card">
    ${rows.map((row) => html`<${PrivacyRow} key=${row.id} row=${row} open=${expanded.has(row.id)} onToggle=${onToggle}
      readOnly=${readOnly} settings=${settings} login=${login} />`)}
  </div>`;
}

// The footer's switch for the network note; the note itself sits at the end of the body.
export function NetworkToggle({ open, onToggle }) {
  return html`<button type="button" class=${cx('bw-privacy-network-toggle', open && 'bw-privacy-network-open')}
    aria-expanded=${open ? 'true' : 'false'} aria-controls="bw-privacy-network" data-row="network"
    onClick=${() => onToggle('network')}>
    <${Icon} name="globe" size=${13} weight="medium" />
    <span class="bw-privacy-network-text">${tk(NETWORK_TOGGLE_TEXT)}</span>
    <span class="bw-privacy-chevron"><${Icon} name="chevron.forward" size=${10} weight="semibold" /></span>
  </button>`;
}

// The body: band, permissions, their note, data rows and, when open, the network note.
export function PrivacyView({ expanded, onToggle, readOnly, settings = {}, login, children }) {
  return html`<div class="bw-privacy-view">
    <${PrivacyBand} />
    <section class="bw-privacy-section">
      <h3 class="bw-privacy-section-title">${t('Permissions')}</h3>
      <${RowCard} rows=${PERMISSION_ROWS} expanded=${expanded} onToggle=${onToggle} readOnly=${readOnly}
        settings=${settings} login=${login} />
      <p class="bw-privacy-note">${t('Windows doesn’t ask for separate permissions for these. Nothing is watched or captured until you agree.')}</p>
    </section>
    <section class="bw-privacy-section">
      <h3 class="bw-privacy-section-title">${t('Data')}</h3>
      <${RowCard} rows=${DATA_ROWS} expanded=${expanded} onToggle=${onToggle} readOnly=${readOnly}
        settings=${settings} />
    </section>
    ${expanded.has('network') && html`<p class="bw-privacy-network-detail" id="bw-privacy-network">${tk(NETWORK_DETAIL)}</p>`}
    ${children}
  </div>`;
}

export function toggled(set, id) {
  const next = new Set(set);
  if (next.has(id)) next.delete(id);
  else next.add(id);
  return next;
}

// The settings page's inline copy: read-only, every row folded at first.
export function PrivacyEmbedded({ settings, login }) {
  const [expanded, setExpanded] = useState(() => new Set());
  const onToggle = (id) => setExpanded((s) => toggled(s, id));
  return html`<div class="bw-privacy-embedded">
    <${PrivacyView} expanded=${expanded} onToggle=${onToggle} readOnly=${true} settings=${settings} login=${login} />
    <${NetworkToggle} open=${expanded.has('network')} onToggle=${onToggle} />
  </div>`;
}
