// The General tab with everything it can show at once: a meeting app running, excluded and quiet
// apps, a startup entry waiting for approval, a sync conflict and an update. Read in the DOM and
// drawn in Chromium from the same state.
import { panelState } from './panel-state.mjs';

export const busyGeneral = (over = {}) => panelState({
  runtime: { active_meeting_app: 'Zoom', excluded_apps: [{ exe: 'obs64.exe', name: 'Obs64' }, { exe: 'steam.exe', name: 'Steam' }],
    meeting_quiet_custom_apps: [{ exe: 'webex.exe', name: 'Webex' }], launch_at_login: 'needs_approval' },
  settings: { capture_window_content: false, app_skip_rules: [{}, {}], cloud_sync_enabled: true, ...over.settings },
  sync: { enabled: true, phase: 'conflict' },
  update: { status: 'available', track: 'stable', current: { label: 'v1.7.1 (110)' }, release: { version: '1.8.0', summary: 'Faster start' },
    just_updated_version: '1.7.1' },
  ...over,
  settings: { capture_window_content: false, app_skip_rules: [{}, {}], cloud_sync_enabled: true, ...over.settings },
});

// The looks the tab is shown in, as state changes laid over it.
export const GENERAL_LOOKS = [['light', {}], ['dark', { settings: { appearance: 'dark' } }],
  ['arabic', { resolved_language: 'ar', settings: { language: 'ar' } }]];
