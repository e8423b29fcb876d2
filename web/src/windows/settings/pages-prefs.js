// The dashboard's preference pages (general, rules, sync, about) and the routes that embed other
// pages' views (random shuffle and close history).
import { html, cx, useState, useEffect, useRef, useCallback } from '../../core/lib.js';
import { send } from '../../core/bridge.js';
import { host } from '../../core/host.js';
import { t, currentLanguage, ltrIsolated, formatNumber } from '../../core/i18n.js';
import { Icon } from '../../core/icons.js';
import { AppLogo } from '../../components/app-logo.js';
import { Button } from '../../components/buttons.js';
import { settingsOf, runtime, meetingQuietOn, randomState, launchAtLoginState } from '../../panel/model.js';
import { nav, navigate } from '../../panel/nav.js';
import { Row, Card, Divider } from '../../panel/primitives.js';
import {
  AppearanceRow, LanguageRow, LaunchAtLoginRow, PlaybackCaptureRows, MeetingQuietRows, ExcludedApps, UpdateRows,
  UsageStatsRow, WebsiteShareRow, ChangelogContent,
} from '../../panel/general.js';
import { updateOf, updateTrackInfo, formatChangelogDate, websiteChangelogURL } from '../../panel/general-logic.js';
import { ChannelBadge, versionLabel } from '../../panel/header.js';
import { SyncCloudCard, SyncLocalBackupCard, syncOf, isSyncAttention } from '../../panel/sync-cards.js';
import { RandomBanner } from '../../panel/library.js';
import { HistoryView } from '../history/history-view.js';
import { skipRulesOf, excludedOf, appEffectsOf } from '../history/history-data.js';
import { RandomEffectView, useRandomUi } from '../random/random-view.js';
import { FeedbackView, newDraft, prefilledDraft } from '../feedback/feedback-view.js';
import { PrivacyEmbedded } from '../privacy/privacy-view.js';
import { hasConsent } from '../privacy/index.js';

const chevron = () => html`<${Icon} name="chevron.forward" size=${10} weight="bold" />`;

function Section({ title, id, children }) {
  return html`<section class="bw-pref-section" data-section=${id}>
    <h3 class="bw-pref-heading">${title}</h3>
    <${Card} class="bw-pref-card">${children}</${Card}>
  </section>`;
}

function SubTabs({ tabs, value, onChange }) {
  return html`<div class="bw-subtabs" role="tablist">
    ${tabs.map((tab) => html`<button type="button" key=${tab.id} role="tab" aria-selected=${value === tab.id ? 'true' : 'false'}
      data-subtab=${tab.id} class=${cx('bw-subtab', value === tab.id && 'bw-subtab-on')} onClick=${() => onChange?.(tab.id)}>
      ${tab.icon && html`<${Icon} name=${tab.icon} size=${11} weight="semibold" />`}${tab.title}
      ${tab.badge && html`<span class=${cx('bw-subtab-badge', tab.tone && `bw-subtab-badge-${tab.tone}`)}>${tab.badge}</span>`}
    </button>`)}
  </div>`;
}

export function GeneralPage({ state }) {
  return html`<div class="bw-pref-page" data-page="general">
    <${Section} id="appearance" title=${t('Appearance & Startup')}>
      <${AppearanceRow} state=${state} /><${Divider} inset=${12} />
      <${LanguageRow} state=${state} /><${Divider} inset=${12} />
      <${LaunchAtLoginRow} state=${state} />
    </${Section}>
    <${Section} id="playback" title=${t('Playback & Capture')}>
      <${PlaybackCaptureRows} state=${state} />
    </${Section}>
  </div>`;
}

const openDiagnostics = () => nav.set({ embeddedDiagnosticsOpen: true });

// The sub-tabs of the rules page with their badges.
export function rulesTabs(state) {
  const skip = skipRulesOf(state).length + excludedOf(state).size;
  const effects = appEffectsOf(state).length;
  const quiet = meetingQuietOn(state) && Boolean(runtime(state).active_meeting_app);
  return [
    { id: 'quiet', icon: 'video.slash', title: t('Quiet & Exclusions'), badge: quiet ? '●' : null, tone: 'amber' },
    { id: 'skipRules', icon: 'line.3.horizontal.decrease.circle', title: t('Skip Rules'), badge: skip > 0 ? formatNumber(skip) : null },
    { id: 'appEffects', icon: 'sparkles', title: t('App Effects'), badge: effects > 0 ? formatNumber(effects) : null },
  ];
}

