// A language chosen while a page is open reaches every text of that page at once: each page and
// window, opened in English and then sent the state of another language, reads exactly as the
// same page opened in that language from the start (texts, tooltips, accessible names, the
// window's title). What a page says needs no browser: the pages open in a DOM of their own. Where
// a page picks a shorter form of a text because the longer one does not fit its box, that choice
// is made by measuring: the program's own WebKitGTK reads those views after a switch
// (PagesLook.AChosenLanguageReachesAnOpenPageAsItReachesANewOne).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { useDomPages } from './support/dom.mjs';
import { VIEWS, reading, settled, openIn, eachAtOnce } from './support/views.mjs';
import { panelState } from './support/panel-state.mjs';
import { LANGUAGES, LOCALES } from '../../tools/l10n/check.mjs';

const TABLES = Object.fromEntries(LANGUAGES.map((code) => [`i18n/${code}.json`, join(LOCALES, `${code}.json`)]));
const dom = useDomPages(TABLES);

// The lines that differ, at most a few, for the message.
function differences(got, want) {
  const out = [];
  for (let i = 0; i < Math.max(got.length, want.length) && out.length < 6; i++) {
    if (got[i] !== want[i]) out.push(`#${i}: shows ${JSON.stringify(got[i])}, should read ${JSON.stringify(want[i])}`);
  }
  return out;
}

// `atOnce` views at a time, side by side.
async function switchProblems(open, views, from, to, atOnce) {
  const problems = [];
  await eachAtOnce(views, async (view) => {
    const fresh = await openIn(open, view, to);
    const want = await reading(fresh.page);
    await fresh.page.close();

    const switched = await openIn(open, view, from);
    const before = await reading(switched.page);
    assert.notDeepEqual(before, want, `${view} reads the same in ${from} and ${to}`);
    await switched.deliver(VIEWS[view](to).state);
    await switched.page.waitForFunction((code) => document.documentElement.lang === code, {}, to);
    await settled(switched.page);
    const got = await reading(switched.page);
    for (const d of differences(got, want)) problems.push(`${view} ${d}`);
    assert.deepEqual(switched.problems, [], view);
    await switched.page.close();
  }, atOnce);
  return problems;
}

for (const [from, to] of [['en', 'de'], ['de', 'ar']]) {
  test(`every page opened in ${from} reads as a page opened in ${to} once ${to} is chosen`, async () => {
    assert.deepEqual(await switchProblems(dom.open, Object.keys(VIEWS), from, to, 4), []);
  });
}

// The tray panel sent each language's state in turn, as the effect names of every language pass
// through its tiles, and the headers whose subtitles take two lines (settings' random mode and the
// theater, in kk and pl) raise no error on the page.
test('the panel takes every language in turn, and the two-line headers open, without an error', async () => {
  const panel = await dom.open({ query: '?win=panel', state: panelState(), viewport: { width: 396, height: 1500 } });
  await panel.deliver({ type: 'window_metrics', maxHeight: 1400, bleed: { left: 44, top: 34, right: 44, bottom: 52 }, anchor: 'bottom' });
  for (const code of LANGUAGES) {
    await panel.deliver(panelState({ resolved_language: code, settings: { effect: 'tv', language: code } }));
    await panel.page.waitForFunction((c) => document.documentElement.lang === c, {}, code);
    await settled(panel.page);
  }
  assert.deepEqual(panel.problems, []);
  await panel.page.close();
  await eachAtOnce(['en', 'kk', 'pl'].flatMap((code) => [['settings-random', code], ['theater', code]]), async ([view, code]) => {
    const opened = await openIn(dom.open, view, code);
    assert.deepEqual(opened.problems, [], `${view} in ${code}`);
    await opened.page.close();
  });
});
