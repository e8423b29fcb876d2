// The close history's derived values and its cache, run in Node. Times are made from local dates,
// so the tests hold in any time zone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { load, sent } from './support/modules.mjs';
import { panelState } from './support/panel-state.mjs';
import { historyScenario } from './support/history.mjs';

const data = await load('src/windows/history/history-data.js');

const at = (day, hour = 12, minute = 0) => new Date(2025, 2, day, hour, minute).getTime();
const NOW = at(14, 16, 20);
let serial = 0;
const record = (over = {}) => ({ id: `R${(serial += 1)}`, closed_at: NOW, exe: 'xterm', app_name: 'Xterm', width: 700, height: 400,
  outcome: { kind: 'played', effect: 'tv', style: 'default', snapshot: true }, title: null, loaded_from_disk: false, ...over });
const skipped = (kind, over = {}) => record({ outcome: { kind: 'skipped', reason: { kind } }, ...over });
const newestFirst = (list) => [...list].sort((a, b) => b.closed_at - a.closed_at);

test('the data module asks for the history once when it loads', () => {
  assert.deepEqual(sent.filter((m) => m.type === 'history_request'), [{ type: 'history_request' }]);
});

test('appends extend the list only when they follow the cached revision', () => {
  const requests = () => sent.filter((m) => m.type === 'history_request').length;
  data.resetHistoryCache();
  const before = requests();
  // Nothing cached yet: the append cannot be placed.
  assert.equal(data.receiveHistoryAppend({ prev_revision: 0, revision: 1, record: record() }), false);
  assert.equal(requests(), before + 1);

  const scenario = historyScenario();
  data.receiveHistoryUpdate(scenario.messages.history_update);
  const full = data.getHistory();
  assert.equal(full.revision, 0);
  assert.equal(full.records.length, scenario.messages.history_update.records.length);
  assert.equal(full.records[0].closed_at, Math.max(...full.records.map((r) => r.closed_at)), 'newest first');

  assert.equal(data.receiveHistoryAppend(scenario.messages.history_append), true);
  const second = record({ id: 'NEXT', closed_at: scenario.now });
  assert.equal(data.receiveHistoryAppend({ prev_revision: 1, record: second }), true, 'a missing revision counts one up');
  const after = data.getHistory();
  assert.deepEqual(after.records.slice(0, 2).map((r) => r.id), ['NEXT', scenario.messages.history_append.record.id]);
  assert.equal(after.revision, 2);
  assert.deepEqual(after.ruleMatches, scenario.messages.history_append.rule_matches, 'kept when the append has none');

  // A gap (or a missing record) is not guessed at: the page asks again and keeps what it had.
  for (const m of [{ prev_revision: 3, revision: 4, record: record() }, { prev_revision: 2, revision: 3 }]) {
    const asked = requests();
    assert.equal(data.receiveHistoryAppend(m), false);
    assert.equal(requests(), asked + 1);
    assert.equal(data.getHistory(), after);
  }

  // The list keeps at most 8000 records.
  data.receiveHistoryUpdate({ revision: 5, records: Array.from({ length: 8000 }, (_, i) => record({ id: `B${i}`, closed_at: NOW - 8000 + i })) });
  data.receiveHistoryAppend({ prev_revision: 5, revision: 6, record: record({ id: 'TOP' }) });
  const capped = data.getHistory().records;
  assert.equal(capped.length, 8000);
  assert.deepEqual([capped[0].id, capped.at(-1).id], ['TOP', 'B1']);
});

test('chart scale, bar heights and the split bar', () => {
  for (const [highest, top] of [[0, 6], [3, 6], [6, 6], [7, 10], [10, 10], [11, 12], [13, 16], [16, 16], [17, 20]]) {
    assert.equal(data.chartTop(highest), top, `highest ${highest}`);
  }
  const cases = [
    // played, not played, top, filter -> whole, played part, not-played part
    [1, 1, 6, 'all', 22, 11, 10],
    [0, 0, 6, 'all', 0, 0, 0],
    [1, 0, 16, 'all', 4, 4, 0],
    [1, 1, 16, 'all', 8, 4, 3],
    [1, 40, 40, 'all', 66, 2, 63],
    [40, 1, 40, 'all', 66, 63, 2],
    [1, 1, 64, 'all', 5, 2, 2],
    [3, 2, 6, 'played', 33, 33, 0],
    [3, 2, 6, 'notPlayed', 22, 0, 22],
    [0, 5, 6, 'all', 55, 0, 55],
  ];
  for (const [p, n, top, filter, height, played, notPlayed] of cases) {
    assert.deepEqual(data.barHeights(p, n, top, filter), { height, played, notPlayed }, `${p}+${n} at ${top} (${filter})`);
  }
});