export function RulesPage({ state, active }) {
  const subtab = nav.use((v) => v.rulesSubtab);
  const tab = ['skipRules', 'appEffects'].includes(subtab) ? subtab : 'quiet';
  return html`<div class="bw-pref-page bw-tabbed-page" data-page="rules">
    <${SubTabs} tabs=${rulesTabs(state)} value=${tab} onChange=${(id) => nav.set({ rulesSubtab: id })} />
    ${tab === 'quiet' ? html`
      <${Section} id="meeting" title=${t('Meeting & Recording Quiet')}><${MeetingQuietRows} state=${state} /></${Section}>
      <${Section} id="excluded" title=${t('Excluded Apps')}><${ExcludedApps} state=${state} presentation="window" /></${Section}>`
      : html`<${HistoryView} state=${state} mode=${tab} active=${active} onDiagnose=${openDiagnostics} />`}
  </div>`;
}

export function SyncPage({ state }) {
  const attention = isSyncAttention(syncOf(state));
  return html`<div class="bw-pref-page bw-tabbed-page" data-page="sync">
    <${SubTabs} tabs=${[{ id: 'cloud', icon: 'icloud', title: t('Cloud Sync'), badge: attention ? '!' : null, tone: 'amber' }]} value="cloud" />
    <${Section} id="cloud" title=${t('Cloud Sync')}><${SyncCloudCard} state=${state} /></${Section}>
    <${Section} id="backup" title=${t('Local Backup')}><${SyncLocalBackupCard} state=${state} /></${Section}>
  </div>`;
}

const major = (version) => Number.parseInt(String(version ?? '').split('.')[0], 10) || 0;

// Releases of version 1 and later first; those of 0.x wait behind a button when there are others.
export function releaseGroups(releases) {
  const list = Array.isArray(releases) ? releases.filter((r) => r && typeof r === 'object') : [];
  const current = list.filter((r) => major(r.version) >= 1);
  if (current.length === 0) return { shown: list, earlier: [] };
  return { shown: current, earlier: list.filter((r) => major(r.version) < 1) };
}

function ReleaseCard({ release, update, state }) {
  const available = update.status === 'available' && update.release?.version === release.version;
  const installed = release.version === state?.app_version;
  const date = release.promoted_at || release.published_at;
  return html`<article class="bw-release" data-release=${release.version}>
    <div class="bw-release-head">
      <span class="bw-release-version">${ltrIsolated(`v${release.version}`)}</span>
      ${available && html`<span class="bw-release-tag bw-release-tag-accent">${t('Update available')}</span>`}
      ${installed && html`<span class="bw-release-tag">${t('Installed')}</span>`}
      ${release.track === 'fast' && html`<span class="bw-release-tag bw-release-tag-early">${t('Early Access')}</span>`}
      <span class="hv-filler"></span>
      ${date && html`<span class="bw-release-date">${formatChangelogDate(date, currentLanguage())}</span>`}
    </div>
    <${ChangelogContent} log=${release.content} compact=${true} />
  </article>`;
}

function ChangelogDrawer({ state, update }) {
  const [showEarlier, setShowEarlier] = useState(false);
  const log = update.changelog ?? {};
  const s = settingsOf(state);
  const track = updateTrackInfo(log.track ?? update.track).title;
  const url = websiteChangelogURL(s.language, state?.resolved_language, log.track ?? update.track);
  const loaded = log.status === 'loaded';
  const releases = Array.isArray(log.releases) ? log.releases : [];
  let body;
  if (log.status === 'unavailable') {
    // This build names no update server: there are no notes to load.
    body = html`<div class="bw-changelog-note" data-notes-unavailable><p>${t('Release notes aren’t available in this build.')}</p></div>`;
  } else if (!hasConsent(state)) {
    body = html`<div class="bw-changelog-note"><p>${t('Accept the Privacy Notice to load release notes.')}</p>
      <${Button} size="small" onClick=${() => host.open('privacy')}>${t('Review Privacy Notice')}</${Button}></div>`;
  } else if (log.status === 'failed') {
    body = html`<div class="bw-changelog-note"><p>${t('Couldn’t load release notes')}</p>
      <${Button} size="small" onClick=${() => send('changelog_load', { force: true })}>${t('Retry')}</${Button}></div>`;
  } else if (!loaded) {
    body = html`<div class="bw-changelog-note"><span class="bw-spinner" role="progressbar"></span><p>${t('Loading release notes…')}</p></div>`;
  } else if (releases.length === 0) {
    body = html`<div class="bw-changelog-note"><p>${t('No releases published on this track yet.')}</p></div>`;
  } else {
    const { shown, earlier } = releaseGroups(releases);
    body = html`${[...shown, ...(showEarlier ? earlier : [])].map((r) => html`<${ReleaseCard} key=${r.version} release=${r}
        update=${update} state=${state} />`)}
      ${earlier.length > 0 && !showEarlier && html`<button type="button" class="bw-link bw-earlier" data-action="earlier"
        onClick=${() => setShowEarlier(true)}>${t('Show %lld earlier releases', earlier.length)}</button>`}`;
  }
  return html`<div class="bw-changelog-drawer" data-changelog>
    <div class="bw-changelog-bar">
      <span class="bw-changelog-track">${t('Windows · %@', track)}</span>
      ${loaded && html`<span class="bw-changelog-count">${t('%lld releases', releases.length)}</span>`}
      <span class="hv-filler"></span>
      <button type="button" class="bw-link" onClick=${() => host.openUrl(url)}>${t('View on website')}
        <${Icon} name="arrow.up.forward" size=${9} weight="bold" /></button>
    </div>
    ${body}
  </div>`;
}

