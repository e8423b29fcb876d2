// Texts in their boxes as a person reads them, in every language and at widths that squeeze them:
// a sidebar row's title centred on its icon however many lines its box holds, a long program name
// in the history's list at the size of its neighbours' names or near it, and the library's fold
// chip's words inside the pill's padding.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { openPage } from './support/browser.mjs';
import { usePages } from './support/pages.mjs';
import { settled } from './support/views.mjs';
import { panelState } from './support/panel-state.mjs';
import { historyScenario, scenarioOptions } from './support/history.mjs';
import { LANGUAGES, LOCALES } from '../../tools/l10n/check.mjs';

const env = usePages(Object.fromEntries(LANGUAGES.map((code) => [`i18n/${code}.json`, join(LOCALES, `${code}.json`)])));
const lang = (code) => ({ resolved_language: code, settings: { language: code } });

// The box of the text's lines that `el` shows (not those a clamp leaves out), from the lines
// themselves.
const LINES = `(el) => {
  const range = document.createRange();
  range.selectNodeContents(el);
  const b = el.getBoundingClientRect();
  const rects = [...range.getClientRects()].filter((r) => r.width > 0 && (r.top + r.bottom) / 2 < b.bottom);
  return { top: Math.min(...rects.map((r) => r.top)), bottom: Math.max(...rects.map((r) => r.bottom)),
    left: Math.min(...rects.map((r) => r.left)), right: Math.max(...rects.map((r) => r.right)) };
}`;

test('each sidebar row\'s title is centred on its icon, on one line or two', async () => {
  const problems = [];
  for (const code of LANGUAGES) {
    const scenario = historyScenario();
    const { page, problems: errors } = await openPage(env.browser, env.origin, { query: '?win=settings&route=overview',
      viewport: { width: 1000, height: 900 }, ...scenarioOptions(scenario, { state: lang(code) }) });
    await settled(page);
    // The sidebar at its default width and narrower, where more titles take a second line.
    for (const width of [null, 190, 170]) {
      if (width) await page.$eval('.bw-sidebar', (el, w) => { el.style.width = `${w}px`; el.style.flex = 'none'; }, width);
      await settled(page);
      const rows = await page.$$eval('.bw-side-row-main', (els, lines) => {
        const box = eval(lines);
        return els.filter((el) => el.querySelector('.bw-side-title-text')).map((el) => {
          const icon = el.querySelector('.bw-side-icon').getBoundingClientRect();
          const text = box(el.querySelector('.bw-side-title-text'));
          return { title: el.querySelector('.bw-side-title-text').textContent, icon: (icon.top + icon.bottom) / 2,
            text: (text.top + text.bottom) / 2 };
        });
      }, LINES);
      for (const r of rows) {
        if (Math.abs(r.icon - r.text) > 1.5) {
          problems.push(`${code} at ${width ?? 'default'} px: "${r.title}" centred ${(r.text - r.icon).toFixed(1)} px from its icon`);
        }
      }
    }
    assert.deepEqual(errors, [], code);
    await page.close();
  }
  assert.deepEqual(problems, []);
});

// Names as long as real programs give them, beside short ones.
const LONG_NAMES = { gimp: 'GNU Image Manipulation Program', code: 'Visual Studio Code - Insiders',
  thunderbird: 'Mozilla Thunderbird Daily Nightly Build' };

