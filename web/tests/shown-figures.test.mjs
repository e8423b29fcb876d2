// Percentages, dates, units and tags as a person reads them on every page, in German, Arabic and
// Japanese: each percentage in the shape the language's number format gives it ("8 %", "٨٪",
// "8%"), each date in the language's way rather than as the program's day key, and no word of the
// program's own (an event's name, a unit) that the language's table does not use. What a page says
// needs no browser: the pages open in a DOM of their own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { useDomPages } from './support/dom.mjs';
import { VIEWS, reading, settled, eachAtOnce } from './support/views.mjs';
import { fullState } from './support/browser.mjs';
import { fixtureFile } from './support/server.mjs';
import { historyScenario, scenarioOptions } from './support/history.mjs';
import { load } from './support/modules.mjs';
import { sourceFiles, shortPath } from './support/sources.mjs';
import { LANGUAGES, LOCALES } from '../../tools/l10n/check.mjs';

const env = useDomPages(Object.fromEntries(LANGUAGES.map((code) => [`i18n/${code}.json`, join(LOCALES, `${code}.json`)])));
const i18n = await load('src/core/i18n.js');

const month = JSON.parse(readFileSync(fixtureFile('theater/month.json'), 'utf8'));
const scenario = historyScenario();
const lang = (code) => ({ resolved_language: code, settings: { language: code } });

// Beside the views every page test opens: an export under way, and a capture that saw one window
// destroyed and one hidden.
const capture = { ...scenario.messages.diagnostic_update };
capture.events = capture.events.map((e, i) => ({ ...e, source: i % 2 ? 'object_hide' : 'object_destroy' }));
const EXTRA = {
  'theater-exporting': (code) => ({ query: '?win=theater', viewport: { width: 326, height: 532 },
    replies: { theater_hello: [{ ...month, model: { ...month.model, exporting: true,
      export: { kind: 'working', label_key: 'Rendering 60fps MP4…', progress: 0.08 } } }] },
    state: fullState({ ...lang(code), settings: { appearance: 'light', volume: 6, language: code } }) }),
  'diagnostics': (code) => ({ query: '?win=history&diagnostics=1', viewport: { width: 820, height: 700 },
    ...scenarioOptions(scenario, { state: lang(code), diagnostics: capture }) }),
};
const ALL = { ...VIEWS, ...EXTRA };

// Direction marks and the kinds of space are layout, not wording.
const MARKS = /[\u061c\u200e\u200f\u2066-\u2069]/g;
const plain = (text) => text.replace(MARKS, '').replace(/[\s\u00a0\u202f]+/g, ' ');
const DIGIT = '[0-9\u0660-\u0669]';
const NUMBER = `${DIGIT}(?:[0-9\u0660-\u0669.,\u066b\u066c]*${DIGIT})?`;
const escape = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// Percentages whose sign or spacing is not the formatter's for the language.
function percentProblems(line, code) {
  const eight = i18n.formatNumber(8, { language: code });
  const [before, after] = plain(i18n.formatNumber(8, { percent: true, language: code })).split(eight);
  const shape = new RegExp(`^${escape(before)}${NUMBER}${escape(after)}$`);
  const found = plain(line).match(new RegExp(`${NUMBER} ?[%\u066a]|[%\u066a] ?${NUMBER}`, 'g')) ?? [];
  return found.filter((p) => !shape.test(p));
}

// A day written as the program keys it ("2026-02-06"), in either digit system.
const DAY_KEY = new RegExp(`${DIGIT}{4}-${DIGIT}{2}-${DIGIT}{2}`);

// Latin words the language's table writes somewhere ("px" in Japanese, "MP4").
const LATIN = /[A-Za-z_][A-Za-z0-9_]*/g;
function tableWords(code) {
  const words = new Set(['Brindlewick']);
  const add = (v) => (typeof v === 'string' ? v.match(LATIN) ?? [] : Object.values(v).flatMap(add)).forEach((w) => words.add(w));
  Object.values(JSON.parse(readFileSync(join(LOCALES, `${code}.json`), 'utf8'))).forEach(add);
  return words;
}
// The captured windows' own names, as their programs give them.
const captured = new Set(capture.events.flatMap((e) => [e.app_name, e.exe, e.class_name].join(' ').match(LATIN) ?? []));

// The ticket's days as its pages write them, from the host's day keys, with the pages' modules in
// a page of their own.
async function ticketDays(cases) {
  const { i18n: pageI18n, shared, problems, close } = await env.modules({ i18n: '/src/core/i18n.js',
    shared: '/src/windows/theater/shared.js' });
  const written = [];
  for (const [start, end, language] of cases) {
    await pageI18n.setLanguage(language);
    written.push(shared.rangeLabel({ start_iso: start, end_iso: end, range_label: `${start} — ${end}` }));
  }
  close();
  assert.deepEqual(problems, []);
  return written;
}

test('the ticket\'s span of days is written the language\'s way', async () => {
  const cases = [
    ['2026-02-06', '2026-03-07', 'en', 'Feb 6 – Mar 7, 2026'],
    ['2026-02-06', '2026-03-07', 'de', '06.02. – 07.03.2026'],
    ['2025-12-30', '2026-01-02', 'ja', '2025/12/30～2026/01/02'],
    ['2026-03-07', '2026-03-07', 'de', '07.03.2026'],
    // Ends in the wrong order are the same span.
    ['2026-03-07', '2026-02-06', 'en', 'Feb 6 – Mar 7, 2026'],
  ];
  const written = await ticketDays(cases.map(([start, end, language]) => [start, end, language]));
  cases.forEach(([start, end, language, want], i) => assert.equal(plain(written[i]), want, `${start}..${end} in ${language}`));
  const [arabic] = await ticketDays([['2026-02-06', '2026-03-07', 'ar']]);
  assert.ok(/[\u0660-\u0669]/.test(arabic) && !/[0-9]/.test(arabic) && !DAY_KEY.test(arabic), arabic);
});