function releaseNotesDetail(update) {
  const log = update.changelog ?? {};
  if (update.status === 'available' && update.release?.version) return t('Version %@ available', update.release.version);
  if (log.status === 'loaded') {
    return `${t('%lld releases', Array.isArray(log.releases) ? log.releases.length : 0)} · ${updateTrackInfo(log.track ?? update.track).title}`;
  }
  return t('View version history');
}

// Opening the notes loads them (once consented) and counts as having seen what was installed.
function toggleChangelog(state, open) {
  nav.set({ aboutChangelogExpanded: open });
  if (!open) return;
  if (hasConsent(state)) send('changelog_load', { force: false });
  if (updateOf(state).just_updated_version) send('dismiss_just_updated');
}

export function AboutPage({ state }) {
  const u = updateOf(state);
  const s = settingsOf(state);
  const changelogOpen = nav.use((v) => v.aboutChangelogExpanded);
  const privacyOpen = nav.use((v) => v.aboutPrivacyExpanded);
  const feedbackOpen = nav.use((v) => v.aboutFeedbackExpanded);
  const prefill = nav.use((v) => v.feedbackPrefill);
  const [draft, replaceDraft] = useState(() => (prefill ? prefilledDraft(prefill.summary) : newDraft()));
  const setDraft = useCallback((patch) => replaceDraft((d) => ({ ...d, ...(typeof patch === 'function' ? patch(d) : patch) })), []);
  const seenPrefill = useRef(prefill?.nonce ?? 0);
  useEffect(() => {
    if (!prefill || prefill.nonce === seenPrefill.current) return;
    seenPrefill.current = prefill.nonce;
    replaceDraft(prefilledDraft(prefill.summary));
  }, [prefill]);
  // A drawer opened by a route parameter loads like one opened here.
  useEffect(() => {
    if (changelogOpen) toggleChangelog(state, true);
  }, []);
  const unread = u.status === 'available' || Boolean(u.just_updated_version);
  return html`<div class="bw-pref-page" data-page="about">
    ${u.just_updated_version && html`<div class="bw-updated-strip" data-updated-strip>
      <${Icon} name="sparkles" size=${12} weight="semibold" />
      <span>${t('Updated to v%@', u.just_updated_version)}</span>
      <button type="button" class="bw-link" onClick=${() => toggleChangelog(state, true)}>${t('See what’s new')}</button>
      <span class="hv-filler"></span>
      <button type="button" class="hv-icon-button" aria-label=${t('Close')} title=${t('Close')} onClick=${() => send('dismiss_just_updated')}>
        <${Icon} name="xmark" size=${10} weight="bold" /></button>
    </div>`}
    <${Section} id="version" title=${t('Version & Updates')}>
      <div class="bw-about-head">
        <${AppLogo} size=${38} />
        <span class="bw-about-name">
          <span class="bw-about-title">Brindlewick <${ChannelBadge} state=${state} /></span>
          <span class="bw-about-version" translate=${false}>${ltrIsolated(versionLabel(state))}</span>
        </span>
      </div>
      <${Divider} inset=${12} />
      <${UpdateRows} state=${state} />
      <${Divider} inset=${12} />
      <${Row} item="about.changelog" icon="doc.text" title=${t('Release Notes')} detail=${releaseNotesDetail(u)}
        aria-expanded=${changelogOpen ? 'true' : 'false'} onClick=${() => toggleChangelog(state, !changelogOpen)}
        trailing=${html`${unread && html`<span class="bw-unread-dot"></span>`}<${Icon} name="chevron.right" size=${10} weight="bold"
          class=${cx('bw-chevron', changelogOpen && 'bw-chevron-open')} />`} />
      ${changelogOpen && html`<${ChangelogDrawer} state=${state} update=${u} />`}
    </${Section}>
    <${Section} id="privacy" title=${t('Permissions & Privacy')}>
      <${Row} item="about.privacy" icon="lock.shield" title=${t('Permissions & Privacy')} detail=${t('Your screen stays on your PC.')}
        aria-expanded=${privacyOpen ? 'true' : 'false'} onClick=${() => nav.set({ aboutPrivacyExpanded: !privacyOpen })}
        trailing=${html`<${Icon} name="chevron.right" size=${10} weight="bold" class=${cx('bw-chevron', privacyOpen && 'bw-chevron-open')} />`} />
      ${privacyOpen && html`<div class="bw-inline-drawer"><${PrivacyEmbedded} settings=${s} login=${launchAtLoginState(state)} /></div>`}
      <${Divider} inset=${12} />
      <${UsageStatsRow} state=${state} />
    </${Section}>
    <${Section} id="help" title=${t('Help & Feedback')}>
      <${Row} item="about.diagnostics" icon="stethoscope" title=${t('Window Diagnostics')}
        detail=${t('Inspect why a closing window did or didn’t animate')} trailing=${chevron()} onClick=${openDiagnostics} />
      <${Divider} inset=${12} />
      <${Row} item="about.guide" icon="sparkles" title=${t('Welcome Guide')} detail=${t('Revisit the interactive intro and setup walkthrough')}
        trailing=${chevron()} onClick=${() => host.open('onboarding', { replay: '1' })} />
      <${Divider} inset=${12} />
      <${Row} item="about.feedback" icon="bubble.left" title=${t('Send Feedback')} detail=${t('Report an issue or suggest an effect')}
        aria-expanded=${feedbackOpen ? 'true' : 'false'} onClick=${() => nav.set({ aboutFeedbackExpanded: !feedbackOpen })}
        trailing=${html`<${Icon} name="chevron.right" size=${10} weight="bold" class=${cx('bw-chevron', feedbackOpen && 'bw-chevron-open')} />`} />
      ${feedbackOpen && html`<div class="bw-inline-drawer"><${FeedbackView} draft=${draft} setDraft=${setDraft} embedded /></div>`}
      <${Divider} inset=${12} />
      <${WebsiteShareRow} state=${state} />
    </${Section}>
  </div>`;
}

