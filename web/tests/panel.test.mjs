// The tray panel in headless Chromium: screenshots from host-shaped states, the heights it reports,
// its scrolling, a slider under a pointer and the keyboard walk, which goes by where the controls
// sit. What the panel says and sends without being laid out is read in panel-dom.test.mjs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { openPage, untilStill } from './support/browser.mjs';
import { usePages, SHOTS } from './support/pages.mjs';
import { panelState } from './support/panel-state.mjs';
import { PANEL_LOOKS } from './support/panel-looks.mjs';

const BLEED = { left: 44, top: 34, right: 44, bottom: 52 };
const env = usePages();

async function openPanel(over = {}, { maxHeight = 1400, height = 1500 } = {}) {
  const opened = await openPage(env.browser, env.origin, { query: '?win=panel', state: panelState(over),
    viewport: { width: 308 + BLEED.left + BLEED.right, height } });
  await opened.deliver({ type: 'window_metrics', maxHeight, bleed: BLEED, anchor: 'bottom' });
  await untilStill(opened.page, '[data-panel-root]');
  return opened;
}
// The card and its shadow, without the empty part of the strip.
async function shot(page, name) {
  const r = await page.$eval('[data-panel-root]', (el) => el.getBoundingClientRect().toJSON());
  const clip = { x: 0, y: Math.max(0, r.y - BLEED.top), width: r.x + r.width + BLEED.right, height: r.height + BLEED.top + BLEED.bottom };
  await page.screenshot({ path: join(SHOTS, `panel-${name}.png`), omitBackground: true, clip });
}
const resizes = async (sent) => (await sent()).filter((m) => m.type === 'window' && m.op === 'resize');
const focusRing = (page) => page.evaluate(() => document.querySelector('[data-focus-ring="on"]')?.dataset.item ?? null);

test('screenshots: light and dark, random mode, collapsed pack, notes, short screen', async () => {
  // One page for all of them: each case is a new state from the host, as the page would get it.
  const { page, problems, deliver } = await openPanel();
  for (const [name, over, { maxHeight = 1400, height = 1500 }] of PANEL_LOOKS) {
    await page.setViewport({ width: 308 + BLEED.left + BLEED.right, height });
    // The page learns its new size from a resize event a frame or more later, as from a window
    // manager; the host's metrics come after it.
    await page.waitForFunction((h) => window.innerHeight === h, {}, height);
    await deliver(panelState(over));
    await deliver({ type: 'window_metrics', maxHeight, bleed: BLEED, anchor: 'bottom' });
    await untilStill(page, '[data-panel-root]');
    await shot(page, name);
    const facts = await page.evaluate(() => ({
      scrolling: document.querySelector('[data-scrolling]').dataset.scrolling,
      card: document.querySelector('[data-panel-root]').getBoundingClientRect().height,
      top: document.querySelector('[data-panel-root]').getBoundingClientRect().top,
    }));
    assert.deepEqual(problems, [], name);
    const said = `${name}: ${JSON.stringify(facts)}`;
    if (name === 'short') {
      assert.deepEqual([facts.scrolling, facts.card], ['true', 420], said);
    } else if (name === 'kept-short') {
      assert.deepEqual([facts.scrolling, facts.card, facts.top], ['true', 520 - BLEED.top - BLEED.bottom, BLEED.top], said);
    } else {
      assert.equal(facts.scrolling, 'false', said);
    }
  }
  await page.close();
});

test('messages: one height report per change, instant after a tab switch; the speed slider under a dragging pointer', async () => {
  const { page, sent, deliver } = await openPanel({ settings: { collapsed_packs: ['cyber', 'mirage'] } });
  const first = await resizes(sent);
  const reports = JSON.stringify(first);
  assert.deepEqual(first.map((m) => m.instant), first.map(() => false), reports);
  assert.ok(first.every((m, i) => i === 0 || m.height !== first[i - 1].height), reports);
  assert.equal(first.at(-1).height, Math.ceil(await page.$eval('[data-panel-root]', (el) => el.getBoundingClientRect().height)), reports);

  // A collapsed pack from the host: exactly one new report, animated.
  await deliver(panelState({ settings: { collapsed_packs: ['cyber', 'mirage', 'included'] } }));
  await untilStill(page);
  const afterFold = (await resizes(sent)).slice(first.length);
  assert.equal(afterFold.length, 1, JSON.stringify(await resizes(sent)));
  assert.ok(afterFold[0].height < first.at(-1).height);
  assert.equal(afterFold[0].instant, false);

  await page.click('[data-tab="general"]');
  await untilStill(page);
  const afterTab = (await resizes(sent)).slice(first.length + 1);
  assert.equal(afterTab.length, 1, JSON.stringify(await resizes(sent)));
  assert.equal(afterTab[0].instant, true);
  await page.click('[data-tab="effects"]');
  await untilStill(page);

  // The speed slider is dragged by a pointer pressed at a point on its track.
  const before = (await sent()).length;
  const box = await (await page.$('.bw-speed-card [role="slider"]')).boundingBox();
  const y = box.y + box.height / 2;
  await page.mouse.move(box.x + 6 + (box.width - 12) * 0.25, y);
  await page.mouse.down();
  await page.mouse.move(box.x + 6 + (box.width - 12) * 0.5, y, { steps: 3 });
  await page.mouse.up();
  const speeds = (await sent()).slice(before).filter((m) => m.type === 'set_variant_speed');
  assert.ok(speeds.length >= 2);
  assert.deepEqual(speeds[0], { type: 'set_variant_speed', effect: 'portal', style: 'vortex', step: 5, editing: true });
  assert.deepEqual(speeds.at(-1), { type: 'set_variant_speed', effect: 'portal', style: 'vortex', step: 10, editing: false });
  assert.ok(speeds.slice(0, -1).every((m) => m.editing === true));
  await page.close();
});

