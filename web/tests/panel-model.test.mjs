// The panel pages' derived values and pure geometry, run in Node.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { load, sent } from './support/modules.mjs';
import { panelState } from './support/panel-state.mjs';

const model = await load('src/panel/model.js');
const drawer = await load('src/panel/drawer.js');
const rowsMod = await load('src/panel/nav-rows.js');
const hairline = await load('src/panel/hairline.js');
const brand = await load('src/panel/brand.js');
const navMod = await load('src/panel/nav.js');
const cards = await load('src/panel/cards.js');
const footer = await load('src/panel/footer.js');
const header = await load('src/panel/header.js');

test('speed texts, badges and subtitles', () => {
  const cases = [[0, 'Normal', '1×'], [1, '1.05×', '1.05×'], [2, '1.1×', '1.1×'], [5, '1.25×', '1.25×'], [10, '1.5×', '1.5×'],
    [20, '2×', '2×']];
  for (const [step, text, multiplier] of cases) {
    assert.equal(model.speedText(step), text, `step ${step}`);
    assert.equal(model.multiplierText(step), multiplier, `step ${step}`);
  }
  const badges = [[1140, 5, '1.25× · 0.91s'], [1180, 20, '2× · 0.59s'], [1140, 0, 'Normal · 1.14s'], [undefined, 0, 'Normal · 1.00s'],
    [0, 10, '1.5× · 0.67s']];
  for (const [ms, step, text] of badges) assert.equal(model.speedBadge(ms, step), text, `${ms} ms at ${step}`);
  assert.equal(model.speedSubtitle(20), '50% shorter, original pitch');
  assert.equal(model.speedSubtitle(5), '20% shorter, original pitch');
  assert.equal(model.speedSubtitle(0), '20-step speed, original pitch');
});

test('weights: tiers by the nearest stop (ties keep the lower), texts and clamping', () => {
  const tiers = [[1, 'Rare'], [2, 'Low'], [3, 'Low'], [4, 'Default'], [5, 'Default'], [6, 'Slight'], [7, 'Slight'], [10, 'Often'],
    [14, 'High'], [18, 'Favorite'], [26, 'Top Pick'], [32, 'Featured'], [36, 'Featured'], [40, 'Dominant']];
  for (const [w, tier] of tiers) assert.equal(model.weightTier(w), tier, `weight ${w}`);
  for (const [w, text] of [[4, '1×'], [5, '1.25×'], [2, '0.5×'], [1, '0.25×'], [6, '1.5×'], [40, '10×']]) {
    assert.equal(model.weightText(w), text);
  }
  assert.equal(model.percentText(0), '0%');
  assert.equal(model.percentText(12.345), '12.3%');
  const state = panelState({ settings: { variant_weights: { 'tv': 0, 'mower': 99, 'portal.vortex': 12 } },
    random: { weights: { 'portal.vortex': 20 } } });
  assert.deepEqual(['tv', 'mower', 'portal.vortex', 'scan.sweep'].map((k) => model.variantWeight(state, k)), [1, 40, 20, 4]);
  assert.equal(model.packVariantCount(state, 'launch'), 21);
  assert.equal(model.packVariantCount(state, 'included'), 2);
});

test('statusPresentation', () => {
  const cases = [
    [{ settings: { enabled: false }, runtime: { active_meeting_app: 'Zoom' } }, 'var(--bw-muted)', 'Paused', 'paused'],
    [{ runtime: { active_meeting_app: 'Zoom' } }, 'var(--bw-amber)', 'Quiet · Zoom', 'quiet'],
    [{ settings: { skip_rules: { skip_meetings: false } }, runtime: { active_meeting_app: 'Zoom' } }, 'var(--bw-green)', 'Running', 'running'],
    [{}, 'var(--bw-green)', 'Running', 'running'],
    [{ runtime: { is_watching: false } }, 'var(--bw-amber)', 'Setup needed', 'quiet'],
  ];
  for (const [over, color, text, stage] of cases) {
    assert.deepEqual(model.statusPresentation(panelState(over)), { color, text, stage }, text);
  }
});