export function RandomPage({ state, active }) {
  const [ui, set] = useRandomUi();
  const wasActive = useRef(false);
  useEffect(() => {
    if (active) {
      wasActive.current = true;
      send('random_session_begin');
    } else if (wasActive.current) {
      send('random_session_end', { force: false });
    }
  }, [active]);
  const on = Boolean(settingsOf(state).random_enabled);
  const dirty = randomState(state).has_changes === true;
  return html`<div class="bw-random-page" data-page="random">
    <div class=${cx('bw-random-card', on && 'bw-random-card-on')}><${RandomBanner} state=${state} showPresets=${false} /></div>
    <${RandomEffectView} state=${state} ui=${ui} set=${set} embedded />
    <div class=${cx('bw-unsaved', dirty && 'bw-unsaved-shown')} data-unsaved=${dirty ? 'shown' : 'hidden'} aria-hidden=${dirty ? 'false' : 'true'}>
      <span class="bw-unsaved-text">${t('Unsaved changes')}</span>
      <span class="hv-filler"></span>
      <${Button} size="small" tabindex=${dirty ? 0 : -1} onClick=${() => send('random_discard')}>${t('Cancel')}</${Button}>
      <${Button} size="small" variant="primary" tabindex=${dirty ? 0 : -1} onClick=${() => send('random_save')}>${t('Save')}</${Button}>
    </div>
  </div>`;
}

export function HistoryPage({ state, active }) {
  const selection = nav.use((v) => v.historySelection);
  return html`<div class="bw-history-page" data-page="history">
    <${HistoryView} state=${state} mode="timeline" active=${active} selection=${selection}
      onSelect=${(next) => nav.set({ historySelection: next })} onDiagnose=${openDiagnostics}
      onManageRules=${() => {
        nav.set({ rulesSubtab: 'skipRules' });
        navigate('rules');
      }} />
  </div>`;
}

