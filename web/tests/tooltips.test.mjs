// The hover bubble: it stays inside the card and the window wherever its anchor sits, a title is
// the page's own bubble, never the web view's tooltip, and the pages that show bubbles take them
// without an error. How the bubble follows a hand (it ends when its control acts, the pointer
// leaves, a key is pressed or the page scrolls, and a view that changes under a pointer at rest
// brings none back) needs the engine to find what lies under the pointer: the program's own
// WebKitGTK judges it under a real pointer (PagesLook.TheBubbleFollowsAHandOnTheScreen).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useDomPages } from './support/dom.mjs';
import { panelState } from './support/panel-state.mjs';
import { historyScenario, scenarioOptions } from './support/history.mjs';
// Where the bubble goes is reckoned from the boxes it is given: its function alone, in Node.
import { load } from './support/modules.mjs';

const env = useDomPages();

test('a title is the page\'s bubble: nothing carries one for the engine, and the control describes itself', async () => {
  const scenario = historyScenario();
  const { page, problems } = await env.open({ query: '?win=history', viewport: { width: 820, height: 560 },
    ...scenarioOptions(scenario) });
  await page.waitForSelector('[data-action="diagnose"]');
  assert.equal(await page.$$eval('[title]', (els) => els.length), 0);
  assert.equal(await page.$eval('[data-action="diagnose"]', (el) => el.getAttribute('aria-description')),
    'Inspect why a closing window did or didn’t animate');
  assert.deepEqual(problems, []);
  await page.close();
});

test('the panel shows the early channel\'s badge with its bubble', async () => {
  const state = panelState({ settings: { update_track: 'fast' } });
  const { page, problems } = await env.open({ query: '?win=panel', viewport: { width: 396, height: 776 }, state });
  await page.waitForSelector('[data-tooltip="channel-early"]');
  assert.ok(await page.$eval('[data-tooltip="channel-early"]', (el) => el.getAttribute('aria-description')));
  assert.deepEqual(problems, []);
  await page.close();
});

test('the bubble stays inside its card and the window', async () => {
  const { tooltipPosition } = await load('src/panel/tooltip.js');
  const card = { top: 0, left: 0, right: 300, bottom: 400 };
  const bubble = { width: 200, height: 80 };
  const at = (left, top) => ({ left, top, right: left + 40, bottom: top + 20 });
  const places = {
    // Upper half, room below: below. Lower half: above.
    upper: tooltipPosition(at(130, 40), bubble, card),
    lower: tooltipPosition(at(130, 300), bubble, card),
    // Upper half without room below in a short card: above instead.
    short: tooltipPosition(at(130, 100), bubble, { ...card, bottom: 190 }),
    // Right edge: pulled in 10 px.
    right: tooltipPosition(at(280, 40), bubble, card),
    // No room on either side: inside all the same.
    cramped: tooltipPosition(at(130, 40), bubble, { ...card, bottom: 110 }),
  };
  assert.equal(places.upper.below, true);
  assert.equal(places.upper.top, 67);
  assert.equal(places.lower.below, false);
  assert.equal(places.lower.top, 213);
  assert.equal(places.short.below, false);
  assert.equal(places.right.left, 90);
  for (const [name, p] of Object.entries(places)) {
    const bottom = name === 'short' ? 190 : name === 'cramped' ? 110 : 400;
    assert.ok(p.top >= 8 && p.left >= 10 && p.left + 200 <= 290, `${name}: ${JSON.stringify(p)}`);
    if (name !== 'cramped') assert.ok(p.top + 80 <= bottom - 8, `${name} reaches past the card: ${JSON.stringify(p)}`);
  }
});
