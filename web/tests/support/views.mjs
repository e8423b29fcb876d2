// Every page and window of the program as a test opens it in a given interface language, with
// the fixtures' closes, history, theater month and the guide's second step, and what a person
// reads on it.
import { readFileSync } from 'node:fs';
import { fullState } from './browser.mjs';
import { panelState } from './panel-state.mjs';
import { hostState } from './states.mjs';
import { fixtureFile } from './server.mjs';
import { historyScenario, scenarioOptions } from './history.mjs';
import { SETTINGS_ROUTES } from './l10n-views.mjs';

const month = JSON.parse(readFileSync(fixtureFile('theater/month.json'), 'utf8'));
const scenario = historyScenario();

const lang = (code) => ({ resolved_language: code, settings: { language: code } });
const onboardingInit = { type: 'onboarding_init', replay: false, step: 2, consented: false, muted: false,
  reduce_motion: false, can_capture: true, usage_stats_enabled: true,
  geometry: { width: 1920, height: 1080, work: { x: 0, y: 0, w: 1920, h: 1040 }, tray: { x: 1860, y: 1052, w: 24, h: 24 } } };

// Each view: how it opens in a language (`state` is that language's whole state), and what a
// person did in it before the language changed (`act`).
const history = (query, viewport) => (code) => ({ query, viewport, ...scenarioOptions(scenario, { state: lang(code) }) });
export const VIEWS = {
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

// What a person reads or hears from the page (support/reading.js). `identifiers: false` leaves out what
// is marked as not to be translated (versions, serials).
const READ = new Function(`return (${readFileSync(new URL('./reading.js', import.meta.url), 'utf8')});`)();
export const reading = (page, { identifiers = true } = {}) => page.evaluate(READ, identifiers);

// Until the page has held still for a moment: no running entrance, the same text twice.
export const settled = (page) => page.waitForFunction(() => new Promise((resolve) => {
  // The title too: the page sets it in an effect after the render that changed the body.
  const text = () => `${document.title}\n${document.body.innerText}`;
  const before = text();
  setTimeout(() => requestAnimationFrame(() => resolve(text() === before && !document.getAnimations().some((a) =>
    a.playState === 'running' && a.effect?.getComputedTiming().endTime !== Infinity))), 250);
}));

export async function openIn(open, view, code) {
  const { act, ...options } = VIEWS[view](code);
  const opened = await open(options);
  await act?.(opened);
  await settled(opened.page);
  return opened;
}

// Runs `body` for each of `items`, `limit` at a time: the waits of DOM pages for a page to hold
// still overlap instead of adding up. The items start in order; the first failure fails the
// whole. Pages given a time zone of their own (dom.mjs takes the process's for one page at a time)
// and browser pages (a tab behind another in Chromium draws late) go one at a time.
export async function eachAtOnce(items, body, limit = 4) {
  const queue = [...items];
  const lane = async () => {
    for (let item = queue.shift(); item !== undefined; item = queue.shift()) await body(item);
  };
  await Promise.all(Array.from({ length: Math.min(limit, queue.length) }, lane));
}