test('chart buckets: 30 local days, filters, the app and the day\'s top effect and apps', () => {
  const state = panelState();
  const records = newestFirst([
    record({ closed_at: at(14, 9) }),
    record({ closed_at: at(14, 0, 0), outcome: { kind: 'played', effect: 'portal', style: 'vortex', snapshot: true } }),
    skipped('paused', { closed_at: at(13, 23, 59), exe: 'code', app_name: 'Code' }),
    record({ closed_at: at(13, 10), exe: 'code', app_name: 'Code', outcome: { kind: 'played', effect: 'portal', style: 'astral', snapshot: true } }),
    record({ closed_at: at(13, 11), exe: 'code', app_name: 'Code', outcome: { kind: 'played', effect: 'portal', style: 'vortex', snapshot: true } }),
    record({ closed_at: at(13, 12), outcome: { kind: 'played', effect: 'portal', style: 'astral', snapshot: true } }),
    record({ closed_at: at(13, 13) }),
    record({ closed_at: at(13, 14) }),
    record({ closed_at: new Date(2025, 1, 13, 8).getTime() }),
    record({ closed_at: new Date(2025, 1, 12, 23).getTime() }),
  ]);
  const chart = data.buildDailyChartBuckets(records, { now: NOW });
  assert.equal(chart.buckets.length, 30);
  assert.equal(chart.buckets[29].start, at(14, 0));
  assert.equal(chart.buckets[0].start, new Date(2025, 1, 13).getTime());
  assert.deepEqual([chart.buckets[29].value, chart.buckets[28].value, chart.buckets[0].value], [2, 6, 1]);
  assert.deepEqual([chart.total, chart.activeDays, chart.average, chart.top], [9, 3, 0.3, 6]);
  // Astral and the two plain closes tie with two each on the 13th: the first title wins.
  assert.equal(data.topVariant(chart.buckets[28], state), 'Old TV');
  assert.deepEqual(data.topApps(chart.buckets[28]).map((a) => [a.key, a.count]), [['xterm', 3], ['code', 3]].sort((a, b) => (a[0] < b[0] ? -1 : 1)));

  const code = data.buildDailyChartBuckets(records, { now: NOW, app: 'code', filter: 'notPlayed' });
  assert.deepEqual([code.total, code.buckets[28].value, code.buckets[28].played], [1, 1, 2]);
  assert.equal(data.topVariant(code.buckets[28], state), 'Pixel Portal · Arcane Gate');
});

test('timeline: filters, day groups and paging', () => {
  const records = newestFirst([
    record({ closed_at: at(14, 9) }), skipped('delayed', { closed_at: at(14, 8) }), record({ closed_at: at(13, 23) }),
    record({ closed_at: at(12, 1), exe: 'code', app_name: 'Code' }), record({ closed_at: at(2, 1) }),
  ]);
  const groups = data.dayGroups(records, NOW);
  assert.deepEqual(groups.map((g) => [g.label, g.records.length]), [['Today', 2], ['Yesterday', 1],
    [data.fullDate(at(12, 0)), 1], [data.fullDate(at(2, 0)), 1]]);
  assert.equal(data.visibleRecords(records, { filter: 'notPlayed' }).length, 1);
  assert.equal(data.visibleRecords(records, { app: 'code' }).length, 1);
  assert.deepEqual(data.visibleRecords(records, { day: data.dayStart(at(13, 5)) }).map((r) => r.closed_at), [at(13, 23)]);
  assert.deepEqual([data.FIRST_PAGE, data.pageAfterMore(80), data.pageAfterMore(200)], [80, 200, 320]);
  assert.deepEqual([data.closesToday(records, NOW), data.todayRecords(records, NOW).map((r) => r.closed_at)], [2, [at(14, 9), at(14, 8)]]);
});

