// A language chosen while a page is open reaches every text of that page at once: each page and
// window, opened in English and then sent the state of another language, reads exactly as the
// same page opened in that language from the start (texts, tooltips, accessible names, the
// window's title).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { openPage, fullState } from './support/browser.mjs';
import { usePages } from './support/pages.mjs';
import { panelState } from './support/panel-state.mjs';
import { hostState } from './support/states.mjs';
import { fixtureFile } from './support/server.mjs';
import { historyScenario, scenarioOptions } from './support/history.mjs';
import { SETTINGS_ROUTES } from './support/l10n-views.mjs';
import { LANGUAGES, LOCALES } from '../../tools/l10n/check.mjs';

const env = usePages(Object.fromEntries(LANGUAGES.map((code) => [`i18n/${code}.json`, join(LOCALES, `${code}.json`)])));
const month = JSON.parse(readFileSync(fixtureFile('theater/month.json'), 'utf8'));
const scenario = historyScenario();

const lang = (code) => ({ resolved_language: code, settings: { language: code } });
const onboardingInit = { type: 'onboarding_init', replay: false, step: 2, consented: false, muted: false,
  reduce_motion: false, can_capture: true, usage_stats_enabled: true,
  geometry: { width: 1920, height: 1080, work: { x: 0, y: 0, w: 1920, h: 1040 }, tray: { x: 1860, y: 1052, w: 24, h: 24 } } };

// Each view: how it opens in a language (`state` is that language's whole state), and what a
// person did in it before the language changed (`act`).
const history = (query, viewport) => (code) => ({ query, viewport, ...scenarioOptions(scenario, { state: lang(code) }) });
const VIEWS = {
  'panel': (code) => ({ query: '?win=panel', state: panelState(lang(code)), viewport: { width: 356, height: 1400 } }),
  'panel-general': (code) => ({ query: '?win=panel&tab=general', state: panelState(lang(code)),
    viewport: { width: 356, height: 1400 } }),
  ...Object.fromEntries(SETTINGS_ROUTES.map((route) => [`settings-${route}`,
    history(`?win=settings&route=${route}`, { width: 1000, height: 720 })])),
  'history': history('?win=history', { width: 820, height: 560 }),
  'random': (code) => ({ query: '?win=random', state: hostState('full', lang(code)), viewport: { width: 492, height: 700 } }),
  'feedback': (code) => ({ query: '?win=feedback', state: hostState('full', lang(code)), viewport: { width: 400, height: 396 } }),
  'feedback-failed': (code) => ({ query: '?win=feedback', state: hostState('full', lang(code)),
    viewport: { width: 400, height: 396 },
    // A send the service refused: its failure line stands under the message.
    act: async ({ page, deliver }) => {
      await page.type('.bw-fb-message', 'It froze');
      await page.click('[data-action="send"]');
      await deliver({ type: 'feedback_result', outcome: 'rate_limited' });
      await page.waitForSelector('.bw-fb-failure');
    } }),
  'privacy': (code) => ({ query: '?win=privacy', viewport: { width: 484, height: 640 },
    state: fullState({ required_privacy_version: 9, ...lang(code),
      settings: { appearance: 'light', volume: 10, privacy_notice_version: 0, language: code } }) }),
  'guide': (code) => ({ query: '?win=onboarding', viewport: { width: 1920, height: 1080 },
    replies: { onboarding_ready: [onboardingInit] },
    state: hostState('full', { ...lang(code),
      settings: { language: code, privacy_notice_version: 0, onboarding_completed: false, effect: 'tv' } }) }),
  'theater': (code) => ({ query: '?win=theater', viewport: { width: 326, height: 532 }, replies: { theater_hello: [month] },
    state: fullState({ ...lang(code), settings: { appearance: 'light', volume: 10, language: code } }) }),
  'ticket': (code) => ({ query: '?win=theater-ticket', viewport: { width: 900, height: 360 },
    replies: { theater_hello: [month] },
    state: fullState({ ...lang(code), settings: { appearance: 'light', volume: 10, language: code } }) }),
};

// What a person reads or hears from the page: every text in document order with the element it
// stands in, and the names and tips elements carry; the window's title.
const reading = (page) => page.evaluate(() => {
  const out = [`title: ${document.title}`];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (node.nodeType === Node.TEXT_NODE) {
      const text = node.textContent.trim();
      if (text) out.push(text);
      continue;
    }
    for (const name of ['aria-label', 'aria-description', 'data-tip', 'placeholder', 'alt']) {
      const value = node.getAttribute(name);
      if (value) out.push(`${name}: ${value}`);
    }
  }
  return out;
});

// Until the page has held still for a moment: no running entrance, the same text twice.
const settled = (page) => page.waitForFunction(() => new Promise((resolve) => {
  const text = () => document.body.innerText;
  const before = text();
  setTimeout(() => requestAnimationFrame(() => resolve(text() === before && !document.getAnimations().some((a) =>
    a.playState === 'running' && a.effect?.getComputedTiming().endTime !== Infinity))), 250);
}));

async function open(view, code) {
  const { act, ...options } = VIEWS[view](code);
  const opened = await openPage(env.browser, env.origin, options);
  await act?.(opened);
  await settled(opened.page);
  return opened;
}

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
      const fresh = await open(view, to);
      const want = await reading(fresh.page);
      await fresh.page.close();

      const switched = await open(view, from);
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