test('runtime values fall back key by key', () => {
  assert.deepEqual(model.runtime({ settings: {} }), { ...model.RUNTIME_DEFAULTS });
  const partial = model.runtime({ runtime: { closes_today: 4, reduce_motion: true } });
  assert.equal(partial.closes_today, 4);
  assert.equal(partial.reduce_motion, true);
  assert.equal(partial.is_watching, true);
  assert.deepEqual(partial.excluded_apps, []);
  assert.equal(partial.launch_at_login, null);
});

test('effects: selected style, sound and variant keys', () => {
  const state = panelState({ settings: { styles: { portal: 'nope', ascii: 'cipher' }, sounds: { 'ascii.cipher': 'keystream', tv: 'bogus' },
    follow_cursor_variants: ['portal.vortex', 'ascii.cipher'], variant_speed_steps: { 'portal.vortex': 7, tv: 40 } } });
  const portal = model.effectSpec(state, 'portal');
  const ascii = model.effectSpec(state, 'ascii');
  const tv = model.effectSpec(state, 'tv');
  assert.equal(model.selectedStyle(state, portal).id, 'vortex');
  assert.equal(model.selectedStyle(state, ascii).id, 'cipher');
  assert.equal(model.variantKey(portal, model.selectedStyle(state, portal)), 'portal.vortex');
  assert.equal(model.variantKey(tv, model.selectedStyle(state, tv)), 'tv');
  assert.equal(model.selectedSound(state, ascii, model.selectedStyle(state, ascii)), 'keystream');
  assert.equal(model.selectedSound(state, tv, model.selectedStyle(state, tv)), 'click');
  assert.equal(model.followCursorOn(state, portal, model.selectedStyle(state, portal)), true);
  // The cipher style cannot follow the cursor, whatever the list says.
  assert.equal(model.followCursorOn(state, ascii, model.selectedStyle(state, ascii)), false);
  assert.equal(model.speedStep(state, 'portal.vortex'), 7);
  assert.equal(model.speedStep(state, 'tv'), 20);
  assert.equal(model.styleTitle(tv, model.selectedStyle(state, tv)), '');
  assert.equal(model.styleTitle(ascii, model.selectedStyle(state, ascii)), 'Cipher Glitch');
  assert.equal(model.packOfEffect(state, 'bloom'), 'mirage');
  assert.equal(model.packOfEffect(state, 'unknown'), 'included');
});

test('packs: metadata from the state, the built-in table or the id', () => {
  const state = panelState({ pack_meta: [{ id: 'launch', title: 'Launch Effects Pack', symbol: 'sparkles', effects: ['portal', 'gone'] }],
    visible_packs: ['launch'] });
  assert.deepEqual(model.packMeta(state, 'launch').effects, ['portal']);
  assert.deepEqual(model.visiblePacks(state), ['launch']);
  assert.deepEqual(model.packMeta(state, 'cyber'), { id: 'cyber', title: 'Cyber & Kinetic Pack', symbol: 'cpu',
    effects: ['chroma', 'flux', 'collage', 'shield'] });
  assert.deepEqual(model.packMeta(state, 'dev'), { id: 'dev', title: 'dev', symbol: 'sparkles', effects: [] });
  assert.deepEqual(model.visiblePacks(panelState({ visible_packs: undefined })), ['included', 'launch', 'cyber', 'mirage']);
});

test('fold chip: title, icon and message', () => {
  const all = ['included', 'launch', 'cyber', 'mirage'];
  const cases = [
    ['one visible pack, open', { visible_packs: ['cyber'] }, 'Collapse', ['toggle_pack_collapsed', { pack: 'cyber' }]],
    ['one visible pack, collapsed', { visible_packs: ['cyber'], settings: { collapsed_packs: ['cyber'] } }, 'Expand',
      ['toggle_pack_collapsed', { pack: 'cyber' }]],
    ['random, every pack open', { settings: { random_enabled: true } }, 'Collapse All', ['set_collapsed_packs', { packs: all }]],
    ['only the active pack open', { settings: { collapsed_packs: ['included', 'cyber', 'mirage'] } }, 'Expand All',
      ['set_collapsed_packs', { packs: [] }]],
    ['random, only the active pack open', { settings: { random_enabled: true, collapsed_packs: ['included', 'cyber', 'mirage'] } },
      'Collapse All', ['set_collapsed_packs', { packs: all }]],
    ['everything open', {}, 'Collapse Others', ['set_collapsed_packs', { packs: ['included', 'cyber', 'mirage'] }]],
    ['everything collapsed', { settings: { collapsed_packs: all } }, 'Expand All', ['set_collapsed_packs', { packs: [] }]],
  ];
  for (const [name, over, title, message] of cases) {
    const chip = model.foldChip(panelState(over));
    assert.equal(chip.title, title, name);
    assert.deepEqual(chip.message, message, name);
    assert.equal(model.foldChipIcon(chip), chip.expand ? 'rectangle.expand.vertical' : 'rectangle.compress.vertical', name);
  }
});