test('quick-pick tokens from a window title', () => {
  const cases = [
    ['Weekly Report – Notes | Editor', ['Weekly Report', 'Notes', 'Editor']],
    ['Report – Notes | Editor', ['Report', 'Notes', 'Editor']],
    ['Inbox', []],
    ['Notes — notes', []],
    ['a - b: Settings · Code', ['Settings', 'Code']],
    ['One - Two - Three - Four - Five', ['One', 'Two', 'Three', 'Four']],
    ['', []],
    [null, []],
  ];
  for (const [title, tokens] of cases) assert.deepEqual(data.quickPickTokens(title), tokens, String(title));
});

test('ruleMatchesRecord: records from disk never match a title rule', () => {
  const rule = (over = {}) => ({ id: 'X', exe: 'xterm', title_contains: null, title_is_empty: false, max_width: null, max_height: null,
    enabled: true, ...over });
  const live = record({ title: '  HTOP — top  ' });
  const untitled = record({ title: null });
  const disk = record({ loaded_from_disk: true });
  const cases = [
    [rule({ title_contains: 'htop' }), live, true],
    [rule({ title_contains: 'htop' }), disk, false],
    [rule({ title_is_empty: true }), untitled, true],
    [rule({ title_is_empty: true }), disk, false],
    [rule({ title_is_empty: true }), live, false],
    [rule({ max_width: 700 }), disk, true],
    [rule({ max_width: 699 }), disk, false],
    [rule({ max_width: 800, max_height: 399 }), live, false],
    [rule({ exe: 'XTERM', max_height: 400 }), live, true],
    [rule({ exe: 'code', max_height: 400 }), live, false],
    [rule({ title_contains: 'htop', enabled: false }), live, false],
    [rule(), live, false],
    [rule({ max_width: 900 }), record({ exe: null }), false],
  ];
  cases.forEach(([r, rec, expected], i) => assert.equal(data.ruleMatchesRecord(r, rec), expected, `case ${i}`));
  assert.deepEqual(data.conditionBadges(rule({ title_contains: 'htop', max_width: 800.7, max_height: 600 })),
    [{ text: 'Title contains “htop”', strong: true }, { text: 'Up to 800 × 600 px' }]);
  assert.equal(data.ruleSummary(rule({ title_is_empty: true, max_height: 300 })), 'Untitled Window, Height up to 300 px');
  assert.equal(data.ruleSummary(rule({ max_width: 50 })), 'Width up to 50 px');
});

test('skip rule form: drafts, validity and the preview counts', () => {
  const draft = (over) => ({ ...data.newRuleDraft('xterm'), ...over });
  const validity = [
    [{}, false],
    [{ keyword: 'htop' }, true],
    [{ keyword: '   ' }, false],
    [{ keyword: '   ', titleOn: false, widthOn: true }, true],
    [{ titleOn: false }, false],
    [{ titleOn: true, titleMode: 'isEmpty' }, true],
    [{ titleOn: false, heightOn: true, height: '0' }, false],
    [{ titleOn: false, heightOn: true, height: '' }, false],
    [{ exe: null, keyword: 'x' }, false],
  ];
  for (const [over, valid] of validity) assert.equal(data.ruleDraftValid(draft(over)), valid, JSON.stringify(over));

  const fromDisk = record({ loaded_from_disk: true, width: 812.4, height: 0 });
  assert.deepEqual(data.ruleDraftFromRecord(fromDisk), { ...data.newRuleDraft('xterm'), canChangeApp: false, fromDisk: true,
    titleOn: false, keyword: '', widthOn: true, width: '812', height: '1' });
  const untitled = data.ruleDraftFromRecord(record({ title: '  ' }));
  assert.deepEqual([untitled.titleOn, untitled.titleMode, untitled.widthOn], [true, 'isEmpty', false]);
  const titled = data.ruleDraftFromRecord(record({ title: 'htop' }));
  assert.deepEqual([titled.titleOn, titled.titleMode, titled.keyword, titled.sourceTitle], [true, 'contains', 'htop', 'htop']);
  const stored = { id: 'R', exe: 'xterm', title_contains: null, title_is_empty: false, max_width: null, max_height: 300, enabled: false };
  const edited = data.ruleDraftFromRule(stored);
  assert.deepEqual(data.ruleFromDraft(edited), stored);
  assert.deepEqual(data.ruleFromDraft(draft({ keyword: ' htop ', widthOn: true, width: '640' })),
    { id: null, exe: 'xterm', title_contains: 'htop', title_is_empty: false, max_width: 640, max_height: null, enabled: true });

  const records = [record({ title: 'htop' }), record({ title: 'vim' }), record({ loaded_from_disk: true }),
    record({ loaded_from_disk: true, width: 300 }), record({ exe: 'code', title: 'htop' })];
  assert.deepEqual(data.rulePreview(draft({ keyword: 'HTOP' }), records), { matched: 1, total: 4, fromDisk: 2 });
  assert.deepEqual(data.rulePreview(draft({ titleOn: false, widthOn: true, width: '400' }), records), { matched: 1, total: 4, fromDisk: 0 });
});

