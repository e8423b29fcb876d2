// One digit system on every page: what a page shows in Arabic (counts, sizes, decimals, times and
// dates) is written in the Arabic-Indic digits of the language's number format, and in another
// language in Latin digits; only names and identifiers keep theirs ("3D", "MP4", a version).
// Decimals carry the language's own separators. Every number and date goes through the pages'
// one formatter, and no page makes its own. What a page says needs no browser: the pages open in a
// DOM of their own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { useDomPages } from './support/dom.mjs';
import { VIEWS, reading, openIn, eachAtOnce } from './support/views.mjs';
import { panelState } from './support/panel-state.mjs';
import { historyScenario, scenarioOptions } from './support/history.mjs';
import { sourceFiles, WEB } from './support/sources.mjs';
import { load } from './support/modules.mjs';
import { LANGUAGES, LOCALES } from '../../tools/l10n/check.mjs';

const env = useDomPages(Object.fromEntries(LANGUAGES.map((code) => [`i18n/${code}.json`, join(LOCALES, `${code}.json`)])));
const i18n = await load('src/core/i18n.js');

const LATIN = /[0-9]/;
const ARABIC_INDIC = /[\u0660-\u0669]/;
// A word that is a name or a code ("3D", "MP4", "X11", "x86-64", "BW-1A2B3C") keeps Latin digits,
// and so do the program's version and build where a text names them.
const named = (word) => /[A-Za-z]/.test(word);
const IDENTIFIERS = /\b1\.7\.1\b|\b110\b/g;
const strayDigits = (line, stray) => line.replace(IDENTIFIERS, '').split(/\s+/).filter((w) => stray.test(w) && !named(w));

test('the formatter writes each language\'s digits and separators', () => {
  const cases = [
    [1234.5, { digits: 1 }, 'ar', '١٬٢٣٤٫٥'],
    [0.7, { digits: 1 }, 'ar', '٠٫٧'],
    [1234.5, { digits: 1 }, 'de', '1.234,5'],
    [1234.5, { digits: 1 }, 'en', '1,234.5'],
    [1.14, { digits: 2 }, 'ru', '1,14'],
    [2, { digits: 2, trim: true }, 'ar', '٢'],
  ];
  for (const [value, options, language, want] of cases) {
    assert.equal(i18n.formatNumber(value, { ...options, language }), want, `${value} in ${language}`);
  }
  assert.equal(i18n.formatDigits('2026-02-06 — 2026-03-07', { language: 'ar' }), '٢٠٢٦-٠٢-٠٦ — ٢٠٢٦-٠٣-٠٧');
  assert.equal(i18n.formatDigits('21:00', { language: 'de' }), '21:00');
  const time = i18n.formatDate(Date.UTC(2026, 2, 7, 21, 5), { timeStyle: 'short', timeZone: 'UTC' }, { language: 'ar' });
  assert.ok(ARABIC_INDIC.test(time) && !LATIN.test(time), time);
  const day = i18n.formatDate(Date.UTC(2026, 2, 7), { month: 'numeric', day: 'numeric', timeZone: 'UTC' }, { language: 'en' });
  assert.equal(day, '3/7');
});

for (const [code, stray] of [['ar', LATIN], ['de', ARABIC_INDIC]]) {
  test(`every page in ${code} shows its numbers, dates and times in one digit system`, async () => {
    const problems = [];
    let numbers = 0;
    await eachAtOnce(Object.keys(VIEWS), async (view) => {
      const { page, problems: errors } = await openIn(env.open, view, code);
      for (const line of await reading(page, { identifiers: false })) {
        const words = strayDigits(line, stray);
        if (words.length) problems.push(`${view}: ${JSON.stringify(line)} (${words.join(' ')})`);
        if (/[0-9\u0660-\u0669]/.test(line)) numbers += 1;
      }
      assert.deepEqual(errors, [], view);
      await page.close();
    });
    assert.ok(numbers > 50, `only ${numbers} lines with numbers`);
    assert.deepEqual(problems, []);
  });
}

// The language's own decimal separator, and its digits, as its number format writes them in the
// pages' engine, which is this process's.
const formatted = (code, n, digits) => i18n.formatNumber(n, { digits, language: code });
const decimalOf = (code) => formatted(code, 1.5, 1).replace(/\p{Nd}/gu, '');

test('decimals shown in the pages use the interface language\'s separators', async () => {
  const scenario = historyScenario();
  const problems = [];
  for (const code of LANGUAGES) {
    // The history chart's closes a day.
    const options = scenarioOptions(scenario, { state: { resolved_language: code, settings: { language: code } } });
    const history = await env.open({ query: '?win=settings&route=history',
      viewport: { width: 900, height: 660 }, ...options });
    await history.page.waitForSelector('.hvc-stats');
    const sep = decimalOf(code);
    const stats = await history.page.$eval('.hvc-stats', (el) => el.textContent);
    const perDay = stats.split(' · ').at(-1);
    if (!new RegExp(`^\\P{Nd}*\\p{Nd}+${sep.replace('.', '\\.')}\\p{Nd}\\P{Nd}*$`, 'u').test(perDay)) {
      problems.push(`${code} history "${perDay}"`);
    }
    await history.page.close();
    // The delay after which a late close is skipped, in the settings' general page.
    const general = await env.open({ query: '?win=settings&route=general',
      viewport: { width: 1000, height: 720 },
      state: panelState({ resolved_language: code, settings: { language: code, skip_late_close: true, late_close_threshold_ms: 800 } }) });
    await general.page.waitForFunction(() => [...document.querySelectorAll('.bw-gen-inline-row')].some((el) => /\p{Nd}/u.test(el.innerText)));
    const text = await general.page.evaluate(() => [...document.querySelectorAll('.bw-gen-inline-row')]
      .map((el) => el.innerText).find((t) => /\p{Nd}/u.test(t)) ?? '');
    const decimals = text.match(/\p{Nd}[.,\u066B]\p{Nd}/gu) ?? [];
    if (!text.includes(formatted(code, 0.8, 1)) || decimals.some((d) => d[1] !== sep)) {
      problems.push(`${code} general "${text}"`);
    }
    await general.page.close();
  }
  assert.deepEqual(problems, []);
});

test('no page formats a number or a date but through the pages\' formatter', () => {
  const FORMATTING = /\bIntl\.(NumberFormat|DateTimeFormat|RelativeTimeFormat|PluralRules|ListFormat)\b|\.toLocale(Date|Time)?String\(/;
  const home = join(WEB, 'src/core/i18n.js');
  const found = [];
  for (const path of sourceFiles()) {
    if (path === home || path.includes('/src/dev/')) continue;
    readFileSync(path, 'utf8').split('\n').forEach((line, i) => {
      if (FORMATTING.test(line)) found.push(`${relative(WEB, path)}:${i + 1} ${line.trim()}`);
    });
  }
  assert.deepEqual(found, []);
});
