// Cloud sync and local backup cards, and the small sync status functions the General tab, the
// dashboard sidebar and the sync page share.
import { html, cx, useState } from '../core/lib.js';
import { styleSheet } from '../core/style.js';
import { send } from '../core/bridge.js';
import { t, tk, currentLanguage, formatDate } from '../core/i18n.js';
import { Icon } from '../core/icons.js';
import { Button } from '../components/buttons.js';
import { Switch } from '../components/switch.js';
import { settingsOf } from './model.js';
import { useFocusRing } from './primitives.js';

styleSheet(new URL('./sync-cards.css', import.meta.url));

export const SYNC_DEFAULTS = Object.freeze({
  available: true, signed_in: true, enabled: false, phase: 'disabled', error_kind: null, revision: 0, last_synced_at: null, last_remote_platform: null,
  last_remote_device_name: null, writes_used_today: 0, daily_write_limit: 50, has_pending_local_changes: false,
  local_tuned_variant_count: 0, remote_snapshot: null, local_backup_notice: null,
});

export function syncOf(state) {
  const own = state?.sync && typeof state.sync === 'object' ? state.sync : {};
  const out = { ...SYNC_DEFAULTS };
  for (const key of Object.keys(SYNC_DEFAULTS)) if (own[key] !== undefined) out[key] = own[key];
  return out;
}

const ATTENTION = ['needs_initial_choice', 'conflict', 'quota_exceeded', 'error'];
export const isSyncAttention = (sync) => ATTENTION.includes(sync?.phase);
export const isSyncActive = (sync) => Boolean(sync?.enabled);
// A build without a service offers no sync at all.
export const isSyncOffered = (sync) => sync?.available !== false;

export function syncBadge(sync) {
  switch (sync.phase) {
    case 'disabled': return { text: t('Off'), tone: 'muted' };
    case 'idle': return sync.has_pending_local_changes
      ? { text: t('Pending upload'), tone: 'muted' } : { text: t('Synced'), tone: 'green' };
    case 'syncing': return { text: t('Syncing…'), tone: 'muted' };
    case 'needs_initial_choice': return { text: t('Cloud settings found'), tone: 'amber' };
    case 'conflict': return { text: t('Sync conflict'), tone: 'amber' };
    case 'quota_exceeded': return { text: t('Daily write limit reached'), tone: 'amber' };
    default: return { text: t('Needs attention'), tone: 'amber' };
  }
}

export function syncErrorText(kind) {
  const texts = {
    offline: 'Sync paused: unable to reach server. Local changes are saved.',
    rate_limited: 'Too many requests. Please try again in a moment.',
    payload_too_large: 'Settings data is too large to sync.',
  };
  return t(texts[kind] ?? 'Sync failed. Please try again later.');
}

export function syncSourceText(platform, device) {
  if (typeof device === 'string' && device) return t('From %@', device);
  if (platform === 'macos') return t('From macOS');
  if (platform === 'windows') return t('From Windows');
  if (platform === 'linux') return t('From Linux');
  return '';
}

