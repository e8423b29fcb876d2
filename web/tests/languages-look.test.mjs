// What a person reads in every language the program ships: the letters of the guide's and the
// tray panel's effect tiles drawn whole (no clipping box or badge over their ink, no subtitle cut
// short with "…"), the history's app chips showing that more of them lie past an edge and
// reachable there by mouse and keyboard, and decimals written with the language's separators.
// Screenshots of the three pages in German, Polish and Russian go to BW_SHOT_DIR.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { openPage, steadyClick } from './support/browser.mjs';
import { usePages, SHOTS } from './support/pages.mjs';
import { panelState } from './support/panel-state.mjs';
import { hostState } from './support/states.mjs';
import { historyScenario, scenarioOptions } from './support/history.mjs';
import { inkProblems, ellipsized } from './support/ink.mjs';
import { LANGUAGES, LOCALES } from '../../tools/l10n/check.mjs';

const env = usePages(Object.fromEntries(LANGUAGES.map((code) => [`i18n/${code}.json`, join(LOCALES, `${code}.json`)])));
const SHOWN = ['de', 'pl', 'ru'];
const settle = (page, ms = 300) => page.evaluate((wait) => new Promise((r) => setTimeout(r, wait)), ms);
const until = (page, fn, arg) => page.waitForFunction(fn, {}, arg);
// Until the boxes of `selector` hold still: a text refitted to a new language settles over frames.
const still = (page, selector) => page.waitForFunction((sel) => new Promise((resolve) => {
  const boxes = () => JSON.stringify([...document.querySelectorAll(sel)].map((el) => el.getBoundingClientRect()));
  const before = boxes();
  setTimeout(() => requestAnimationFrame(() => resolve(boxes() === before)), 150);
}), {}, selector);

// The language's own decimal separator, and its digits, as its number format writes them in the
// page's engine.
const formatted = (page, code, n, digits) => page.evaluate((c, value, d) => import('/src/core/i18n.js')
  .then((i18n) => i18n.formatNumber(value, { digits: d, language: c })), code, n, digits);
const decimalOf = async (page, code) => (await formatted(page, code, 1.5, 1)).replace(/\p{Nd}/gu, '');

test('the guide\'s effect tiles show their names whole, also under the playing sound\'s badge', async () => {
  const problems = [];
  for (const code of LANGUAGES) {
    const state = hostState('full', { resolved_language: code,
      settings: { language: code, privacy_notice_version: 0, onboarding_completed: false, effect: 'tv' } });
    const init = { type: 'onboarding_init', replay: false, step: 2, consented: false, muted: false, reduce_motion: false,
      can_capture: true, usage_stats_enabled: true,
      geometry: { width: 1920, height: 1080, work: { x: 0, y: 0, w: 1920, h: 1040 }, tray: { x: 1860, y: 1052, w: 24, h: 24 } } };
    const { page, problems: errors } = await openPage(env.browser, env.origin, { query: '?win=onboarding', state,
      viewport: { width: 1920, height: 1080 }, replies: { onboarding_ready: [init] } });
    await until(page, () => document.querySelector('[data-phase]')?.dataset.phase === 'ready');
    const tiles = '.bw-ob-tile-title, .bw-ob-tile-subtitle';
    await still(page, tiles);
    for (const p of await inkProblems(page, tiles)) problems.push(`${code} ${p}`);
    for (const p of await ellipsized(page, '.bw-ob-tile-subtitle')) problems.push(`${code} ${p}`);
    if (SHOWN.includes(code)) await page.screenshot({ path: join(SHOTS, `guide-step2-${code}.png`) });
    // Chosen, the mower plays: its badge pulses at its largest over the tile's corner.
    await steadyClick(page, '[data-effect="mower"]', { still: '[data-card]' });
    await until(page, () => document.querySelector('[data-playing-badge]'));
    await page.evaluate(() => document.getAnimations().forEach((a) => {
      if (a.animationName === 'bw-ob-pulse') {
        a.pause();
        a.currentTime = 450;
      }
    }));
    for (const p of await inkProblems(page, '[data-effect="mower"] :is(.bw-ob-tile-title, .bw-ob-tile-subtitle)',
      { covers: '[data-playing-badge]' })) problems.push(`${code} playing ${p}`);
    assert.deepEqual(errors, [], code);
    await page.close();
  }
  assert.deepEqual(problems, []);
});