test('app list: apps with records by latest close, then the settings\' apps by name', () => {
  const state = panelState({ settings: { excluded_apps: ['obs', 'xterm'], app_skip_rules: [{ id: 'A', exe: 'Zed.EXE' }, { id: 'B', exe: 'app10' }],
    app_rules: [{ id: 'C', exe_name: 'app9', effect: 'tv' }, { id: 'D', exe_name: 'éclair' }] } });
  const records = newestFirst([record({ closed_at: at(14, 8) }), record({ closed_at: at(13, 8), exe: 'code', app_name: 'Code' }),
    record({ closed_at: at(14, 9), exe: null, app_name: '—' }), record({ closed_at: at(12, 8) })]);
  const apps = data.appSummaries(records, state);
  assert.deepEqual(apps.map((a) => [a.key, a.name, a.count]), [['—', '—', 1], ['xterm', 'Xterm', 2], ['code', 'Code', 1],
    ['app9', 'App9', 0], ['app10', 'App10', 0], ['éclair', 'Éclair', 0], ['obs', 'Obs', 0], ['zed.exe', 'Zed', 0]]);
  assert.equal(apps[0].exe, null);
  for (const [exe, name] of [['notepad.exe', 'Notepad'], ['Chrome.EXE', 'Chrome'], ['.exe', '—'], ['', '—'], ['7zip', '7zip'],
    ['ßtool', 'SStool']]) assert.equal(data.displayName(exe), name, exe);
});

// A program with closes that the settings also name, in another case, with ".exe", or by the name
// its closes carry, is listed once under that name; one only the settings name, once under its
// file name as they write it.
test('app list: each program once, under its own name', () => {
  const nautilus = { exe: 'org.gnome.Nautilus', app_name: 'Org.gnome.Nautilus.PreferencesDialog' };
  const state = panelState({ settings: {
    excluded_apps: ['ORG.GNOME.NAUTILUS.exe', 'Org.Example.Viewer', 42],
    app_skip_rules: [{ id: 'A', exe: 'org.gnome.Nautilus' }, { id: 'B', exe: ' org.example.viewer.EXE ' }],
    app_rules: [{ id: 'C', exe_name: 'Org.gnome.Nautilus.PreferencesDialog', effect: 'tv' }, { id: 'D', exe_name: 'xterm.exe' }],
  } });
  const records = newestFirst([record({ closed_at: at(14, 8), ...nautilus }), record({ closed_at: at(13, 8) }),
    record({ closed_at: at(12, 8), ...nautilus })]);
  assert.deepEqual(data.appSummaries(records, state).map((a) => [a.key, a.name, a.count]), [
    ['org.gnome.Nautilus', 'Org.gnome.Nautilus.PreferencesDialog', 2], ['xterm', 'Xterm', 1],
    ['org.example.viewer', 'Org.Example.Viewer', 0]]);
});

test('overviewSummary: played closes of the last seven days and the top app', () => {
  const records = newestFirst([
    record({ closed_at: at(14, 9) }), record({ closed_at: at(14, 10), exe: 'code', app_name: 'Code' }),
    skipped('paused', { closed_at: at(14, 11), exe: 'code', app_name: 'Code' }),
    record({ closed_at: at(8, 0, 0), exe: 'code', app_name: 'Code' }), record({ closed_at: at(7, 23, 59) }),
  ]);
  assert.deepEqual(data.overviewSummary(panelState(), records, NOW),
    { total: 3, perDay: [1, 0, 0, 0, 0, 0, 2], topApp: { key: 'code', name: 'Code', count: 2 } });
  // Ties go to the smaller key.
  const tie = data.overviewSummary(panelState(), records.filter((r) => r.closed_at !== at(8, 0, 0)), NOW);
  assert.deepEqual(tie.topApp, { key: 'code', name: 'Code', count: 1 });
  assert.deepEqual(data.overviewSummary(panelState({ settings: { history_enabled: false } }), records, NOW),
    { total: 0, perDay: [0, 0, 0, 0, 0, 0, 0], topApp: null });
  assert.deepEqual(data.overviewSummary(panelState(), [], NOW).topApp, null);
});