test('hidden, the card goes back to its top and reports the frame drawn so', async () => {
  const { page, sent, deliver, problems } = await openPanel({}, { maxHeight: 420, height: 560 });
  const scrollTop = () => page.$eval('.bw-panel-middle', (el) => el.scrollTop);
  await page.$eval('.bw-panel-middle', (el) => { el.scrollTop = 300; });
  assert.ok(await scrollTop() > 0, 'the card does not scroll');
  const before = (await sent()).filter((m) => m.op === 'painted').length;
  await deliver({ type: 'window_hidden' });
  assert.equal(await scrollTop(), 0);
  // The host unmaps the window once this frame is reported.
  await page.waitForFunction((n) => window.__bwSent.filter((m) => m.op === 'painted').length > n, {}, before);
  assert.deepEqual(problems, []);
  await page.close();
});

test('keyboard: arrows walk the card by where its controls sit, the volume slider keeps the ring', async () => {
  const { page, sent } = await openPanel({ settings: { collapsed_packs: ['launch', 'cyber', 'mirage'], effect: 'tv' } });
  const walk = [];
  for (let i = 0; i < 40; i++) {
    await page.keyboard.press('ArrowDown');
    const item = await focusRing(page);
    if (item === walk.at(-1)) break;
    walk.push(item);
  }
  const firstOf = (prefix) => walk.findIndex((id) => id.startsWith(prefix));
  const order = ['header.', 'tab.', 'now.', 'library.', 'random.', 'pack.', 'tile.', 'drawer.', 'dock.', 'footer.'].map(firstOf);
  assert.ok(order.every((i) => i >= 0), JSON.stringify(walk));
  assert.deepEqual([...order].sort((a, b) => a - b), order, JSON.stringify(walk));
  assert.equal(walk[0], 'header.logo');
  assert.equal(walk.at(-1), 'footer.ticket');
  await page.keyboard.press('ArrowRight');
  assert.equal(await focusRing(page), 'footer.quit');

  await page.keyboard.press('ArrowUp');
  assert.equal(await focusRing(page), 'dock.volume');
  const before = (await sent()).length;
  await page.keyboard.press('ArrowLeft');
  assert.equal(await focusRing(page), 'dock.volume');
  assert.deepEqual((await sent()).slice(before), [{ type: 'set_volume', volume: 0.45, editing: false }]);
  await page.close();
});

test('a card whose rows come near its limit comes to rest, scrolling or not', async () => {
  const { page, deliver, problems } = await openPanel();
  const natural = await page.$eval('[data-panel-root]', (el) => Math.round(el.getBoundingClientRect().height));
  const unsettled = [];
  // The scrollbar's gutter rewraps the rows: just under the natural height the two layouts differ
  // in height on either side of the limit.
  for (let limit = natural - 60; limit < natural; limit += 4) {
    await deliver({ type: 'window_metrics', maxHeight: limit, bleed: BLEED, anchor: 'bottom' });
    try {
      await page.waitForFunction(() => new Promise((resolve) => setTimeout(() => resolve(!document.getAnimations().some((a) =>
        a.playState === 'running' && a.effect?.getComputedTiming().endTime !== Infinity)), 300)), { timeout: 10000 });
    } catch {
      unsettled.push(limit - natural);
    }
  }
  assert.deepEqual(unsettled, [], `the card never came to rest at these limits below its natural height (px)`);
  assert.deepEqual(problems, []);
  await page.close();
});
