// The General tab's texts and addresses, the sync status, the menus and the dashboard's route
// and splitter rules, run in Node.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { load, sent } from './support/modules.mjs';
import { panelState } from './support/panel-state.mjs';

const logic = await load('src/panel/general-logic.js');
const general = await load('src/panel/general.js');
const model = await load('src/panel/model.js');
const syncCards = await load('src/panel/sync-cards.js');
const layout = await load('src/windows/settings/layout.js');
const sidebar = await load('src/windows/settings/sidebar.js');
const { SITE_URL } = await load('gen/site.js');

test('resolveParams: route parameters to the route, sub-tab and drawers', () => {
  const cases = [
    [{ route: 'sync' }, 'sync', {}],
    [{ tab: 'general' }, 'general', {}],
    [{}, 'overview', {}],
    [{ route: 'filtering' }, 'rules', { rulesSubtab: 'quiet' }],
    [{ route: 'rules', subtab: 'appEffects' }, 'rules', { rulesSubtab: 'appEffects' }],
    [{ route: 'feedback' }, 'about', { aboutFeedbackExpanded: true }],
    [{ route: 'updates' }, 'about', {}],
    [{ route: 'about', expand: 'changelog' }, 'about', { aboutChangelogExpanded: true }],
    [{ route: 'about', expand: 'privacy' }, 'about', { aboutPrivacyExpanded: true }],
    [{ route: 'about', expand: 'nonsense' }, 'about', {}],
    [{ route: 'advanced' }, 'general', {}],
    [{ route: 'pack:cyber' }, 'pack:cyber', {}],
    [{ route: 'pack:' }, 'overview', {}],
    [{ route: 'elsewhere', tab: 'general' }, 'general', {}],
    [{ route: 'history' }, 'history', {}],
  ];
  for (const [params, route, patch] of cases) {
    assert.deepEqual(layout.resolveParams(params), { route, patch }, JSON.stringify(params));
  }
  assert.deepEqual(layout.initialDashboardNav({ route: 'sync' }),
    { presentation: 'window', dashboardRoute: 'sync', tab: 'general', visitedRoutes: ['sync'] });
  assert.equal(layout.initialDashboardNav({ route: 'random' }).tab, 'effects');
});

test('splitter: snaps to the rail and back, reports the width once on release', () => {
  const commits = [];
  const s = layout.splitterController(214, (w) => commits.push(w));
  s.press(500);
  const widths = [];
  for (let x = 499; x >= 400; x--) {
    s.move(x);
    widths.push(s.width);
  }
  assert.equal(widths[39], 174);
  assert.equal(widths[41], 172);
  // 214 - 72 = 142: the rail.
  assert.equal(widths[71], 76);
  assert.deepEqual(commits, []);
  s.release();
  assert.deepEqual(commits, [76]);

  s.press(100);
  s.move(133);
  assert.equal(s.width, 76);
  s.move(134);
  assert.equal(s.width, 172);
  s.move(260);
  assert.equal(s.width, 236);
  s.move(400);
  assert.equal(s.width, 280);
  s.release();
  assert.deepEqual(commits, [76, 280]);

  // A press without a move reports nothing; right to left the movement counts the other way.
  s.press(10);
  s.release();
  assert.deepEqual(commits, [76, 280]);
  s.press(300);
  s.move(260, true);
  assert.equal(s.width, 280);
  s.move(420, true);
  assert.equal(s.width, 172);
  s.release();

  const d = layout.splitterController(240, (w) => commits.push(w));
  assert.equal(d.doubleClick(), 76);
  assert.equal(d.doubleClick(), 240);
  assert.deepEqual(commits.slice(-2), [76, 240]);

  const table = [[89, 76], [90, 76], [91, 172], [214, 214], [500, 280], [undefined, 214], [null, 214], [76, 76]];
  for (const [stored, width] of table) assert.equal(layout.storedSidebarWidth(stored), width, String(stored));
  const rail = layout.splitterController(89, () => {});
  assert.equal(rail.width, 76);
  assert.equal(rail.doubleClick(), 214);
});