test('drawer: outline, caret place and tile rows', () => {
  const path = drawer.drawerPath(200, 100, 0.6, 0.25);
  assert.match(path, /^M8 6\.1L/);
  // The caret sits at a quarter of the width and rises to the top (the inset).
  assert.match(path, /L44\.8 6\.1L49\.8 1\.1Q50\.3 0\.6 50\.8 1\.1L55\.8 6\.1L/);
  assert.equal((path.match(/Q/g) ?? []).length, 5);
  // Near an edge the caret is held away from the corner.
  assert.match(drawer.drawerPath(200, 100, 0, 0), /Q17\.5 0 /);
  // Too small for a caret: a plain rounded rectangle.
  for (const [w, h] of [[35, 100], [200, 21.5]]) {
    const plain = drawer.drawerPath(w, h, 0, 0.5);
    assert.equal((plain.match(/Q/g) ?? []).length, 4, `${w} x ${h}`);
  }
  const five = ['a', 'b', 'c', 'd', 'e'];
  assert.deepEqual(drawer.tileRows(five, 'e'), { rows: [['a', 'b'], ['c', 'd'], ['e']], drawerAfter: 2 });
  assert.deepEqual(drawer.tileRows(five, null).drawerAfter, -1);
  assert.deepEqual([0, 1, 4].map((i) => drawer.caretFraction(i)), [0.25, 0.75, 0.25]);
  assert.deepEqual([0, 1, 4].map((i) => drawer.caretFraction(i, true)), [0.75, 0.25, 0.75]);
});

// A fake layout: elements are plain objects with a rectangle and a parent.
function layout(spec) {
  const els = new Map();
  const make = (id, parent, rect, flags = {}) => {
    const el = { id, parent: parent ? els.get(parent) : null, rect, scrollTop: flags.scrollTop ?? 0, ...flags };
    els.set(id, el);
    return el;
  };
  for (const row of spec) make(...row);
  const adapter = {
    rect: (el) => ({ top: el.rect[1], bottom: el.rect[1] + el.rect[3], left: el.rect[0], right: el.rect[0] + el.rect[2] }),
    parent: (el) => el.parent,
    isColumn: (el) => Boolean(el.column),
    isScroll: (el) => Boolean(el.scroll),
    scrollTop: (el) => el.scrollTop,
  };
  return { els, adapter, get: (...ids) => ids.map((id) => els.get(id)) };
}
const ids = (rows) => rows.map((r) => r.items.map((el) => el.id));

