// The longest texts a user can type (a 64-character preset name, a long title keyword, long
// program names) in every page that shows them: each page takes them, light and dark, without an
// error, and the sidebar's shuffle pill names the whole preset; what a page says needs no browser.
// Where each text then sits (inside its row, beside the row's other controls, the whole text in
// the tooltip of one cut short, no page scrolling sideways) is judged in the program's own
// WebKitGTK (PagesLook.TheLongestTextsStayInTheirRows). The shuffle pill's room beside its title
// and the chosen tile's check mark are still measured here.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage } from './support/browser.mjs';
import { usePages } from './support/pages.mjs';
import { useDomPages } from './support/dom.mjs';
import { settled } from './support/views.mjs';
import { panelState } from './support/panel-state.mjs';
import { historyScenario, scenarioOptions } from './support/history.mjs';

const env = useDomPages();
const browser = usePages();
const settle = (page, ms = 300) => page.evaluate((wait) => new Promise((r) => setTimeout(r, wait)), ms);

// Wide letters without a space: the worst case for a row.
const PRESET = `W${'M'.repeat(62)}W`;
const KEYWORD = `Q${'W'.repeat(118)}Q`;
const APP = `x${'m'.repeat(70)}x`;

const randomOn = (extra = {}) => ({
  settings: {
    random_enabled: true, active_random_preset_id: 'p1',
    random_presets: [{ id: 'p1', name: PRESET, variants: ['tv', 'mower', 'portal.vortex'] }],
    excluded_apps: [APP], meeting_quiet_custom_apps: [APP], ...extra,
  },
  random: {
    active_preset_id: 'p1', active_dirty: true, all_selected: false, effect_count: 3, variant_count: 3,
    selected: ['tv', 'mower', 'portal.vortex'],
    presets: [{ id: 'p1', name: PRESET, usable: true, weight_count: 0, variant_count: 3 }],
  },
});

// The sidebar's shuffle pill names the preset, the whole of its name.
async function sidebarPill(page) {
  const type = await page.$eval('.bw-side-random', (row) => row.querySelector('.bw-shuffle-type')?.textContent ?? null);
  assert.equal(type, PRESET);
}

const PAGES = [
  { name: 'panel', query: '?win=panel', viewport: { width: 396, height: 776 }, state: panelState(randomOn()) },
  { name: 'panel-general', query: '?win=panel', viewport: { width: 396, height: 776 }, state: panelState(randomOn()),
    before: async (page) => page.click('[data-item="tab.general"]') },
  { name: 'dashboard-overview', query: '?win=settings', viewport: { width: 840, height: 660 }, state: panelState(randomOn()),
    check: sidebarPill },
  { name: 'dashboard-random', query: '?win=settings&route=random', viewport: { width: 840, height: 660 }, state: panelState(randomOn()) },
  { name: 'dashboard-rules', query: '?win=settings&route=rules', viewport: { width: 840, height: 660 }, state: panelState(randomOn()) },
  { name: 'random', query: '?win=random', viewport: { width: 492, height: 580 }, state: panelState(randomOn()) },
];

for (const appearance of ['light', 'dark']) {
  for (const p of PAGES) {
    test(`${p.name} (${appearance}) takes the long texts`, async () => {
      const state = { ...p.state, settings: { ...p.state.settings, appearance } };
      const { page, problems } = await env.open({ query: p.query, viewport: p.viewport, state });
      if (p.before) await p.before(page);
      await settled(page);
      if (p.check) await p.check(page);
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  test(`history skip rules (${appearance}) take a long keyword`, async () => {
    const scenario = historyScenario();
    const rule = { id: 'R1', exe: 'xterm', title_contains: KEYWORD, title_is_empty: false, max_width: null, max_height: null, enabled: true };
    const settings = { ...scenario.settings, appearance, app_skip_rules: [...scenario.settings.app_skip_rules, rule],
      excluded_apps: [...scenario.settings.excluded_apps, APP] };
    const { page, problems } = await env.open({ query: '?win=history&selection=rules',
      viewport: { width: 820, height: 560 }, ...scenarioOptions(scenario, { state: { settings } }) });
    await settled(page);
    assert.deepEqual(problems, []);
    await page.close();
  });
}

// The sidebar's shuffle pill shows the preset's whole name (under the title where it does not fit
// beside it), and the title keeps its one line.
for (const appearance of ['light', 'dark']) {
  test(`the shuffle pill holds the whole long preset name (${appearance})`, async () => {
    const state = panelState(randomOn({ appearance }));
    const { page, problems } = await openPage(browser.browser, browser.origin, { query: '?win=settings',
      viewport: { width: 840, height: 660 }, state });
    await settle(page);
    const pill = await page.$eval('.bw-side-random', (row) => {
      const range = document.createRange();
      range.selectNodeContents(row.querySelector('.bw-side-title-text'));
      const tops = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
      const type = row.querySelector('.bw-shuffle-type');
      const name = type?.querySelector('.bw-fit');
      return { lines: tops.size, width: type?.getBoundingClientRect().width ?? 0,
        cut: !name || name.scrollWidth > name.clientWidth + 0.5 || type.scrollWidth > type.clientWidth + 0.5 };
    });
    assert.equal(pill.lines, 1, 'the "Random Shuffle" title wraps');
    assert.equal(pill.cut, false, 'the preset\'s name is cut');
    assert.ok(pill.width >= 28, `the type is ${pill.width} px wide`);
    assert.deepEqual(problems, []);
    await page.close();
  });
}

test('the selected tile\'s check badge keeps clear of its title', async () => {
  for (const effect of ['portal', 'tv', 'confetti']) {
    const state = panelState({ settings: { effect } });
    const { page } = await openPage(browser.browser, browser.origin, { query: '?win=panel', viewport: { width: 396, height: 776 }, state });
    await settle(page);
    const gap = await page.$eval('.bw-tile-selected', (tile) => {
      const badge = tile.querySelector('.bw-tile-check').getBoundingClientRect();
      const range = document.createRange();
      range.selectNodeContents(tile.querySelector('.bw-tile-title'));
      return Math.min(...[...range.getClientRects()].map((r) => badge.left - r.right));
    });
    assert.ok(gap >= 4, `${effect}: the title comes within ${gap} px of the badge`);
    await page.close();
  }
});
