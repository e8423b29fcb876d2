// The hover bubble: it ends when its control acts, the pointer leaves, a key is pressed or the page
// scrolls, and it stays inside the card and the window wherever its anchor sits. A title is the
// page's own bubble, never the web view's tooltip, and a view that changes under a pointer at rest
// brings no bubble back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage } from './support/browser.mjs';
import { usePages } from './support/pages.mjs';
import { panelState } from './support/panel-state.mjs';
import { historyScenario, scenarioOptions } from './support/history.mjs';

const env = usePages();
const shown = (page) => page.$eval('body', () => document.querySelector('[data-tooltip-shown]')?.dataset.tooltipShown ?? null);
const bubbleText = (page) => page.$eval('body', () => document.querySelector('[data-tooltip-shown]')?.textContent.trim() ?? null);
const bubbleComes = (page) => page.waitForFunction(() => document.querySelector('[data-tooltip-shown]'), { timeout: 5000 });
// Longer than the bubble's delay (160 ms), so a bubble on its way would be up.
const rest = (page) => page.evaluate(() => new Promise((r) => setTimeout(r, 600)));
// What the engine does when the view changes under a pointer at rest: it sends the hover events
// again from where the pointer is.
const hoverAgainInPlace = (page, x, y) => page.evaluate((px, py) => {
  const el = document.elementFromPoint(px, py);
  for (const type of ['pointerover', 'pointerenter', 'mouseover']) {
    el?.dispatchEvent(new PointerEvent(type, { bubbles: type !== 'pointerenter', clientX: px, clientY: py }));
  }
}, x, y);

test('a title is the page\'s bubble: gone when its control is pressed, not back under a pointer at rest', async () => {
  const scenario = historyScenario();
  const { page, problems } = await openPage(env.browser, env.origin, { query: '?win=history',
    viewport: { width: 820, height: 560 }, ...scenarioOptions(scenario) });
  await page.waitForSelector('[data-action="diagnose"]');
  // Nothing carries a title for the engine to show as a window of its own.
  assert.equal(await page.$$eval('[title]', (els) => els.length), 0);
  const diagnose = await page.$eval('[data-action="diagnose"]', (el) => {
    const r = el.getBoundingClientRect();
    return { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) };
  });
  await page.mouse.move(diagnose.x - 80, diagnose.y + 80);
  await page.mouse.move(diagnose.x, diagnose.y, { steps: 4 });
  await bubbleComes(page);
  assert.equal(await bubbleText(page), 'Inspect why a closing window did or didn’t animate');
  assert.equal(await page.$eval('[data-action="diagnose"]', (el) => el.getAttribute('aria-description')),
    'Inspect why a closing window did or didn’t animate');

  // The press opens the dialog over the button: the bubble goes and stays gone.
  await page.mouse.down();
  await page.mouse.up();
  await page.waitForSelector('.hv-diag-sheet');
  assert.equal(await shown(page), null, 'the bubble outlived the press');
  await hoverAgainInPlace(page, diagnose.x, diagnose.y);
  await rest(page);
  assert.equal(await shown(page), null, 'the bubble came back over the dialog');

  // Once the dialog is gone, a hand that moves gets bubbles again.
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('.hv-diag-sheet'));
  await page.mouse.move(diagnose.x - 80, diagnose.y + 80, { steps: 2 });
  await page.mouse.move(diagnose.x, diagnose.y, { steps: 4 });
  await bubbleComes(page);
  assert.deepEqual(problems, []);
  await page.close();
});

test('the bubble ends with a press, a key, a scroll and the pointer leaving', async () => {
  const state = panelState({ settings: { update_track: 'fast' } });
  const { page, problems } = await openPage(env.browser, env.origin, { query: '?win=panel', viewport: { width: 396, height: 776 }, state });
  const badge = '[data-tooltip="channel-early"]';
  const hover = async () => {
    await page.hover('.bw-panel-line');
    await page.hover(badge);
    await page.waitForFunction(() => document.querySelector('[data-tooltip-shown]')?.dataset.tooltipShown === 'channel-early');
  };
  const ends = {
    press: () => page.mouse.down().then(() => page.mouse.up()),
    key: () => page.keyboard.press('Shift'),
    scroll: () => page.$eval('.bw-panel-middle', (el) => el.dispatchEvent(new Event('scroll'))),
    wheel: () => page.mouse.wheel({ deltaY: 40 }),
    leave: () => page.hover('.bw-panel-line'),
  };
  for (const [name, end] of Object.entries(ends)) {
    await hover();
    await end();
    // Each end acts at once; the wait only covers a loaded machine's slow frames.
    await page.waitForFunction(() => !document.querySelector('[data-tooltip-shown]'), {})
      .catch(() => {});
    assert.equal(await shown(page), null, `the bubble outlived "${name}"`);
  }
  assert.deepEqual(problems, []);
  await page.close();
});

test('the bubble stays inside its card and the window', async () => {
  const { page } = await openPage(env.browser, env.origin, { query: '?win=test-probe' });
  const places = await page.evaluate(async () => {
    const { tooltipPosition } = await import('/src/panel/tooltip.js');
    const card = { top: 0, left: 0, right: 300, bottom: 400 };
    const bubble = { width: 200, height: 80 };
    const at = (left, top) => ({ left, top, right: left + 40, bottom: top + 20 });
    return {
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
  });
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
  await page.close();
});