test('navRows: one column with header, a scrolled middle, dock and footer', () => {
  // [id, parent, [left, top, width, height], flags]
  const { adapter, get } = layout([
    ['page', null, [0, 0, 308, 600]],
    ['logo', 'page', [12, 6, 26, 26]], ['open', 'page', [240, 9, 24, 24]], ['master', 'page', [270, 10, 28, 16]],
    ['tab1', 'page', [15, 45, 137, 26]], ['tab2', 'page', [156, 45, 137, 26]],
    ['middle', 'page', [0, 100, 308, 400], { scroll: true, scrollTop: 300 }],
    // Content coordinates follow the scroll: this tile is at screen 150 but content 450.
    ['tileA', 'middle', [12, 150, 140, 37]], ['tileB', 'middle', [156, 152, 140, 37]],
    ['list', 'middle', [12, 200, 280, 80], { scroll: true, scrollTop: 50 }],
    ['app2', 'list', [20, 210, 200, 28]], ['app1', 'list', [20, 180, 200, 28]], ['rm1', 'list', [250, 182, 20, 20]],
    ['banner', 'middle', [12, 110, 280, 30]],
    ['sound', 'page', [12, 520, 26, 26]], ['slider', 'page', [44, 524, 200, 18]],
    ['ticket', 'page', [12, 565, 120, 26]], ['quit', 'page', [240, 565, 56, 26]],
  ]);
  const controls = get('quit', 'ticket', 'slider', 'sound', 'rm1', 'app1', 'app2', 'tileB', 'tileA', 'banner', 'tab2', 'tab1',
    'master', 'open', 'logo');
  const rows = rowsMod.navRows(controls, adapter, false);
  assert.deepEqual(ids(rows), [['logo', 'open', 'master'], ['tab1', 'tab2'], ['banner'], ['tileA', 'tileB'], ['app1', 'rm1'], ['app2'],
    ['sound', 'slider'], ['ticket', 'quit']]);
  assert.deepEqual(ids(rowsMod.navRows(controls, adapter, true))[0], ['master', 'open', 'logo']);

  const next = (pos, key, rtl = false) => rowsMod.nextItem(rows, pos, key, rtl);
  const cases = [
    [null, 'ArrowDown', false, { row: 0, col: 0 }],
    [null, 'ArrowRight', false, { row: 0, col: 0 }],
    [null, 'ArrowLeft', true, { row: 0, col: 0 }],
    [null, 'ArrowUp', false, { row: 7, col: 1 }],
    [null, 'ArrowLeft', false, { row: 7, col: 1 }],
    [{ row: 0, col: 2 }, 'ArrowRight', false, { row: 0, col: 2 }],
    [{ row: 0, col: 0 }, 'ArrowLeft', false, { row: 0, col: 0 }],
    [{ row: 0, col: 1 }, 'ArrowLeft', true, { row: 0, col: 2 }],
    [{ row: 0, col: 1 }, 'ArrowRight', true, { row: 0, col: 0 }],
    [{ row: 0, col: 2 }, 'ArrowDown', false, { row: 1, col: 1 }],
    [{ row: 1, col: 1 }, 'ArrowDown', false, { row: 2, col: 0 }],
    [{ row: 0, col: 1 }, 'ArrowUp', false, { row: 0, col: 1 }],
    [{ row: 7, col: 0 }, 'ArrowDown', false, { row: 7, col: 0 }],
  ];
  for (const [pos, key, rtl, want] of cases) assert.deepEqual(next(pos, key, rtl), want, `${JSON.stringify(pos)} ${key} ${rtl}`);
  assert.equal(rowsMod.nextItem([], null, 'ArrowDown'), null);
});

test('navRows: columns keep Up and Down inside; left and right never leave a column', () => {
  const { adapter, get } = layout([
    ['page', null, [0, 0, 1000, 700]],
    ['side', 'page', [0, 0, 214, 700], { column: true }],
    ['work', 'page', [215, 0, 785, 700], { column: true }],
    ['nav', 'side', [0, 90, 214, 400], { scroll: true }],
    ['r1', 'nav', [8, 100, 198, 30]], ['r2', 'nav', [8, 132, 198, 30]],
    ['vol', 'side', [8, 600, 198, 30]],
    ['m', 'side', [8, 40, 198, 36]],
    ['w1', 'work', [240, 100, 300, 40]], ['w2', 'work', [560, 100, 300, 40]], ['w3', 'work', [240, 160, 300, 40]],
  ]);
  const rows = rowsMod.navRows(get('w1', 'w2', 'w3', 'm', 'r1', 'r2', 'vol'), adapter, false);
  assert.deepEqual(ids(rows), [['w1', 'w2'], ['w3'], ['m'], ['r1'], ['r2'], ['vol']]);
  assert.deepEqual(rows.map((r) => r.column), [0, 0, 1, 1, 1, 1]);
  // From the workspace's last row Down stays; from the sidebar's first row Up stays.
  assert.deepEqual(rowsMod.nextItem(rows, { row: 1, col: 0 }, 'ArrowDown'), { row: 1, col: 0 });
  assert.deepEqual(rowsMod.nextItem(rows, { row: 2, col: 0 }, 'ArrowUp'), { row: 2, col: 0 });
  assert.deepEqual(rowsMod.nextItem(rows, { row: 0, col: 1 }, 'ArrowDown'), { row: 1, col: 0 });
  assert.deepEqual(rowsMod.nextItem(rows, { row: 4, col: 0 }, 'ArrowDown'), { row: 5, col: 0 });
});

