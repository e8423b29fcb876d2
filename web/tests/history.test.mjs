// Pictures of the close history window in headless Chromium, fed with the host's own history
// messages, for a person to look at: the window, its chart's bubble, its overviews and its dialogs.
// They are taken only when BW_WEB_PICTURES is set. What it says and sends is read in the DOM
// (history-dom.test.mjs); the day header held at the top of a scrolled list, in the window and in
// the dashboard, in WebKitGTK (tests/pages_look_test.cpp, tests/support/day_header_walk.js).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { openPage } from './support/browser.mjs';
import { usePicturePages, PICTURES_SKIPPED, SHOTS } from './support/pages.mjs';
import { historyScenario, scenarioOptions } from './support/history.mjs';

const env = usePicturePages();
const scenario = historyScenario();
const shotPath = (name) => join(SHOTS, `${name}.png`);
const settle = (page, ms = 200) => page.evaluate((wait) => new Promise((r) => setTimeout(r, wait)), ms);
const openHistory = (query = '', options = {}, viewport = { width: 820, height: 560 }) => openPage(env.browser, env.origin,
  { query: `?win=history${query}`, viewport, ...scenarioOptions(scenario, options) });

test('history window: the list, the chart\'s bubble, an app and the overviews as drawn', async (t) => {
  if (!env) return t.skip(PICTURES_SKIPPED);
  const { page, problems } = await openHistory();
  await settle(page);
  await page.screenshot({ path: shotPath('history-all') });
  await page.hover('[data-day="28"]');
  await settle(page, 100);
  await page.screenshot({ path: shotPath('history-chart-tooltip'), clip: { x: 232, y: 40, width: 588, height: 260 } });
  await page.click('[data-selection="app:xterm"] .hv-side-main');
  await settle(page);
  await page.screenshot({ path: shotPath('history-app') });
  await page.click('[data-selection="rules"] .hv-side-main');
  await settle(page);
  await page.screenshot({ path: shotPath('history-skip-rules') });
  await page.click('[data-selection="appEffects"] .hv-side-main');
  await settle(page);
  await page.screenshot({ path: shotPath('history-app-effects') });
  assert.deepEqual(problems, []);
  await page.close();
});

test('the skip rule form from a record, the app effect form and the clear confirmation as drawn', async (t) => {
  if (!env) return t.skip(PICTURES_SKIPPED);
  const { page, problems } = await openHistory('&selection=app:firefox');
  await settle(page);
  await page.hover('[data-record-id]');
  await page.click('[data-row-action="skipSimilar"]');
  await settle(page);
  await page.screenshot({ path: shotPath('history-rule-form') });
  await page.keyboard.press('Escape');
  await page.click('[data-action="bind"]');
  await settle(page);
  await page.screenshot({ path: shotPath('history-app-effect-form') });
  await page.keyboard.press('Escape');
  await page.click('[data-action="clear"]');
  await settle(page);
  await page.screenshot({ path: shotPath('history-clear-confirm') });
  assert.deepEqual(problems, []);
  await page.close();
});

test('the diagnostics sheet while listening as drawn', async (t) => {
  if (!env) return t.skip(PICTURES_SKIPPED);
  const { page, problems } = await openHistory('&diagnostics=1', { diagnostics: scenario.messages.diagnostic_update,
    state: { runtime: { active_meeting_app: 'Zoom' } } });
  await page.waitForSelector('[data-listening]');
  await settle(page);
  await page.screenshot({ path: shotPath('history-diagnostics') });
  assert.deepEqual(problems, []);
  await page.close();
});