test('updateDetail for every status', () => {
  const base = { track: 'stable', current: { label: 'v1.4.0 (57)' }, release: { version: '1.5.0' } };
  const cases = [
    ['unavailable', {}, 'Installed version only'],
    ['dev_channel', {}, 'v1.4.0 (57) · Local dev build'],
    ['checking', {}, 'Checking for updates…'],
    ['up_to_date', {}, 'Up to date · Stable'],
    ['up_to_date', { track: 'fast' }, 'Up to date · Early Access'],
    ['available', {}, 'Version 1.5.0 available'],
    ['ahead_of_stable', { release: { version: '1.3.2' } }, 'Ahead of Stable (1.3.2)'],
    ['installing', { progress: 42 }, 'Downloading & installing… (42%)'],
    ['installing', { progress: 100 }, 'Downloading & installing…'],
    ['installing', { progress: 0 }, 'Downloading & installing…'],
    ['installing', {}, 'Downloading & installing…'],
    ['failed', { failure: 'unwritable' }, 'Install folder isn’t writable'],
    ['failed', { failure: 'verification_failed' }, 'Update verification failed'],
    ['failed', { failure: 'network' }, 'Couldn’t reach update server'],
    ['idle', {}, 'v1.4.0 (57) · Stable'],
    ['something_new', { track: 'fast' }, 'v1.4.0 (57) · Early Access'],
  ];
  for (const [status, over, text] of cases) assert.equal(logic.updateDetail({ ...base, status, ...over }), text, `${status} ${JSON.stringify(over)}`);
  // Without an update object: idle, the settings' track and the version label (build 1 when missing).
  assert.deepEqual(logic.updateOf({ app_version: '1.7.1', settings: { update_track: 'fast' } }),
    { status: 'idle', track: 'fast', current: { label: 'v1.7.1 (1)' } });
  assert.equal(logic.updateDetail(logic.updateOf({ ...panelState(), update: undefined })), 'v1.7.1 (110) · Stable');
  assert.equal(logic.updateTrackInfo('fast').title, 'Early Access');
  assert.equal(logic.updateTrackInfo('anything').detail, 'Verified releases only');
});

test('changelog dates and sections', () => {
  const cases = [
    ['2025-03-04T23:30:00-05:00', 'en', 'Mar 4, 2025'],
    ['2025-03-04', 'de', '04.03.2025'],
    ['March 4, 2025 23:30 UTC', 'en', 'Mar 4, 2025'],
    ['Tue, 04 Mar 2025 23:30:00 -0500', 'en', 'Mar 5, 2025'],
    ['not a date at all', 'en', 'not a date'],
    // A tag no engine knows is written as English is.
    ['2025-03-04', 'xx_bad!', 'Mar 4, 2025'],
  ];
  for (const [text, lang, want] of cases) assert.equal(logic.formatChangelogDate(text, lang), want, `${text} ${lang}`);
  assert.deepEqual(logic.changelogSections({ sections: [{ kind: 'added', items: [] }, { kind: 'fixed' }] }), []);
  assert.deepEqual(logic.changelogSections({ sections: [{ kind: 'fixed', items: ['a'] }] }).length, 1);
  assert.deepEqual(['added', 'fixed', 'changed', 'improved', 'other'].map(logic.changelogKindTitle),
    ['Added', 'Fixed', 'Changes', 'Improved', 'Improved']);
});