test('stage hairline: easing, flare kinds and envelopes', () => {
  // The Newton solution against a plain bisection of the same curve.
  const bisect = (x) => {
    const bez = (t, a, b) => 3 * (1 - t) ** 2 * t * a + 3 * (1 - t) * t * t * b + t ** 3;
    let lo = 0;
    let hi = 1;
    for (let i = 0; i < 60; i++) {
      const mid = (lo + hi) / 2;
      if (bez(mid, 0.16, 0.3) < x) lo = mid;
      else hi = mid;
    }
    return bez((lo + hi) / 2, 1, 1);
  };
  for (const x of [0, 0.05, 0.1, 0.25, 0.5, 0.75, 0.9, 1]) {
    assert.ok(Math.abs(hairline.stageEase(x) - bisect(x)) < 1e-3, `x ${x}: ${hairline.stageEase(x)} vs ${bisect(x)}`);
  }
  assert.equal(hairline.stageEase(0), 0);
  assert.ok(Math.abs(hairline.stageEase(1) - 1) < 1e-9);
  const kinds = [['paused', 'running', 'open'], ['paused', 'quiet', 'open'], ['running', 'paused', 'close'],
    ['quiet', 'paused', 'close'], ['running', 'quiet', 'ripple'], ['quiet', 'running', 'ripple'], ['running', 'running', null]];
  for (const [from, to, kind] of kinds) assert.equal(hairline.flareKind(from, to), kind, `${from} -> ${to}`);
  const near = (a, b) => Math.abs(a - b) < 1e-9;
  assert.ok(near(hairline.openEnvelope(0), 0) && near(hairline.openEnvelope(1), 0));
  assert.ok(near(hairline.openEnvelope(0.5), 0.5 ** 0.42));
  assert.ok(near(hairline.pulseStrength('ripple', 0.5), 0.52));
  assert.ok(near(hairline.pulseStrength('open', 0.5), Math.sin(0.5 ** 0.65 * Math.PI) * 0.85));
  assert.equal(hairline.closeEnvelope(0.2), null);
  assert.equal(hairline.closeEnvelope(0.24), null);
  const rising = hairline.closeEnvelope(0.24 + 0.76 * 0.12);
  assert.ok(near(rising.l, 0.12) && near(rising.e, Math.sin(Math.PI / 4)));
  const peak = hairline.closeEnvelope(0.24 + 0.76 * 0.24);
  assert.ok(near(peak.e, 1));
  assert.ok(near(hairline.closeEnvelope(1).e, 0));
});

test('wordmark delays run both ways', () => {
  assert.deepEqual(brand.wordmarkDelays(4, false), [30, 66, 102, 138]);
  assert.deepEqual(brand.wordmarkDelays(4, true), [138, 102, 66, 30]);
  assert.equal(brand.wordmarkDelays(11, false)[10], 390);
});

