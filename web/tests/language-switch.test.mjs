// A language chosen while a page is open reaches every text of that page at once: each page and
// window, opened in English and then sent the state of another language, reads exactly as the
// same page opened in that language from the start (texts, tooltips, accessible names, the
// window's title).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { usePages } from './support/pages.mjs';
import { VIEWS, reading, settled, openIn } from './support/views.mjs';
import { LANGUAGES, LOCALES } from '../../tools/l10n/check.mjs';

const env = usePages(Object.fromEntries(LANGUAGES.map((code) => [`i18n/${code}.json`, join(LOCALES, `${code}.json`)])));

// The lines that differ, at most a few, for the message.
function differences(got, want) {
  const out = [];
  for (let i = 0; i < Math.max(got.length, want.length) && out.length < 6; i++) {
    if (got[i] !== want[i]) out.push(`#${i}: shows ${JSON.stringify(got[i])}, should read ${JSON.stringify(want[i])}`);
  }
  return out;
}

for (const [from, to] of [['en', 'de'], ['de', 'ar']]) {
  test(`every page opened in ${from} reads as a page opened in ${to} once ${to} is chosen`, async () => {
    const problems = [];
    for (const view of Object.keys(VIEWS)) {
      const fresh = await openIn(env.browser, env.origin, view, to);
      const want = await reading(fresh.page);
      await fresh.page.close();

      const switched = await openIn(env.browser, env.origin, view, from);
      const before = await reading(switched.page);
      assert.notDeepEqual(before, want, `${view} reads the same in ${from} and ${to}`);
      await switched.deliver(VIEWS[view](to).state);
      await switched.page.waitForFunction((code) => document.documentElement.lang === code, {}, to);
      await settled(switched.page);
      const got = await reading(switched.page);
      for (const d of differences(got, want)) problems.push(`${view} ${d}`);
      assert.deepEqual(switched.problems, [], view);
      await switched.page.close();
    }
    assert.deepEqual(problems, []);
  });
}