test('in-page menu placement', () => {
  const win = { width: 396, height: 900 };
  const range = { top: 100, bottom: 800 };
  const anchor = (top, left = 60, right = 250) => ({ top, bottom: top + 30, left, right });
  const cases = [
    ['below, left to right', { anchor: anchor(200), size: { height: 200 }, rtl: false }, { left: 108, top: 234, side: 'below', maxHeight: null }],
    ['kept off the right edge', { anchor: anchor(200, 300, 380), size: { height: 200 }, rtl: false }, { left: 148, top: 234, side: 'below', maxHeight: null }],
    ['small offset', { anchor: anchor(200), size: { height: 200 }, rtl: false, dx: 10 }, { left: 70, top: 234, side: 'below', maxHeight: null }],
    ['right to left', { anchor: anchor(200), size: { height: 200 }, rtl: true }, { left: 8, top: 234, side: 'below', maxHeight: null }],
    ['right to left, room', { anchor: anchor(200, 60, 380), size: { height: 200 }, rtl: true, dx: 10 }, { left: 150, top: 234, side: 'below', maxHeight: null }],
    ['end edge on a control\'s', { anchor: anchor(200, 300, 370), size: { height: 200 }, rtl: false, end: true },
      { left: 150, top: 234, side: 'below', maxHeight: null }],
    ['end edge on a control\'s, right to left', { anchor: anchor(200, 26, 90), size: { height: 200 }, rtl: true, end: true },
      { left: 26, top: 234, side: 'below', maxHeight: null }],
    ['a control too near the edge', { anchor: anchor(200, 2, 90), size: { height: 200 }, rtl: true, end: true },
      { left: 8, top: 234, side: 'below', maxHeight: null }],
    ['above', { anchor: anchor(700), size: { height: 300 }, rtl: false }, { left: 108, top: 396, side: 'above', maxHeight: null }],
    ['neither: the larger side, scrolling', { anchor: anchor(400), size: { height: 600 }, rtl: false },
      { left: 108, top: 434, side: 'below', maxHeight: 360 }],
    ['neither, more room above', { anchor: anchor(600), size: { height: 600 }, rtl: false },
      { left: 108, top: 106, side: 'above', maxHeight: 490 }],
  ];
  for (const [name, args, want] of cases) assert.deepEqual(logic.menuPlacement({ win, range, ...args }), want, name);
});

test('website and changelog addresses per language', () => {
  const cases = [
    ['en', 'en', '/?lang=en', '/changelog/?os=linux&track=stable&lang=en'],
    ['system', 'en', '/', '/changelog/?os=linux&track=stable'],
    ['zh-Hans', 'zh-Hans', '/zh/', '/zh/changelog/?os=linux&track=stable'],
    ['pt-BR', 'pt-BR', '/pt-br/', '/pt-br/changelog/?os=linux&track=stable'],
    ['system', 'zh-Hant', '/zh-hant/', '/zh-hant/changelog/?os=linux&track=stable'],
  ];
  for (const [setting, resolved, home, changelog] of cases) {
    assert.equal(logic.websiteURL(setting, resolved), `${SITE_URL}${home}`, `${setting}/${resolved}`);
    assert.equal(logic.websiteChangelogURL(setting, resolved, 'stable'), `${SITE_URL}${changelog}`, `${setting}/${resolved}`);
  }
  assert.equal(logic.websiteChangelogURL('fr', 'fr', 'fast', 'https://example.test'), 'https://example.test/fr/changelog/?os=linux&track=fast');
  assert.match(SITE_URL, /^https:\/\/[^/]+$/);
  assert.equal(logic.siteHost('https://example.test'), 'example.test');
});

test('sync status: badges, attention, texts', () => {
  const cases = [
    ['disabled', {}, 'Off', 'muted', false],
    ['idle', {}, 'Synced', 'green', false],
    ['idle', { has_pending_local_changes: true }, 'Pending upload', 'muted', false],
    ['syncing', {}, 'Syncing…', 'muted', false],
    ['needs_initial_choice', {}, 'Cloud settings found', 'amber', true],
    ['conflict', {}, 'Sync conflict', 'amber', true],
    ['quota_exceeded', {}, 'Daily write limit reached', 'amber', true],
    ['error', {}, 'Needs attention', 'amber', true],
    ['something', {}, 'Needs attention', 'amber', false],
  ];
  for (const [phase, over, text, tone, attention] of cases) {
    const sync = syncCards.syncOf({ sync: { phase, ...over } });
    assert.deepEqual(syncCards.syncBadge(sync), { text, tone }, phase);
    assert.equal(syncCards.isSyncAttention(sync), attention, phase);
  }
  assert.deepEqual(syncCards.syncOf({}), { ...syncCards.SYNC_DEFAULTS });
  assert.equal(syncCards.isSyncActive(syncCards.syncOf({ sync: { enabled: true } })), true);
  assert.deepEqual(['offline', 'rate_limited', 'payload_too_large', null].map(syncCards.syncErrorText), [
    'Sync paused: unable to reach server. Local changes are saved.', 'Too many requests. Please try again in a moment.',
    'Settings data is too large to sync.', 'Sync failed. Please try again later.']);
  assert.deepEqual([['macos', null], ['windows', null], ['windows', 'Studio PC'], [null, null]].map(([p, d]) => syncCards.syncSourceText(p, d)),
    ['From macOS', 'From Windows', 'From Studio PC', '']);
});