test('the tray panel\'s tiles keep their letters and whole subtitles in every language', async () => {
  const BLEED = { left: 44, top: 34, right: 44, bottom: 52 };
  const { page, deliver, problems: errors } = await openPage(env.browser, env.origin, { query: '?win=panel',
    state: panelState(), viewport: { width: 308 + BLEED.left + BLEED.right, height: 1500 } });
  await deliver({ type: 'window_metrics', maxHeight: 1400, bleed: BLEED, anchor: 'bottom' });
  const problems = [];
  for (const code of LANGUAGES) {
    // A speed step on the chosen effect puts its multiplier into the subtitle.
    await deliver(panelState({ resolved_language: code,
      settings: { effect: 'tv', language: code, variant_speed_steps: { 'tv:default': 5, tv: 5 } } }));
    await settle(page, 400);
    await still(page, '.bw-tile-title, .bw-tile-subtitle');
    for (const p of await inkProblems(page, '.bw-tile-title, .bw-tile-subtitle', { covers: '.bw-tile-check' })) {
      problems.push(`${code} ${p}`);
    }
    for (const p of await ellipsized(page, '.bw-tile-subtitle')) problems.push(`${code} ${p}`);
    if (SHOWN.includes(code)) await page.screenshot({ path: join(SHOTS, `panel-${code}.png`) });
  }
  assert.deepEqual(problems, []);
  assert.deepEqual(errors, []);
});

// The chip row's items as they stand in the row: which are cut by its edges, whether an arrow
// shows on each side that has more, and where the fades are.
const chipRow = (page) => page.evaluate(() => {
  const row = document.querySelector('[data-app-chips]');
  const r = row.getBoundingClientRect();
  const chips = [...row.querySelectorAll('.hv-app-chip')].map((c) => {
    const b = c.getBoundingClientRect();
    return { name: c.firstChild.textContent, whole: b.left >= r.left - 0.5 && b.right <= r.right + 0.5 };
  });
  const holder = row.parentElement;
  return { overflows: row.scrollWidth > row.clientWidth + 1, chips, more: holder.dataset.more,
    arrows: [...holder.querySelectorAll('[data-scroll]')].map((a) => a.dataset.scroll) };
});

