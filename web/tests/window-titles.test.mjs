// Every title a page window gives itself comes from the language tables and follows the
// interface language: each window opened in English and then sent every other language names
// itself with that language's entry, in the title the host is told and in the document's. Titles
// need no browser: the pages open in a DOM of their own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { readFileSync } from 'node:fs';
import { useDomPages } from './support/dom.mjs';
import { VIEWS, openIn } from './support/views.mjs';
import { LANGUAGES, LOCALES, readTable } from '../../tools/l10n/check.mjs';
import { WINDOW_TITLES } from '../src/core/window-titles.js';
import { sourceFiles } from './support/sources.mjs';

const env = useDomPages(Object.fromEntries(LANGUAGES.map((code) => [`i18n/${code}.json`, join(LOCALES, `${code}.json`)])));
// A title follows its language within a frame or two; a busy machine gets ten times as long.
const TITLE_WAIT_MS = 5000;
const TABLES = Object.fromEntries(LANGUAGES.map((code) => [code, readTable(code)]));

// The window each view shows and the title it names itself by.
const TITLED = {
  'settings-general': 'settings', 'history': 'history', 'random': 'random', 'feedback': 'feedback',
  'privacy': 'welcome', 'guide': 'guide', 'theater': 'theater', 'ticket': 'ticket',
};

test('every window title is a key of every table', () => {
  const missing = [];
  for (const [name, key] of Object.entries(WINDOW_TITLES)) {
    for (const code of LANGUAGES) if (typeof TABLES[code][key] !== 'string') missing.push(`${code} ${name}: ${key}`);
  }
  assert.deepEqual(missing, []);
  assert.deepEqual(Object.keys(WINDOW_TITLES).filter((n) => n !== 'privacy').sort(), Object.values(TITLED).sort());
});

test('each window names itself in the language shown, before and after a switch', async () => {
  const problems = [];
  for (const [view, name] of Object.entries(TITLED)) {
    const opened = await openIn(env.open, view, 'en');
    const titles = async () => (await opened.sent()).filter((m) => m.type === 'window' && m.op === 'title');
    // The document's title changes with the host's in one step; a window that stays behind
    // ends its round at its first wrong language.
    const check = async (code) => {
      const want = TABLES[code][WINDOW_TITLES[name]];
      const shown = await opened.page.waitForFunction((w) => document.title === w, { timeout: TITLE_WAIT_MS }, want)
        .then(() => want, () => opened.page.title());
      let told;
      for (const start = Date.now(); Date.now() - start < TITLE_WAIT_MS;) {
        told = (await titles()).at(-1)?.title;
        if (told === want || shown !== want) break;
        await new Promise((r) => setTimeout(r, 20));
      }
      if (told === want && shown === want) return true;
      problems.push(`${view} in ${code}: told ${JSON.stringify(told)}, shows ${JSON.stringify(shown)}, not ${JSON.stringify(want)}`);
      return false;
    };
    for (const code of ['en', ...LANGUAGES.filter((c) => c !== 'en'), 'en']) {
      await opened.deliver(VIEWS[view](code).state);
      if (!(await check(code))) break;
    }
    assert.deepEqual(opened.problems, [], view);
    await opened.page.close();
  }
  assert.deepEqual(problems, []);
});

test('no page names its window around the one title hook', () => {
  const around = [];
  for (const path of sourceFiles()) {
    const text = readFileSync(path, 'utf8');
    if (path.endsWith('core/host.js')) continue;
    if (/\bsetTitle\s*\(|document\.title\s*=/.test(text)) around.push(path);
    for (const m of text.matchAll(/useWindowTitle\(([^)]*)\)/g)) {
      const names = [...m[1].matchAll(/'([^']*)'/g)].map((q) => q[1]);
      if (names.length === 0 || names.some((n) => !(n in WINDOW_TITLES))) around.push(`${path}: ${m[0]}`);
    }
  }
  assert.deepEqual(around, []);
});