test('a long program name in the history\'s list wraps rather than shrinking far below its neighbours', async () => {
  const scenario = historyScenario();
  const update = scenario.messages.history_update;
  scenario.messages.history_update = { ...update,
    records: update.records.map((r) => (LONG_NAMES[r.exe] ? { ...r, app_name: LONG_NAMES[r.exe] } : r)) };
  const problems = [];
  for (const code of ['en', 'de', 'ru', 'ar', 'ja']) {
    const { page, problems: errors } = await openPage(env.browser, env.origin, { query: '?win=history',
      viewport: { width: 820, height: 900 }, ...scenarioOptions(scenario, { state: lang(code) }) });
    await page.waitForSelector('.hv-side-app');
    await settled(page);
    const names = await page.$$eval('.hv-side-app .hv-side-title', (els, lines) => {
      const box = eval(lines);
      return els.map((el) => {
        const b = el.getBoundingClientRect();
        const text = box(el);
        return { name: el.textContent, size: parseFloat(getComputedStyle(el).fontSize),
          cut: text.right > b.right + 0.5 || text.left < b.left - 0.5 };
      });
    }, LINES);
    const largest = Math.max(...names.map((n) => n.size));
    for (const n of names) {
      // The floor the pages' rule shrinks a name to before it takes another line.
      if (n.size < largest * 0.85 - 0.05) problems.push(`${code}: "${n.name}" at ${n.size.toFixed(1)} px beside ${largest} px`);
      if (n.cut) problems.push(`${code}: "${n.name}" does not fit its box`);
    }
    assert.ok(names.some((n) => LONG_NAMES.gimp === n.name), `${code}: ${names.map((n) => n.name)}`);
    assert.deepEqual(errors, [], code);
    await page.close();
  }
  assert.deepEqual(problems, []);
});

// Until the chip and its words have kept their size for a moment (the panel's card may still glide
// meanwhile).
const chipStill = (page) => page.waitForFunction(() => new Promise((resolve) => {
  const look = () => {
    const chip = document.querySelector('.bw-fold-chip');
    const b = chip?.getBoundingClientRect();
    return JSON.stringify([b?.width, b?.height, chip && getComputedStyle(chip.lastElementChild ?? chip).fontSize]);
  };
  const before = look();
  setTimeout(() => requestAnimationFrame(() => resolve(look() === before)), 150);
}));

test('the library\'s fold chip keeps its words inside the pill\'s padding in every language, also squeezed', async () => {
  const problems = [];
  for (const code of LANGUAGES) {
    const { page, problems: errors } = await openPage(env.browser, env.origin, { query: '?win=panel',
      state: panelState(lang(code)), viewport: { width: 356, height: 1400 } });
    await page.waitForSelector('.bw-fold-chip');
    for (const width of [null, 260, 230]) {
      if (width) await page.$eval('.bw-library', (el, w) => { el.style.width = `${w}px`; }, width);
      await chipStill(page);
      const chip = await page.$eval('.bw-fold-chip', (el, lines) => {
        const b = el.getBoundingClientRect();
        const s = getComputedStyle(el);
        const px = (v) => parseFloat(v) || 0;
        // Within a pixel and a half: a shaped line's box may reach a little past the room it takes.
        const inner = { left: b.left + px(s.paddingLeft) - 1.5, right: b.right - px(s.paddingRight) + 1.5,
          top: b.top + px(s.borderTopWidth) - 1.5, bottom: b.bottom - px(s.borderBottomWidth) + 1.5 };
        const text = eval(lines)(el);
        const row = el.parentElement.getBoundingClientRect();
        const outside = text.left < inner.left || text.right > inner.right || text.top < inner.top || text.bottom > inner.bottom;
        const words = el.lastElementChild ?? el;
        const range = document.createRange();
        range.selectNodeContents(words);
        const tops = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
        return { title: el.textContent, outside, spills: b.right > row.right + 0.5 || b.left < row.left - 0.5,
          lines: tops.size, shrunk: parseFloat(getComputedStyle(words).fontSize) < parseFloat(s.fontSize) - 0.05 };
      }, LINES);
      if (chip.outside) problems.push(`${code} at ${width ?? 'default'} px: "${chip.title}" reaches past the pill's padding`);
      if (chip.spills) problems.push(`${code} at ${width ?? 'default'} px: "${chip.title}" runs out of its row`);
      // With the panel's own width the title beside it gives way, never the chip's words.
      if (!width && (chip.lines !== 1 || chip.shrunk)) {
        problems.push(`${code}: "${chip.title}" on ${chip.lines} lines${chip.shrunk ? ', shrunk' : ''} beside the library's title`);
      }
    }
    assert.deepEqual(errors, [], code);
    await page.close();
  }
  assert.deepEqual(problems, []);
});