test('row texts and actions', () => {
  const state = panelState({ runtime: { active_meeting_app: 'Zoom' }, settings: { excluded_apps: ['obs'], app_skip_rules: [
    { id: 'R1', exe: 'xterm', title_contains: 'htop', title_is_empty: false, max_width: null, max_height: null, enabled: true },
    { id: 'R2', exe: 'xterm', title_contains: 'vim', title_is_empty: false, max_width: null, max_height: null, enabled: false }] } });
  const rule = (id) => record({ title: 'other', outcome: { kind: 'skipped', reason: { kind: 'rule', id } } });
  const cases = [
    [record({ exe: 'obs', app_name: 'Obs' }), 'resume', 'Old TV'],
    [rule('R1'), 'edit', 'Rule: Title contains “htop”'],
    [rule('R2'), 'skipSimilar', 'Rule: Title contains “vim”'],
    [rule('GONE'), 'skipSimilar', 'Matched a rule'],
    [record({ title: 'htop' }), 'edit', 'Old TV'],
    [skipped('meeting_quiet'), 'skipSimilar', 'Meeting quiet'],
    [record({ exe: null }), null, 'Old TV'],
    [record({ outcome: { kind: 'played', effect: 'portal', style: 'astral', snapshot: true } }), 'skipSimilar', 'Pixel Portal · Arcane Gate'],
  ];
  for (const [r, action, text] of cases) {
    assert.equal(data.entryAction(r, state)?.kind ?? null, action, text);
    assert.equal(data.outcomeText(r, state), text);
  }
  assert.deepEqual(['paused', 'app_excluded', 'rule', 'reduce_motion', 'delayed', 'meeting_quiet', 'full_screen', 5]
    .map((kind) => data.skipReasonSymbol({ kind })), ['pause.circle', 'minus.circle', 'line.3.horizontal.decrease.circle',
    'figure.walk.motion', 'clock.badge.exclamationmark', 'video.slash', 'play.rectangle', 'video.slash']);
  assert.deepEqual(data.previewMessage(state, 'tv', ''), { effect: 'tv', sound: 'click' });
  assert.deepEqual(data.previewMessage(state, 'portal', 'astral').style, 'astral');
});

test('diagnostic verdicts and their tone', () => {
  const quiet = panelState({ runtime: { active_meeting_app: 'Zoom' } });
  const ev = (over) => ({ watcher_decision: 'eligible', app_decision: null, skipped: true, ...over });
  const cases = [
    [ev({ app_decision: { kind: 'played', effect: 'portal', style: 'vortex' }, skipped: false }), 'Played: Pixel Portal · Pixel Vortex', 'green'],
    [ev({ app_decision: { kind: 'meeting_quiet' } }), 'Skipped: Meeting quiet (Zoom)', 'amber'],
    [ev({ app_decision: { kind: 'rule', id: 'X' } }), 'Skipped: Matched a skip rule', 'amber'],
    [ev({ watcher_decision: 'too_small' }), 'Skipped: window smaller than 120 × 80 px', 'amber'],
    [ev({ watcher_decision: 'other_space' }), 'Skipped: window was on another virtual desktop or off-screen', 'amber'],
    [ev({ watcher_decision: 'cloaked_somehow' }), 'cloaked_somehow', 'amber'],
    [ev({}), 'Passed window filter', 'amber'],
  ];
  for (const [event, text, tone] of cases) assert.deepEqual(data.diagnosticVerdict(event, quiet), { text, tone }, text);
  assert.equal(data.diagnosticVerdict(ev({ app_decision: { kind: 'meeting_quiet' } }), panelState()).text, 'Skipped: Meeting quiet (—)');
});