test('menus: excluded apps, meeting apps and languages', () => {
  const running = [{ exe: 'code.exe', name: 'Code' }, { exe: 'obs.exe', name: 'Obs' }, { exe: 'zoom.exe', name: 'Zoom', frontmost: true }];
  const titles = (items) => items.map((i) => (i.kind === 'item' ? `${i.title}${i.disabled ? ' (off)' : ''}` : i.kind === 'header' ? `[${i.title}]` : '--'));
  const excluded = [{ exe: 'OBS.exe', name: 'Obs' }];
  assert.deepEqual(titles(logic.excludedAppsMenu(running, excluded, true, () => {})),
    ['Exclude Frontmost App: Zoom', '--', '[Running Apps]', 'Code', 'Zoom']);
  assert.deepEqual(titles(logic.excludedAppsMenu(running, excluded, false, () => {})), ['[Running Apps]', 'Code', 'Zoom']);
  // The frontmost app already excluded is not offered first either.
  assert.deepEqual(titles(logic.excludedAppsMenu(running, [{ exe: 'zoom.exe' }], true, () => {})), ['[Running Apps]', 'Code', 'Obs']);
  assert.deepEqual(titles(logic.excludedAppsMenu([], [], true, () => {})), ['[Running Apps]', 'No Apps to Exclude (off)']);
  const chosen = [];
  logic.excludedAppsMenu(running, [], true, (exe) => chosen.push(exe))[0].action();
  assert.deepEqual(chosen, ['zoom.exe']);
  const typed = 'Type a Program Name…';
  assert.deepEqual(titles(logic.meetingAppsMenu(running, ['zoom.exe'], () => {}, () => {})), ['[Running Apps]', 'Code', 'Obs', '--', typed]);
  // With nothing running to pick, a name can still be typed.
  const opened = [];
  const empty = logic.meetingAppsMenu(running.slice(0, 1), [{ exe: 'code.exe' }], () => {}, () => opened.push('field'));
  assert.deepEqual(titles(empty), ['[Running Apps]', 'No Apps to Add (off)', '--', typed]);
  empty.at(-1).action();
  assert.deepEqual(opened, ['field']);

  // A typed name is stored as a picked one is: trimmed, ASCII lower-cased (other letters keep
  // their case, as the host does), at most 255 bytes of UTF-8.
  const names = [
    ['  Zoom.EXE\t', 'zoom.exe'], ['teams-for-linux', 'teams-for-linux'], ['ÉCRAN Ä', 'Écran Ä'],
    ['', null], [' \u3000 ', null], ['a'.repeat(255), 'a'.repeat(255)], ['a'.repeat(256), null],
    ['é'.repeat(127), 'é'.repeat(127)], ['é'.repeat(128), null],
  ];
  for (const [text, stored] of names) assert.equal(logic.typedProgramName(text), stored, JSON.stringify(text));

  const langs = general.languageMenuItems(panelState({ system_language: 'fr', resolved_language: 'fr', settings: { language: 'system' } }), () => {});
  assert.equal(langs.length, 18);
  assert.deepEqual([langs[0].title, langs[0].checked, langs[1].kind, langs[2].title], ['Follow System (Français)', true, 'separator', 'English']);
  const picked = general.languageMenuItems(panelState({ system_language: 'xx', resolved_language: 'ar', settings: { language: 'ar' } }), () => {});
  assert.equal(picked[0].title, 'Follow System (العربية)');
  assert.deepEqual(picked.filter((i) => i.checked).map((i) => i.title), ['العربية']);
  assert.equal(logic.languageName('xx'), 'English');
});

