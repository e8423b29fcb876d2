// What can stand above the content: the setup card and the notes (another edition running, an
// update ready to install, animations turned off by the desktop).
import { html, cx } from '../core/lib.js';
import { styleSheet } from '../core/style.js';
import { send } from '../core/bridge.js';
import { host } from '../core/host.js';
import { t } from '../core/i18n.js';
import { Icon } from '../core/icons.js';
import { runtime, settingsOf } from './model.js';
import { useFocusRing } from './primitives.js';

styleSheet(new URL('./cards.css', import.meta.url));

const EDITIONS = { 'direct': 'Brindlewick (Website)', 'ms-store': 'Brindlewick (Microsoft Store)', 'steam': 'Brindlewick (Steam)' };

export function otherEdition(state) {
  const other = state?.concurrent_other_channel ?? state?.steam?.concurrent_other_channel ?? null;
  return typeof other === 'string' && other ? other : null;
}

export function notesFor(state) {
  const notes = [];
  const other = otherEdition(state);
  if (other) {
    notes.push({ id: 'edition', tone: 'warning', icon: 'exclamationmark.triangle.fill',
      title: t('Another edition of Brindlewick is running (%@). Quit one copy to avoid duplicate close animations.',
        t(EDITIONS[other] ?? 'Brindlewick Demo (Steam)')) });
  }
  const update = state?.update;
  if (update?.status === 'available' && update.release) {
    const fast = (update.track ?? settingsOf(state).update_track) === 'fast';
    notes.push({ id: 'update', tone: 'update', icon: 'arrow.down.circle.fill',
      title: t(fast ? 'Brindlewick %@ (Early Access) is ready to install.' : 'Brindlewick %@ is ready to install.',
        update.release.version ?? ''),
      detail: update.release.summary || '',
      action: { label: t('Update & Restart'), description: t('Downloads, verifies and installs the new version'),
        run: () => send('update_check_or_install') } });
  }
  if (runtime(state).reduce_motion) {
    notes.push({ id: 'motion', tone: 'warning', icon: 'exclamationmark.triangle.fill',
      title: t('Animation effects are off in Windows, so animations and sounds stay silent.') });
  }
  return notes;
}

export function Note({ note }) {
  const ring = useFocusRing(`note.${note.id}`, 7);
  return html`<div class=${cx('bw-note', `bw-note-${note.tone}`)} data-note=${note.id}>
    <${Icon} name=${note.icon} size=${13} weight="semibold" class="bw-note-icon" />
    <div class="bw-note-text">
      <div class="bw-note-title">${note.title}</div>
      ${note.detail && html`<div class="bw-note-detail">${note.detail}</div>`}
    </div>
    ${note.action && html`<button type="button" ...${ring} class="bw-note-action" aria-description=${note.action.description}
      onClick=${note.action.run}>${note.action.label}</button>`}
  </div>`;
}

export function SetupCard() {
  const ring = useFocusRing('setup', 12);
  return html`<button type="button" ...${ring} class="bw-setup-card" aria-label=${t('Continue Setup')}
    aria-description=${t('Setup incomplete. Returns to the guide to pick an effect and review privacy.')}
    onClick=${() => host.open('onboarding')}>
    <span class="bw-setup-icon"><${Icon} name="sparkles" size=${14} weight="semibold" /></span>
    <span class="bw-setup-text">
      <span class="bw-setup-title">${t('Setup incomplete')}</span>
      <span class="bw-setup-detail">${t('Finish setup to start')}</span>
    </span>
    <span class="bw-setup-pill">${t('Continue')}</span>
  </button>`;
}