test('the history\'s app chips show that more lie past an edge, and bring them into view by arrow and by Tab', async () => {
  const scenario = historyScenario();
  const problems = [];
  let overflowing = 0;
  for (const code of LANGUAGES) {
    const options = scenarioOptions(scenario, { state: { resolved_language: code, settings: { language: code } } });
    const { page, problems: errors } = await openPage(env.browser, env.origin, { query: '?win=settings&route=history',
      viewport: { width: 900, height: 660 }, ...options });
    await page.waitForSelector('[data-app-chips] .hv-app-chip');
    await settle(page, 300);
    let row = await chipRow(page);
    if (SHOWN.includes(code)) await page.screenshot({ path: join(SHOTS, `history-${code}.png`) });
    const hidden = row.chips.filter((c) => !c.whole).map((c) => c.name);
    if (!row.overflows) {
      if (hidden.length || row.arrows.length) problems.push(`${code}: a row that fits hides ${hidden} or shows ${row.arrows}`);
      await page.close();
      continue;
    }
    overflowing += 1;
    // At its start: a fade and an arrow at the end only.
    if (row.more !== 'end' || row.arrows.join() !== 'end') problems.push(`${code} at the start: more "${row.more}", arrows ${row.arrows}`);
    // The end arrow, clicked as a person does, until it goes: the last chip then shows whole.
    for (let i = 0; i < 12 && row.arrows.includes('end'); i++) {
      const before = await page.$eval('[data-app-chips]', (el) => el.scrollLeft);
      await steadyClick(page, '[data-scroll="end"]', { still: '[data-app-chips]' });
      // The smooth scroll has moved the row and come to rest.
      await page.waitForFunction((from) => new Promise((resolve) => {
        const el = document.querySelector('[data-app-chips]');
        const first = el.scrollLeft;
        setTimeout(() => requestAnimationFrame(() => resolve(el.scrollLeft === first && first !== from)), 120);
      }), {}, before);
      await settle(page, 200);
      row = await chipRow(page);
    }
    if (!row.chips.at(-1).whole || row.arrows.join() !== 'start') problems.push(`${code} after the arrows: ${JSON.stringify(row)}`);
    // Back at the start by keyboard: Tab from the first chip on brings each chip fully into view.
    await page.$eval('[data-app-chips]', (el) => { el.scrollLeft = 0; });
    await page.focus('[data-app-chips] .hv-app-chip');
    for (let i = 1; i < row.chips.length; i++) {
      await page.keyboard.press('Tab');
      await settle(page, 120);
      const seen = await page.evaluate(() => {
        const chip = document.activeElement;
        const row = document.querySelector('[data-app-chips]');
        const b = chip.getBoundingClientRect();
        const r = row.getBoundingClientRect();
        // Clear of the arrows standing over the row's edges.
        const arrows = [...row.parentElement.querySelectorAll('[data-scroll]')].map((a) => a.getBoundingClientRect());
        return { chip: chip.classList.contains('hv-app-chip'), name: chip.firstChild?.textContent,
          inside: b.left >= r.left - 0.5 && b.right <= r.right + 0.5,
          covered: arrows.some((a) => Math.min(a.right, b.right) - Math.max(a.left, b.left) > 0.5) };
      });
      if (!seen.chip || !seen.inside || seen.covered) problems.push(`${code} Tab ${i}: ${JSON.stringify(seen)}`);
    }
    assert.deepEqual(errors, [], code);
    await page.close();
  }
  assert.deepEqual(problems, []);
  assert.ok(overflowing > 0, 'some language\'s chips overflow the row');
});

test('decimals shown in the pages use the interface language\'s separators', async () => {
  const scenario = historyScenario();
  const problems = [];
  for (const code of LANGUAGES) {
    // The history chart's closes a day.
    const options = scenarioOptions(scenario, { state: { resolved_language: code, settings: { language: code } } });
    const history = await openPage(env.browser, env.origin, { query: '?win=settings&route=history',
      viewport: { width: 900, height: 660 }, ...options });
    await history.page.waitForSelector('.hvc-stats');
    const sep = await decimalOf(history.page, code);
    const stats = await history.page.$eval('.hvc-stats', (el) => el.textContent);
    const perDay = stats.split(' · ').at(-1);
    if (!new RegExp(`^\\P{Nd}*\\p{Nd}+${sep.replace('.', '\\.')}\\p{Nd}\\P{Nd}*$`, 'u').test(perDay)) {
      problems.push(`${code} history "${perDay}"`);
    }
    await history.page.close();
    // The delay after which a late close is skipped, in the settings' general page.
    const general = await openPage(env.browser, env.origin, { query: '?win=settings&route=general',
      viewport: { width: 1000, height: 720 },
      state: panelState({ resolved_language: code, settings: { language: code, skip_late_close: true, late_close_threshold_ms: 800 } }) });
    await until(general.page, () => [...document.querySelectorAll('.bw-gen-inline-row')].some((el) => /\p{Nd}/u.test(el.innerText)));
    const text = await general.page.evaluate(() => [...document.querySelectorAll('.bw-gen-inline-row')]
      .map((el) => el.innerText).find((t) => /\p{Nd}/u.test(t)) ?? '');
    const decimals = text.match(/\p{Nd}[.,\u066B]\p{Nd}/gu) ?? [];
    if (!text.includes(await formatted(general.page, code, 0.8, 1)) || decimals.some((d) => d[1] !== sep)) {
      problems.push(`${code} general "${text}"`);
    }
    await general.page.close();
  }
  assert.deepEqual(problems, []);
});