test('navigation: tabs, routes and jumps from the panel and in the dashboard', () => {
  const { nav, switchTab, navigate, jumps, routeOrder, presented } = navMod;
  nav.set(navMod.initialNav({}));
  const before = performance.now();
  switchTab('general');
  assert.equal(nav.get().tab, 'general');
  assert.equal(nav.get().dashboardRoute, 'general');
  assert.ok(nav.get().tabSwitchInstantUntil >= before + 120);
  const until = nav.get().tabSwitchInstantUntil;
  switchTab('general');
  assert.equal(nav.get().tabSwitchInstantUntil, until);
  switchTab('effects');
  assert.equal(nav.get().dashboardRoute, 'overview');

  navigate('pack:cyber');
  assert.equal(nav.get().dashboardRouteMovedDown, true);
  navigate('random');
  assert.deepEqual([nav.get().dashboardRouteMovedDown, nav.get().tab], [false, 'effects']);
  navigate('sync');
  assert.deepEqual(nav.get().visitedRoutes, ['overview', 'pack:cyber', 'random', 'sync']);
  assert.equal(nav.get().tab, 'general');
  assert.deepEqual(['overview', 'random', 'history', 'pack:launch', 'pack:other', 'general', 'about'].map(routeOrder),
    [0, 1, 2, 11, 50, 100, 103]);

  sent.length = 0;
  nav.set({ presentation: 'popover' });
  jumps.rules();
  jumps.changelog();
  jumps.diagnostics();
  jumps.history('app:code.exe');
  assert.deepEqual(sent, [
    { type: 'open_window', win: 'settings', params: { route: 'rules', subtab: 'skipRules' } },
    { type: 'open_window', win: 'settings', params: { route: 'about', expand: 'changelog' } },
    { type: 'open_window', win: 'history', params: { selection: 'all', diagnostics: '1' } },
    { type: 'open_window', win: 'history', params: { selection: 'app:code.exe' } },
  ]);
  sent.length = 0;
  nav.set({ presentation: 'window' });
  jumps.appEffects();
  assert.deepEqual([nav.get().dashboardRoute, nav.get().rulesSubtab], ['rules', 'appEffects']);
  jumps.changelog();
  assert.deepEqual([nav.get().dashboardRoute, nav.get().aboutChangelogExpanded], ['about', true]);
  jumps.history('rules');
  assert.deepEqual([nav.get().dashboardRoute, nav.get().historySelection], ['history', 'rules']);
  assert.deepEqual(sent, []);

  nav.set({ focus: 'x', excludedAppsExpanded: true, inlineDrawerCollapsed: true, presentations: 2 });
  presented();
  assert.deepEqual([nav.get().focus, nav.get().excludedAppsExpanded, nav.get().inlineDrawerCollapsed, nav.get().presentations],
    [null, false, false, 3]);
});

test('notes, sound level, version label and channel', () => {
  const ids = (state) => cards.notesFor(state).map((n) => [n.id, n.title]);
  assert.deepEqual(ids(panelState()), []);
  const state = panelState({
    concurrent_other_channel: 'steam-demo',
    update: { status: 'available', track: 'fast', release: { version: '1.8.0', summary: 'Faster' } },
    runtime: { reduce_motion: true },
  });
  assert.deepEqual(ids(state), [
    ['edition', 'Another edition of Brindlewick is running (Brindlewick Demo (Steam)). Quit one copy to avoid duplicate close animations.'],
    ['update', 'Brindlewick 1.8.0 (Early Access) is ready to install.'],
    ['motion', 'Animation effects are off in Windows, so animations and sounds stay silent.'],
  ]);
  assert.equal(cards.notesFor(panelState({ update: { status: 'available' } })).length, 0);

  const levels = [[{ volume: 0.33 }, { level: 7, active: true, on: true }], [{ volume: 0, sound_enabled: true }, { level: 0, active: false, on: true }],
    [{ volume: 0.5, sound_enabled: false }, { level: 10, active: false, on: false }], [{}, { level: 6, active: true, on: true }]];
  for (const [settings, want] of levels) assert.deepEqual(footer.soundLevel(settings), want, JSON.stringify(settings));
  assert.equal(footer.ticketHoverText(348), 'Theater Ticket · 348 total · 3D PNG / GIF / MP4');
  assert.equal(footer.ticketHoverText(0), 'Theater Ticket · 3D recap · PNG / GIF / MP4');

  assert.equal(header.versionLabel({ app_version: '1.7.1', app_build: 110, channel: 'release' }), 'v1.7.1 (110)');
  assert.equal(header.versionLabel({ app_version: '1.7.1', channel: 'dev' }), 'v1.7.1 (dev)');
  assert.deepEqual([panelState({ channel: 'dev' }), panelState({ settings: { update_track: 'fast' } }), panelState()]
    .map((s) => header.channelInfo(s).kind), ['dev', 'early', 'stable']);
});
