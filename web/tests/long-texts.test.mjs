// The longest texts a user can type (a 64-character preset name, a long title keyword, long
// program names) in every page that shows them: each stays inside its row, beside the row's other
// controls, with the whole text in its tooltip, and no page scrolls sideways.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { openPage } from './support/browser.mjs';
import { usePages, SHOTS } from './support/pages.mjs';
import { panelState } from './support/panel-state.mjs';
import { historyScenario, scenarioOptions } from './support/history.mjs';

const env = usePages();
const settle = (page, ms = 300) => page.evaluate((wait) => new Promise((r) => setTimeout(r, wait)), ms);

// Wide letters without a space: the worst case for a row.
const PRESET = `W${'M'.repeat(62)}W`;
const KEYWORD = `Q${'W'.repeat(118)}Q`;
const APP = `x${'m'.repeat(70)}x`;
const LONG = [PRESET, KEYWORD, APP];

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

// What breaks a row: a holder of a long text that overlaps the row's other controls or reaches
// past the row, a cut text without the whole text in its tooltip, a page that scrolls sideways.
function rowProblems(page, texts) {
  return page.evaluate((longTexts) => {
    const problems = [];
    const shown = (el) => {
      const r = el.getBoundingClientRect();
      const s = getComputedStyle(el);
      return r.width > 0 && r.height > 0 && s.visibility !== 'hidden' && s.display !== 'none' && !el.closest('[inert], [aria-hidden="true"]');
    };
    const name = (el) => `${el.tagName.toLowerCase()}.${[...el.classList].join('.')}`;
    const overlap = (a, b) => Math.max(0, Math.min(a.right, b.right) - Math.max(a.left, b.left)) *
      Math.max(0, Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top));
    for (const el of document.querySelectorAll('body *')) {
      const own = [...el.childNodes].filter((n) => n.nodeType === 3).map((n) => n.textContent).join('');
      const text = longTexts.find((t) => own.includes(t.slice(0, 12)));
      if (!text || !shown(el)) continue;
      const cut = el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1;
      if (cut) {
        const s = getComputedStyle(el);
        if (s.overflowX === 'visible') problems.push(`${name(el)} spills its text`);
        const tip = el.closest('[data-tip]')?.dataset.tip ?? el.closest('[data-tooltip]')?.dataset.tooltip ?? '';
        if (!tip.includes(text)) problems.push(`${name(el)} cuts its text without it in a tooltip`);
      }
      // The row: the nearest flex or grid box with other controls beside the text's branch.
      let branch = el;
      for (let row = el.parentElement; row && row !== document.body; branch = row, row = row.parentElement) {
        const d = getComputedStyle(row).display;
        const others = [...row.children].filter((c) => c !== branch && shown(c));
        if (!/flex|grid/.test(d) || others.length === 0) continue;
        const box = row.getBoundingClientRect();
        const mine = el.getBoundingClientRect();
        const visibleRight = Math.min(mine.right, el.closest('[data-clip]')?.getBoundingClientRect().right ?? Infinity);
        if (mine.left < box.left - 1 || Math.min(mine.right, visibleRight) > box.right + 1) {
          problems.push(`${name(el)} reaches past its row ${name(row)}`);
        }
        for (const o of others) {
          if (overlap(branch.getBoundingClientRect(), o.getBoundingClientRect()) > 2) {
            problems.push(`${name(el)} runs under ${name(o)} in ${name(row)}`);
          }
        }
        break;
      }
    }
    const root = document.scrollingElement;
    if (root.scrollWidth > root.clientWidth + 1) problems.push('the page scrolls sideways');
    for (const el of document.querySelectorAll('body *')) {
      const s = getComputedStyle(el);
      if (/auto|scroll/.test(s.overflowX) && el.scrollWidth > el.clientWidth + 1 && !el.hasAttribute('data-scrolls-sideways')) {
        problems.push(`${name(el)} scrolls sideways`);
      }
    }
    return [...new Set(problems)];
  }, texts);
}

// The sidebar's shuffle pill shows the preset's whole name (under the title where it does not fit
// beside it), and the title keeps its one line.
async function sidebarPill(page) {
  const pill = await page.$eval('.bw-side-random', (row) => {
    const range = document.createRange();
    range.selectNodeContents(row.querySelector('.bw-side-title-text'));
    const tops = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
    const type = row.querySelector('.bw-shuffle-type');
    const name = type?.querySelector('.bw-fit');
    return { lines: tops.size, type: type?.textContent ?? null, width: type?.getBoundingClientRect().width ?? 0,
      cut: !name || name.scrollWidth > name.clientWidth + 0.5 || type.scrollWidth > type.clientWidth + 0.5 };
  });
  assert.equal(pill.lines, 1, 'the "Random Shuffle" title wraps');
  assert.equal(pill.type, PRESET);
  assert.equal(pill.cut, false, 'the preset\'s name is cut');
  assert.ok(pill.width >= 28, `the type is ${pill.width} px wide`);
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
    test(`${p.name} (${appearance}): long texts stay in their rows`, async () => {
      const state = { ...p.state, settings: { ...p.state.settings, appearance } };
      const { page, problems } = await openPage(env.browser, env.origin, { query: p.query, viewport: p.viewport, state });
      if (p.before) await p.before(page);
      await settle(page);
      await page.screenshot({ path: join(SHOTS, `long-texts-${p.name}-${appearance}.png`) });
      assert.deepEqual(await rowProblems(page, LONG), []);
      if (p.check) await p.check(page);
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  test(`history skip rules (${appearance}): a long keyword stays in its rule's line`, async () => {
    const scenario = historyScenario();
    const rule = { id: 'R1', exe: 'xterm', title_contains: KEYWORD, title_is_empty: false, max_width: null, max_height: null, enabled: true };
    const settings = { ...scenario.settings, appearance, app_skip_rules: [...scenario.settings.app_skip_rules, rule],
      excluded_apps: [...scenario.settings.excluded_apps, APP] };
    const { page, problems } = await openPage(env.browser, env.origin, { query: '?win=history&selection=rules',
      viewport: { width: 820, height: 560 }, ...scenarioOptions(scenario, { state: { settings } }) });
    await settle(page);
    await page.screenshot({ path: join(SHOTS, `long-texts-history-rules-${appearance}.png`) });
    assert.deepEqual(await rowProblems(page, LONG), []);
    assert.deepEqual(problems, []);
    await page.close();
  });
}

test('the selected tile\'s check badge keeps clear of its title', async () => {
  for (const effect of ['portal', 'tv', 'confetti']) {
    const state = panelState({ settings: { effect } });
    const { page } = await openPage(env.browser, env.origin, { query: '?win=panel', viewport: { width: 396, height: 776 }, state });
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
