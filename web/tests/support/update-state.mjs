// An update on offer with a loaded changelog of four releases, two of them before version 1: what
// the dashboard's about page shows, read in the DOM and drawn in Chromium from the same state.
const CHANGELOG = {
  status: 'loaded', track: 'stable', updated_at: '2025-03-10', latest_version: '1.8.0', stable_version: '1.8.0',
  releases: [
    { version: '1.8.0', build: 120, track: 'stable', published_at: '2025-03-10', promoted_at: null,
      content: { lead: 'Faster start and a new pack.', sections: [{ kind: 'added', style: 'unordered', items: ['Mirage & Bloom pack'] }] } },
    { version: '1.7.1', build: 110, track: 'fast', published_at: '2025-02-01', promoted_at: '2025-02-08',
      content: { sections: [{ kind: 'fixed', style: 'unordered', items: ['Sound after resume'] }] } },
    { version: '0.9.2', build: 90, track: 'stable', published_at: '2024-11-02', promoted_at: null, content: null },
    { version: '0.8.0', build: 80, track: 'stable', published_at: '2024-09-02', promoted_at: null, content: null },
  ],
};

export const UPDATE = { status: 'available', failure: null, progress: null, track: 'stable', consented: true, just_updated_version: '1.7.1',
  current: { version: '1.7.1', build: 110, label: 'v1.7.1 (110)' },
  release: { version: '1.8.0', build: 120, published_at: '2025-03-10', promoted_at: null, summary: 'Faster start', changelog: null, mode: 'in_place' },
  changelog: CHANGELOG };

// The rules, sync and about pages with something to show on each: a meeting app running, a sync
// error and the update above.
export const BUSY_PAGES = { runtime: { active_meeting_app: 'Zoom' }, update: UPDATE, sync: { enabled: true, phase: 'error', error_kind: 'network' },
  settings: { cloud_sync_enabled: true } };

// A build without an update server, then an update on offer whose notes hold markup: the
// manifest's and the feed's texts are unsigned, and the page shows them as the text they are.
const CURRENT = { version: '1.7.1', build: 110, label: 'v1.7.1 (110)' };
export const NO_UPDATE_SERVER = { status: 'unavailable', failure: null, progress: null, track: 'stable', consented: true,
  just_updated_version: null, current: CURRENT, release: null, changelog: { status: 'unavailable', track: 'stable', releases: [] } };
export const MARKUP = '<img src="x" onerror="window.__injected = 1"><b>bold</b>';
const MARKUP_NOTES = { lead: MARKUP, sections: [{ kind: 'added', style: 'unordered', items: [MARKUP] }] };
export const OFFERED_WITH_MARKUP = { ...NO_UPDATE_SERVER, status: 'available',
  release: { version: '1.8.0', build: 120, published_at: '2025-03-10', promoted_at: null, summary: MARKUP, changelog: MARKUP_NOTES, mode: 'in_place' },
  changelog: { status: 'loaded', track: 'stable', updated_at: null, latest_version: '1.8.0', stable_version: null,
    releases: [{ version: '1.8.0', build: 120, track: 'stable', published_at: '2025-03-10', promoted_at: null, content: MARKUP_NOTES }] } };