test('launch at login follows the desktop entry, else the setting', () => {
  const cases = [[{ launch_at_login: 'needs_approval' }, {}, 'needs_approval'], [{ launch_at_login: 'on' }, { launch_at_login: false }, 'on'],
    [{ launch_at_login: null }, { launch_at_login: true }, 'on'], [{ launch_at_login: undefined }, { launch_at_login: false }, 'off'],
    // An entry of the user's of that name: neither on nor the setting's, whatever the setting says.
    [{ launch_at_login: 'theirs' }, { launch_at_login: true }, 'theirs']];
  for (const [runtime, settings, want] of cases) {
    const state = panelState({ settings });
    state.runtime = runtime;
    assert.equal(model.launchAtLoginState(state), want, JSON.stringify(runtime));
  }
});

test('requestRunningApps asks once and resolves with the reply', async () => {
  const bridge = await load('src/core/bridge.js');
  sent.length = 0;
  const pending = general.requestRunningApps();
  assert.deepEqual(sent, [{ type: 'running_apps' }]);
  bridge.dispatch({ type: 'running_apps', apps: [{ exe: 'a.exe', name: 'A' }] });
  bridge.dispatch({ type: 'running_apps', apps: [{ exe: 'b.exe', name: 'B' }] });
  assert.deepEqual(await pending, [{ exe: 'a.exe', name: 'A' }]);
  const empty = general.requestRunningApps();
  bridge.dispatch({ type: 'running_apps' });
  assert.deepEqual(await empty, []);
});

test('shuffle pill and quick menu', () => {
  const state = (random, settings = {}) => panelState({ random, settings });
  assert.equal(sidebar.shuffleTypeLabel(state({ active_preset_id: 'p', presets: [{ id: 'p', name: 'Calm' }] })), 'Calm');
  assert.equal(sidebar.shuffleTypeLabel(state({ single_pack: 'cyber' })), 'Cyber & Kinetic Pack');
  assert.equal(sidebar.shuffleTypeLabel(state({ all_selected: true })), 'All');
  assert.equal(sidebar.shuffleTypeLabel(state({})), 'Custom');
  const items = sidebar.quickMenuItems(state({ single_pack: 'mirage', active_preset_id: null,
    presets: [{ id: 'a', name: 'Two', usable: true }, { id: 'b', name: 'One', usable: true }, { id: 'c', name: 'Broken', usable: false }] },
  { random_enabled: true, random_presets: [{ id: 'a', variants: ['tv', 'mower'] }, { id: 'b', variants: ['tv'] }, { id: 'c', variants: ['x', 'y'] }] }));
  const summary = items.map((i) => (i.kind === 'item' ? [i.title, i.count ?? null, Boolean(i.checked), i.message ?? i.route] : i.kind));
  assert.deepEqual(summary, [
    'header', ['Two', 2, false, ['preset_activate', { id: 'a' }]],
    'header', ['All Available Effects', 48, false, ['random_quick_pool', {}]],
    ['Included', 2, false, ['random_quick_pool', { pack: 'included' }]],
    ['Launch Effects Pack', 21, false, ['random_quick_pool', { pack: 'launch' }]],
    ['Cyber & Kinetic Pack', 12, false, ['random_quick_pool', { pack: 'cyber' }]],
    ['Mirage & Bloom Pack', 13, true, ['random_quick_pool', { pack: 'mirage' }]],
    'separator', ['Pause Random Shuffle', null, false, ['set_random', { on: false }]], ['Configure Random Pool', null, false, 'random'],
  ]);
});