for (const code of ['de', 'ar', 'ja']) {
  test(`every percentage, date, unit and tag the pages show in ${code} is written the language's way`, async () => {
    const words = tableWords(code);
    const problems = [];
    const seen = { percent: 0, range: 0 };
    const [range] = (await ticketDays([[month.summary.start_iso, month.summary.end_iso, code]])).map(plain);
    await eachAtOnce(Object.entries(ALL), async ([view, options]) => {
      const { act, ...open } = options(code);
      const opened = await env.open(open);
      await act?.(opened);
      await settled(opened.page);
      if (view === 'diagnostics') await opened.page.waitForSelector('.hv-diag-event');
      // A sign with its number, also where a page writes them into the element apart.
      const signs = await opened.page.evaluate(() => {
        const out = new Set();
        const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          if (/[%\u066a]/.test(node.textContent) && !node.parentElement.closest('[translate="no"]')) {
            out.add(node.parentElement.textContent.trim());
          }
        }
        return [...out];
      });
      for (const line of signs) {
        for (const p of percentProblems(line, code)) problems.push(`${view}: "${p}" in ${JSON.stringify(line)}`);
        seen.percent += 1;
      }
      for (const line of await reading(opened.page, { identifiers: false })) {
        for (const p of percentProblems(line, code)) problems.push(`${view}: "${p}" in ${JSON.stringify(line)}`);
        if (DAY_KEY.test(line)) problems.push(`${view}: a day key in ${JSON.stringify(line)}`);
        if (plain(line) === range) seen.range += 1;
      }
      if (view === 'diagnostics') {
        const sheet = await opened.page.$$eval('.hv-diag-sheet', (els) => els.flatMap((el) => {
          const out = [];
          const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
          for (let node = walker.nextNode(); node; node = walker.nextNode()) out.push(node.textContent.trim());
          return out.filter(Boolean);
        }));
        for (const line of sheet) {
          const stray = (line.match(LATIN) ?? []).filter((w) => !words.has(w) && !captured.has(w));
          if (stray.length) problems.push(`${view}: ${stray.join(', ')} in ${JSON.stringify(line)}`);
        }
      }
      assert.deepEqual(opened.problems, [], view);
      await opened.page.close();
    });
    assert.deepEqual(problems, []);
    // The views hold the figures looked for: the volume and the export's progress, the ticket's
    // days on the theater's bar and on the ticket.
    assert.ok(seen.percent >= 2, `only ${seen.percent} lines with a percentage`);
    assert.ok(seen.range >= 2, `the ticket's days "${range}" shown ${seen.range} times`);
  });
}

// A window's size on the Overview's rows and the history's as the language's table writes it: its
// own unit ("px", "пкс", "بكسل") and its own order, the numbers in the language's digits. A size
// put together on the page, with or without "px" appended, reads the same in English at best.
const SIZE_ON = {
  'settings-overview': ['.bw-feed-meta', (text) => text.slice(text.lastIndexOf(' · ') + 3)],
  'history': ['.hv-row-size', (text) => text],
};
for (const code of LANGUAGES) {
  test(`the Overview and the history write each close's size as the ${code} table has it`, async () => {
    const entry = JSON.parse(readFileSync(join(LOCALES, `${code}.json`), 'utf8'))['%lld × %lld px'] ?? '%lld × %lld px';
    const written = (n) => i18n.formatNumber(Math.round(n), { language: code });
    const sizes = new Set(scenario.messages.history_update.records.map(({ width, height }) => {
      const numbers = [written(width), written(height)];
      return entry.replace(/%lld/g, () => numbers.shift());
    }));
    for (const [view, [selector, size]] of Object.entries(SIZE_ON)) {
      const opened = await env.open(VIEWS[view](code));
      await opened.page.waitForSelector(selector);
      const shown = await opened.page.$$eval(selector, (els) => els.map((el) => el.textContent));
      assert.deepEqual(opened.problems, [], view);
      await opened.page.close();
      assert.ok(shown.length > 0, view);
      for (const text of shown) assert.ok(sizes.has(size(text)), `${view}: ${JSON.stringify(text)} in ${code}`);
    }
  });
}

// A window's size is written by the one helper that reads the language's table: a page that puts
// "×" between two numbers itself goes around it.
test('no page writes a window\'s size but through the one helper', () => {
  const found = [];
  for (const path of sourceFiles()) {
    readFileSync(path, 'utf8').split('\n').forEach((line, i) => {
      const code = line.replace(/\/\/.*$/, '');
      if (/\}\s*×\s*\$\{/.test(code) || (code.includes("'%lld × %lld px'") && !code.includes('export const windowSize')))
        found.push(`${shortPath(path)}:${i + 1} ${line.trim()}`);
    });
  }
  assert.deepEqual(found, []);
});

// A number written beside a percent sign in a page's template is a text the formatter did not
// write; a template that is wholly a CSS length ("${p * 100}%`") is not read.
test('no page writes a percentage but through the pages\' formatter', () => {
  const found = [];
  for (const path of sourceFiles()) {
    if (path.includes('/src/dev/')) continue;
    readFileSync(path, 'utf8').split('\n').forEach((line, i) => {
      if (/\}\s?%(?!`)/.test(line.replace(/\/\/.*$/, ''))) found.push(`${shortPath(path)}:${i + 1} ${line.trim()}`);
    });
  }
  assert.deepEqual(found, []);
});
