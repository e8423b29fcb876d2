// The close history window in headless Chromium, fed with the host's own history messages.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { openPage } from './support/browser.mjs';
import { usePages, SHOTS } from './support/pages.mjs';
import { historyScenario, scenarioOptions } from './support/history.mjs';

const env = usePages();
const scenario = historyScenario();
const shotPath = (name) => join(SHOTS, `${name}.png`);
const settle = (page, ms = 300) => page.evaluate((wait) => new Promise((r) => setTimeout(r, wait)), ms);
const openHistory = (query = '', options = {}, viewport = { width: 820, height: 560 }) => openPage(env.browser, env.origin,
  { query: `?win=history${query}`, viewport, ...scenarioOptions(scenario, options) });

test('history window: sidebar, chart, timeline and rule chips', async () => {
  const { page, problems } = await openHistory();
  await settle(page);
  await page.screenshot({ path: shotPath('history-all') });
  await page.click('[data-selection="app:xterm"] .hv-side-main');
  await settle(page);
  await page.screenshot({ path: shotPath('history-app') });
  assert.deepEqual(problems, []);
  await page.close();
});
