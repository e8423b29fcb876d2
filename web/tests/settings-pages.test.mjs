// The dashboard route pages' layout rules and derived values, run in Node.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { load } from './support/modules.mjs';
import { panelState } from './support/panel-state.mjs';

const pages = await load('src/windows/settings/pages.js');
const prefs = await load('src/windows/settings/pages-prefs.js');

test('pack grid columns by effect count and canvas width', () => {
  // Canvas 700: ideal floor(708 / 184) = 3; canvas 740: 4.
  const cases = [
    [700, [[0, 1], [1, 1], [2, 2], [3, 3], [4, 2], [5, 3], [6, 3], [7, 3]]],
    [740, [[2, 2], [3, 3], [4, 4], [5, 4], [6, 3], [8, 4]]],
    [360, [[3, 2], [4, 2], [5, 2], [6, 2]]],
    [1400, [[5, 4], [6, 3], [9, 4]]],
  ];
  for (const [canvas, rows] of cases) {
    for (const [count, columns] of rows) assert.equal(pages.packGridColumns(count, canvas), columns, `${count} effects at ${canvas}`);
  }
});

test('style card columns', () => {
  const cases = [[3, 600, 2], [3, 800, 3], [3, 760, 3], [3, 759, 2], [1, 800, 1], [2, 800, 2], [5, 479, 1], [4, 480, 2]];
  for (const [count, canvas, columns] of cases) assert.equal(pages.styleCardColumns(count, canvas), columns, `${count} styles at ${canvas}`);
});

test('release cards: 0.x releases wait behind a button when newer ones exist', () => {
  const versions = (list) => list.map((r) => r.version);
  const groups = prefs.releaseGroups(['1.2', '1.0', '0.9', '0.8'].map((version) => ({ version })));
  assert.deepEqual([versions(groups.shown), versions(groups.earlier)], [['1.2', '1.0'], ['0.9', '0.8']]);
  const early = prefs.releaseGroups([{ version: '0.9.1' }, { version: '0.8' }]);
  assert.deepEqual([versions(early.shown), early.earlier], [['0.9.1', '0.8'], []]);
  assert.deepEqual(prefs.releaseGroups(null), { shown: [], earlier: [] });
  assert.deepEqual(versions(prefs.releaseGroups([{ version: '10.0' }, { version: 'v2' }, null]).shown), ['10.0']);
});

test('overview: the hero, the week bars and the feed', () => {
  const hero = pages.heroContent(panelState({ settings: { effect: 'portal', styles: { portal: 'astral' } } }));
  assert.deepEqual([hero.kicker, hero.title, hero.hint, hero.route], ['Current Exit · Launch Effects Pack', 'Pixel Portal · Arcane Gate',
    'Launch Effects Pack', 'pack:launch']);
  assert.equal(pages.heroContent(panelState({ settings: { effect: 'tv' } })).title, 'Old TV');
  const shuffle = pages.heroContent(panelState({ settings: { random_enabled: true }, random: { effect_count: 3, variant_count: 7 } }));
  assert.deepEqual([shuffle.kicker, shuffle.title, shuffle.route], ['Random Shuffle', '3 effects · 7 styles', 'random']);

  assert.deepEqual(pages.weekBars([0, 1, 2, 0, 0, 0, 4]), [2, 5, 8, 2, 2, 2, 14]);
  assert.deepEqual(pages.weekBars([0, 0, 0, 0, 0, 0, 0]), [2, 2, 2, 2, 2, 2, 2]);

  const now = new Date(2025, 2, 14, 16).getTime();
  const rec = (i, day, kind = 'played') => ({ id: `F${i}`, closed_at: new Date(2025, 2, day, 15, 60 - i).getTime(), exe: 'x', app_name: 'X',
    outcome: kind === 'played' ? { kind, effect: 'tv', style: 'default' } : { kind, reason: { kind: 'paused' } } });
  const today = [...Array.from({ length: 11 }, (_, i) => rec(i, 14)), rec(20, 14, 'skipped')];
  const feed = pages.feedContent([...today, rec(30, 13)], 'all', now);
  assert.deepEqual([feed.today, feed.played, feed.skipped, feed.rows.length, feed.more], [true, 11, 1, 10, 12]);
  assert.deepEqual(pages.feedContent([...today, rec(30, 13)], 'notPlayed', now).rows.map((r) => r.id), ['F20']);
  const older = Array.from({ length: 14 }, (_, i) => rec(i, 12));
  const recent = pages.feedContent(older, 'all', now);
  assert.deepEqual([recent.today, recent.rows.length, recent.more], [false, 10, 12]);
});

test('rules page tabs and their badges', () => {
  const badges = (state) => prefs.rulesTabs(state).map((tab) => tab.badge);
  assert.deepEqual(badges(panelState()), [null, null, null]);
  assert.deepEqual(badges(panelState({ runtime: { active_meeting_app: 'Zoom' },
    settings: { excluded_apps: ['obs'], app_skip_rules: [{ id: 'A', exe: 'x' }], app_rules: [{ id: 'B', exe_name: 'y' }] } })), ['●', '2', '1']);
  assert.deepEqual(badges(panelState({ runtime: { active_meeting_app: 'Zoom' }, settings: { skip_rules: { skip_meetings: false } } })),
    [null, null, null]);
});