export function syncTimeText(seconds, language = currentLanguage()) {
  if (!Number.isFinite(seconds)) return '';
  return formatDate(new Date(seconds * 1000), { month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit' },
    { language });
}

export const SyncBadge = ({ sync }) => {
  const badge = syncBadge(sync);
  return html`<span class=${cx('bw-sync-badge', `bw-sync-badge-${badge.tone}`)}>${badge.text}</span>`;
};

function Comparison({ state, sync }) {
  const remote = sync.remote_snapshot;
  const presets = Array.isArray(settingsOf(state).random_presets) ? settingsOf(state).random_presets.length : 0;
  const source = syncSourceText(remote.updated_platform, remote.updated_device_name);
  return html`<div class="bw-sync-compare">
    <div class="bw-sync-side">
      <span class="bw-sync-side-title"><${Icon} name="icloud" size=${11} weight="semibold" />${t('Cloud version')}</span>
      <span>${t('Cloud v%lld', remote.revision ?? 0)}</span>
      <span>${t('Presets: %lld', remote.preset_count ?? 0)}</span>
      <span>${t('Tuned variants: %lld', remote.tuned_variant_count ?? 0)}</span>
      <span class="bw-sync-faint">${[syncTimeText(remote.updated_at), source].filter(Boolean).join(' · ')}</span>
    </div>
    <div class="bw-sync-side">
      <span class="bw-sync-side-title"><${Icon} name="laptopcomputer" size=${11} weight="semibold" />${t('This PC')}</span>
      <span>${t('Presets: %lld', presets)}</span>
      <span>${t('Tuned variants: %lld', sync.local_tuned_variant_count ?? 0)}</span>
    </div>
  </div>`;
}

const CloudIntro = () => html`<span class="bw-sync-icon"><${Icon} name="icloud" size=${15} weight="semibold" /></span>
  <span class="bw-sync-head">
    <span class="bw-sync-title">${t('Cloud Sync')}</span>
    <span class="bw-sync-description">${t('Keep sounds, speeds, follow-cursor, haptics and saved presets in sync across devices. Each device keeps its own active effect or preset.')}</span>
  </span>`;

export function SyncCloudCard({ state }) {
  const sync = syncOf(state);
  if (!isSyncOffered(sync)) {
    return html`<div class="bw-sync-card" data-sync-phase="unavailable">
      <div class="bw-sync-switch-row"><${CloudIntro} /></div>
      <p class="bw-sync-message" data-sync-unavailable>${t('This build of Brindlewick has no sync service, so your settings stay on this computer. Local backups still work.')}</p>
    </div>`;
  }
  return html`<${CloudSyncControls} state=${state} sync=${sync} />`;
}

function CloudSyncControls({ state, sync }) {
  const [confirming, setConfirming] = useState(false);
  const ring = useFocusRing('sync.toggle', 12);
  const on = sync.enabled;
  // Without an account the switch cannot turn on; one already on stays operable to turn off.
  const locked = !on && !sync.signed_in;
  const conflict = sync.phase === 'conflict';
  const choosing = sync.phase === 'needs_initial_choice' || conflict;
  const syncing = sync.phase === 'syncing';
  const atLimit = sync.writes_used_today >= sync.daily_write_limit;
  const toggle = () => {
    setConfirming(false);
    send('sync_toggle', { on: !on });
  };
  return html`<div class="bw-sync-card" data-sync-phase=${sync.phase}>
    <button type="button" ...${ring} class="bw-sync-switch-row" role="switch" aria-checked=${on ? 'true' : 'false'}
      disabled=${locked} onClick=${toggle}>
      <span class="bw-sync-icon"><${Icon} name="icloud" size=${15} weight="semibold" /></span>
      <span class="bw-sync-head">
        <span class="bw-sync-title">${t('Cloud Sync')}${on && html` <${SyncBadge} sync=${sync} />`}</span>
        <span class="bw-sync-description">${t('Keep sounds, speeds, follow-cursor, haptics and saved presets in sync across devices. Each device keeps its own active effect or preset.')}</span>
      </span>
      <${Switch} on=${on} />
    </button>
    <p class="bw-sync-note">${t('Devices with Cloud Sync turned on share these preferences automatically. App lists, skip rules, window titles and Close History stay local.')}</p>
    ${locked && html`<p class="bw-sync-message bw-sync-amber" data-sync-signed-out>${t('No account is signed in on this computer. Sign in to turn on Cloud Sync.')}</p>`}
    ${on && html`<div class="bw-sync-strip">
      ${sync.revision > 0 && html`<span>${t('Cloud v%lld', sync.revision)}</span>`}
      ${sync.last_synced_at !== null && html`<span>${t('Last synced %@', syncTimeText(sync.last_synced_at))}</span>`}
      ${syncSourceText(sync.last_remote_platform, sync.last_remote_device_name) && html`<span>
        ${syncSourceText(sync.last_remote_platform, sync.last_remote_device_name)}</span>`}
      <span class=${cx(atLimit && 'bw-sync-amber')}>${t('Writes today: %lld / %lld', sync.writes_used_today, sync.daily_write_limit)}</span>
    </div>`}
    ${on && choosing && sync.remote_snapshot && html`<div class="bw-sync-choice">
      <div class="bw-sync-choice-title">${t(conflict ? 'Sync conflict' : 'Cloud settings found')}</div>
      <p class="bw-sync-choice-body">${t(conflict
        ? 'Changes were made on another device while offline. Choose which version to keep.'
        : 'Choose whether to apply your existing cloud preferences to this PC or upload this PC’s preferences to overwrite the cloud.')}</p>
      <${Comparison} state=${state} sync=${sync} />
      <div class="bw-sync-buttons">
        <${Button} variant="primary" size="small" data-item="sync.use-cloud" onClick=${() => send('sync_resolve', { use_cloud: true })}>
          ${t('Use Cloud Settings')}</${Button}>
        <${Button} size="small" data-item="sync.upload" onClick=${() => send('sync_resolve', { use_cloud: false })}>
          ${t('Upload This PC’s Settings')}</${Button}>
      </div>
    </div>`}
    ${on && sync.phase === 'quota_exceeded' && html`<p class="bw-sync-message bw-sync-amber">
      ${t('Daily write limit reached (%lld / %lld). Local changes are saved; syncing resumes after UTC midnight.',
        sync.writes_used_today, sync.daily_write_limit)}</p>`}
    ${on && sync.phase === 'error' && html`<p class="bw-sync-message bw-sync-amber">${syncErrorText(sync.error_kind)}</p>`}
    ${on && html`<div class="bw-sync-buttons">
      <${Button} size="small" data-item="sync.now" disabled=${syncing || choosing} onClick=${() => send('sync_now')}>
        <${Icon} name="arrow.triangle.2.circlepath" size=${11} weight="semibold" />${t(syncing ? 'Syncing…' : 'Sync Now')}</${Button}>
      ${confirming
        ? html`<${Button} size="small" data-item="sync.cancel" onClick=${() => setConfirming(false)}>${t('Cancel')}</${Button}>
          <${Button} variant="destructive" size="small" data-item="sync.confirm-delete" onClick=${() => {
            setConfirming(false);
            send('sync_delete_cloud');
          }}>${t('Confirm Delete')}</${Button}>`
        : html`<${Button} variant="destructive" size="small" data-item="sync.delete" onClick=${() => setConfirming(true)}>
          <${Icon} name="trash" size=${11} weight="semibold" />${t('Delete Cloud Data')}</${Button}>`}
    </div>`}
  </div>`;
}

export function SyncLocalBackupCard({ state }) {
  const notice = syncOf(state).local_backup_notice;
  return html`<div class="bw-sync-card bw-backup-card">
    <div class="bw-sync-switch-row">
      <span class="bw-sync-icon"><${Icon} name="externaldrive" size=${15} weight="semibold" /></span>
      <span class="bw-sync-head">
        <span class="bw-sync-title">${t('Local Backup')}</span>
        <span class="bw-sync-description">${t('Export or import a .brindlewick file with the same pure-preference set.')}</span>
      </span>
    </div>
    <div class="bw-sync-buttons">
      <${Button} size="small" data-item="backup.export" onClick=${() => send('sync_export_local')}>
        <${Icon} name="square.and.arrow.up" size=${11} weight="semibold" />${t('Export Settings…')}</${Button}>
      <${Button} size="small" data-item="backup.import" onClick=${() => send('sync_import_local')}>
        <${Icon} name="square.and.arrow.down" size=${11} weight="semibold" />${t('Import Settings…')}</${Button}>
    </div>
    ${notice && typeof notice.key === 'string' && html`<p class=${cx('bw-sync-message', notice.tone === 'success' ? 'bw-sync-green' : 'bw-sync-amber')}>
      ${notice.arg === null || notice.arg === undefined ? tk(notice.key) : tk(notice.key, notice.arg)}</p>`}
  </div>`;
}
