// Pictures of the settings dashboard's route pages in headless Chromium, for a person to look at:
// the overview, a pack page, the rules, sync and about pages and the embedded history. They are
// taken only when BW_WEB_PICTURES is set. What the pages say and send is read in the DOM
// (dashboard-pages-dom.test.mjs); the pack grids' columns at a canvas width in WebKitGTK
// (tests/pages_look_test.cpp).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { usePicturePages, PICTURES_SKIPPED, SHOTS } from './support/pages.mjs';
import { openPage } from './support/browser.mjs';
import { historyScenario, historyState, scenarioOptions } from './support/history.mjs';
import { BUSY_PAGES, NO_UPDATE_SERVER, MARKUP, OFFERED_WITH_MARKUP } from './support/update-state.mjs';

const env = usePicturePages();
const scenario = historyScenario();
const shotPath = (name) => join(SHOTS, `${name}.png`);
const settle = (page, ms = 250) => page.evaluate((wait) => new Promise((r) => setTimeout(r, wait)), ms);
const openSettings = (query, options = {}, viewport = { width: 1000, height: 720 }) => openPage(env.browser, env.origin,
  { query: `?win=settings&${query}`, viewport, ...scenarioOptions(scenario, options) });

test('overview as drawn', async (t) => {
  if (!env) return t.skip(PICTURES_SKIPPED);
  const { page, problems } = await openSettings('route=overview');
  await settle(page);
  await page.screenshot({ path: shotPath('dashboard-overview') });
  assert.deepEqual(problems, []);
  await page.close();
});

test('a pack page as drawn', async (t) => {
  if (!env) return t.skip(PICTURES_SKIPPED);
  const { page, problems } = await openSettings('route=pack:launch', {}, { width: 954, height: 900 });
  await settle(page);
  await page.screenshot({ path: shotPath('dashboard-pack-launch') });
  assert.deepEqual(problems, []);
  await page.close();
});

test('rules, sync and about pages as drawn', async (t) => {
  if (!env) return t.skip(PICTURES_SKIPPED);
  const { page, problems } = await openSettings('route=rules', { state: BUSY_PAGES });
  await settle(page);
  await page.screenshot({ path: shotPath('dashboard-rules') });
  await page.click('[data-subtab="skipRules"]');
  await settle(page);
  await page.screenshot({ path: shotPath('dashboard-rules-skip') });
  await page.click('[data-route-row="sync"] .bw-side-row-main');
  await settle(page);
  await page.screenshot({ path: shotPath('dashboard-sync') });
  await page.click('[data-route-row="about"] .bw-side-row-main');
  await settle(page);
  await page.click('[data-item="about.changelog"]');
  await settle(page);
  await page.screenshot({ path: shotPath('dashboard-about') });
  assert.deepEqual(problems, []);
  await page.close();
});

test('the history route as drawn', async (t) => {
  if (!env) return t.skip(PICTURES_SKIPPED);
  const { page, problems } = await openSettings('route=history');
  await settle(page);
  await page.screenshot({ path: shotPath('dashboard-history') });
  assert.deepEqual(problems, []);
  await page.close();
});

test('about: release notes on offer as drawn', async (t) => {
  if (!env) return t.skip(PICTURES_SKIPPED);
  const { page, problems, deliver } = await openSettings('route=about&expand=changelog', { state: { update: NO_UPDATE_SERVER } });
  await settle(page);
  await deliver(historyState(scenario, { update: OFFERED_WITH_MARKUP }));
  await settle(page);
  await page.screenshot({ path: shotPath('dashboard-about-offered') });
  assert.deepEqual(problems, []);
  await page.close();
});

// Nothing has closed yet and no other program runs: the rules pages' dialogs asking for a typed
// program name.
test('a new rule or app effect on an empty history as drawn', async (t) => {
  if (!env) return t.skip(PICTURES_SKIPPED);
  const update = { ...scenario.messages.history_update, records: [], rule_matches: {} };
  const empty = { ...scenario, settings: { app_rules: [], app_skip_rules: [], excluded_apps: [] },
    messages: { ...scenario.messages, history_update: update } };
  const options = scenarioOptions(empty);
  const { page, problems } = await openPage(env.browser, env.origin, { query: '?win=settings&route=rules',
    viewport: { width: 1000, height: 720 }, ...options,
    replies: { ...options.replies, running_apps: [{ type: 'running_apps', apps: [] }] } });
  for (const c of [{ tab: 'skipRules', action: 'new-rule', form: '.hv-rule-form' }, { tab: 'appEffects', action: 'bind', form: '.hv-effect-form' }]) {
    await page.click(`[data-subtab="${c.tab}"]`);
    await settle(page);
    await page.click(`[data-overview] .hv-overview-head [data-action="${c.action}"]`);
    await page.waitForSelector(`${c.form} .hv-program-name`);
    await page.screenshot({ path: shotPath(`dashboard-${c.tab}-typed-program`) });
    await page.keyboard.press('Escape');
  }
  assert.deepEqual(problems, []);
  await page.close();
});
