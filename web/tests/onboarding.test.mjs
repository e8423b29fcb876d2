// The first-run guide page in headless Chromium with a stand-in host: the sample where the host's
// geometry puts it, the demo from its close button to the pick of an exit, the card's place at
// consent and at the end, the paused card, the bubbles, and screenshots of each step in light and
// dark over a dimmed stand-in desktop. What the steps say and send, without measuring or drawing,
// is read in a DOM of its own (onboarding-steps.test.mjs, and for the demos, the bubbles' words
// and the pause onboarding-dom.test.mjs).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { startAll } from './support/setup.mjs';
import { openPage, steadyClick } from './support/browser.mjs';
import { TRAY, GEOMETRY, initOf, stateOf, openGuide as openWith, lastOf, until, phaseIs, stepIs, playDemo } from './support/guide.mjs';

let env;
before(async () => (env = await startAll({ englishTable: true })));
after(async () => env?.close());

const SHOTS = process.env.BW_SHOT_DIR || join(tmpdir(), 'bw-web-shots');
mkdirSync(SHOTS, { recursive: true });

const SAMPLE = { x: 498, y: 350, w: 520, h: 340 };
const CLOSE = { x: 972 + 23, y: 352 + 16 };

const openGuide = (options) => openWith((o) => openPage(env.browser, env.origin, o), options);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The card glides to its place whenever its height changes (a step comes in, a pack folds, a
// disclosure opens): pointers wait until it is still.
const clickOn = (page, selector) => steadyClick(page, selector, { still: '[data-card]' });
const hoverOn = (page, selector) => steadyClick(page, selector, { still: '[data-card]', hover: true });

// The host's dim under the page, at the level the page last asked for, over a stand-in desktop.
async function shot(page, sent, name, tray = TRAY) {
  const dim = await lastOf(sent, 'onboarding_dim');
  await page.evaluate((level, icon) => {
    document.getElementById('bw-test-desktop')?.remove();
    const desk = document.createElement('div');
    desk.id = 'bw-test-desktop';
    desk.style.cssText = 'position:fixed;inset:0;z-index:-1;pointer-events:none;'
      + 'background:linear-gradient(135deg,#3a6f8f,#7a5f8f 60%,#c08a5a)';
    const shade = document.createElement('div');
    shade.style.cssText = `position:absolute;inset:0;background:rgb(0 0 0 / ${level})`;
    desk.append(shade);
    // The tray icon the done step points at.
    const mark = document.createElement('div');
    mark.style.cssText = `position:absolute;left:${icon.x + 2}px;top:${icon.y + 2}px;width:${icon.w - 4}px;`
      + `height:${icon.h - 4}px;border-radius:5px;background:#c84056`;
    desk.append(mark);
    document.body.prepend(desk);
  }, dim && !(await page.$('[data-page-dim], [data-paused-card]')) ? dim.darkness : 0, tray);
  await sleep(200);
  await page.screenshot({ path: join(SHOTS, `onboarding-${name}.png`) });
}

test('the sample stands where the host\'s geometry puts it, and its close button closes it into step 2', async () => {
  for (const appearance of ['light', 'dark']) {
    const { page, sent, problems } = await openGuide({ appearance });
    await phaseIs(page, 'ready');
    const sample = await page.$eval('[data-sample]', (el) => {
      const r = el.getBoundingClientRect();
      return { x: r.x, y: r.y, w: r.width, h: r.height };
    });
    assert.deepEqual(sample, SAMPLE);
    await shot(page, sent, `step1-${appearance}`);

    // The close button where the host's geometry puts it.
    await page.mouse.click(CLOSE.x, CLOSE.y);
    const play = await playDemo(page, sent, { played: false });
    await until(page, () => getComputedStyle(document.querySelector('[data-sample]')).visibility === 'hidden');
    await page.evaluate((token) => window.__bwHostMessage({ type: 'onboarding_played', play_token: token }), play.play_token);
    await stepIs(page, 2);

    // Step 2: a pick plays at once on the sample, the drawer opens under its row.
    await phaseIs(page, 'ready');
    await clickOn(page, '[data-effect="portal"]');
    await playDemo(page, sent);
    await until(page, () => document.querySelector('[data-drawer]')?.dataset.drawer === 'portal');
    await phaseIs(page, 'ready');
    await page.mouse.move(10, 10);
    await shot(page, sent, `step2-${appearance}`);
    assert.deepEqual(problems, []);
    await page.close();
  }
});

test('a tile\'s bubble goes when the tile is chosen and when the pointer leaves it', async () => {
  const { page, sent, problems } = await openGuide({ init: initOf({ step: 2 }) });
  await phaseIs(page, 'ready');
  const shown = () => page.evaluate(() => document.querySelector('[data-tooltip-shown]')?.dataset.tooltipShown ?? null);
  await hoverOn(page, '[data-effect="portal"]');
  await until(page, () => document.querySelector('[data-tooltip-shown]')?.dataset.tooltipShown === 'effect-portal');
  await page.mouse.down();
  await page.mouse.up();
  await playDemo(page, sent);
  // The drawer with the sound chips opens under the row and the list scrolls; the pointer stays.
  await until(page, () => document.querySelector('[data-drawer]'));
  await sleep(600);
  assert.equal(await shown(), null, 'the bubble outlived the choice');
  await shot(page, sent, 'tile-chosen');

  await hoverOn(page, '[data-effect="tv"]');
  await until(page, () => document.querySelector('[data-tooltip-shown]')?.dataset.tooltipShown === 'effect-tv');
  await page.hover('[data-card] h1, [data-card] h2');
  await until(page, () => !document.querySelector('[data-tooltip-shown]'));
  assert.deepEqual(problems, []);
  await page.close();
});

test('the sample goes as soon as the host holds its picture, before the play starts', async () => {
  const { page, sent, deliver, problems } = await openGuide();
  await phaseIs(page, 'ready');
  await page.mouse.click(CLOSE.x, CLOSE.y);
  await until(page, () => window.__bwSent.some((m) => m.type === 'onboarding_play'));
  const play = await lastOf(sent, 'onboarding_play');
  const sampleHidden = () => page.$eval('[data-sample]', (el) => getComputedStyle(el).visibility === 'hidden');
  // Another play's word changes nothing.
  await deliver({ type: 'onboarding_play_held', play_token: play.play_token + 1 });
  await sleep(100);
  assert.equal(await sampleHidden(), false);
  await deliver({ type: 'onboarding_play_held', play_token: play.play_token });
  await until(page, () => getComputedStyle(document.querySelector('[data-sample]')).visibility === 'hidden');
  assert.equal(await page.$eval('[data-phase]', (el) => el.dataset.phase), 'playing');
  await deliver({ type: 'onboarding_play_started', ok: true, play_token: play.play_token });
  await deliver({ type: 'onboarding_played', play_token: play.play_token });
  await stepIs(page, 2);
  assert.equal(await sampleHidden(), false);
  assert.deepEqual(problems, []);
  await page.close();
});

test('the guide waiting for the click runs no endless animation', async () => {
  // Every frame of a moving layer repaints the whole screen-sized page in software.
  const { page } = await openGuide();
  await phaseIs(page, 'ready');
  assert.ok(await page.$('[data-try-pill]'));
  const endless = await page.evaluate(() => document.getAnimations()
    .filter((a) => a.effect?.getComputedTiming().endTime === Infinity)
    .map((a) => `${a.animationName ?? 'script'} on ${a.effect?.target?.className}`));
  assert.deepEqual(endless, []);
  await page.close();
});

test('the close button\'s bubble goes with its press and stays gone when the sample comes back under the pointer', async () => {
  const { page, sent, problems } = await openGuide();
  await phaseIs(page, 'ready');
  const shown = () => page.evaluate(() => document.querySelector('[data-tooltip-shown]')?.textContent.trim() ?? null);
  await page.mouse.move(CLOSE.x - 60, CLOSE.y + 60);
  await page.mouse.move(CLOSE.x, CLOSE.y, { steps: 4 });
  await until(page, () => document.querySelector('[data-tooltip-shown]'));
  await page.mouse.down();
  await page.mouse.up();
  assert.equal(await shown(), null, 'the bubble outlived the press');
  await playDemo(page, sent);
  await stepIs(page, 2);
  // The sample is back under the resting pointer, and the engine hovers its button again.
  await page.evaluate(({ x, y }) => {
    const el = document.elementFromPoint(x, y);
    for (const type of ['pointerover', 'mouseover']) el.dispatchEvent(new PointerEvent(type, { bubbles: true, clientX: x, clientY: y }));
  }, CLOSE);
  await sleep(600);
  assert.equal(await shown(), null, 'the bubble came back over the next card');
  assert.deepEqual(problems, []);
  await page.close();
});

test('consent, done with the tray spotlit, and the end', async () => {
  for (const appearance of ['light', 'dark']) {
    const { page, sent, problems } = await openGuide({ appearance, init: initOf({ step: 3, can_capture: false }) });
    await until(page, () => document.querySelector('[data-action="agree"]'));
    const width = await page.$eval('[data-card]', (el) => el.getBoundingClientRect().width);
    assert.equal(width, 440);
    await sleep(900);
    await shot(page, sent, `consent-${appearance}`);

    // Agreed, the card goes to the tray.
    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press('Enter');
    await until(page, () => document.querySelector('[data-action="done"]'));
    await until(page, () => window.__bwSent.some((m) => m.type === 'onboarding_page_dim'));
    await sleep(900);
    await shot(page, sent, `done-${appearance}`);
    // The card stands by the tray icon at the bottom right.
    const card = await page.$eval('[data-card]', (el) => {
      const r = el.getBoundingClientRect();
      return { right: r.right, bottom: r.bottom };
    });
    assert.equal(card.right, 1872 + 36);
    assert.ok(Math.abs(card.bottom - (1040 - 14)) < 1, `${card.bottom}`);

    // A click on the spotlit tray icon finishes and opens the panel.
    await page.mouse.click(1872, 1064);
    assert.deepEqual(await lastOf(sent, 'onboarding_complete'), { type: 'onboarding_complete', then: 'panel' });
    assert.equal(await page.$eval('[data-mode]', (el) => el.dataset.mode), 'hidden');
    assert.deepEqual(problems, []);
    await page.close();
  }
});

// A panel at the top that reserves no room: the icon lies inside the work area, at its top right.
test('the done card stands under a tray icon at the top right', async () => {
  const tray = { x: 1884, y: 4, w: 24, h: 24 };
  const geometry = { ...GEOMETRY, work: { x: 0, y: 0, w: 1920, h: 1080 }, tray };
  const { page, sent, problems } = await openGuide({ init: initOf({ step: 3, consented: true, geometry }) });
  await until(page, () => document.querySelector('[data-action="done"]'));
  await until(page, () => window.__bwSent.some((m) => m.type === 'onboarding_page_dim'));
  await sleep(900);
  await shot(page, sent, 'done-tray-top-right', tray);
  const card = await page.$eval('[data-card]', (el) => {
    const r = el.getBoundingClientRect();
    return { right: r.right, top: r.top };
  });
  // By the icon's corner: 36 right of its centre (kept 12 inside the screen), 14 under it.
  assert.equal(card.right, 1920 - 12);
  assert.ok(Math.abs(card.top - (tray.y + tray.h + 14)) < 1, `${card.top}`);
  assert.deepEqual(problems, []);
  await page.close();
});

test('another program in front pauses the guide into a small card cut out of the window', async () => {
  for (const appearance of ['light', 'dark']) {
    const { page, sent, deliver, problems } = await openGuide({ appearance, init: initOf({ step: 2 }) });
    await phaseIs(page, 'ready');
    await clickOn(page, '[data-effect="dust"]');
    await playDemo(page, sent, { played: false });
    await deliver({ type: 'onboarding_pause' });
    await until(page, () => document.querySelector('[data-paused-card]'));
    await until(page, () => window.__bwSent.some((m) => m.type === 'onboarding_region'));
    const card = await page.$eval('[data-card]', (el) => {
      const r = el.getBoundingClientRect();
      return { x: r.x, y: r.y, w: r.width, h: r.height };
    });
    assert.equal(card.w, 300);
    assert.deepEqual((await lastOf(sent, 'onboarding_region')).rect,
      { x: card.x - 24, y: card.y - 16, w: Math.ceil(card.w) + 48, h: Math.ceil(card.h) + 52 });
    await shot(page, sent, `paused-${appearance}`);
    // Continue brings the stage back with the sample shown again.
    await clickOn(page, '[data-action="resume"]');
    await until(page, () => document.querySelector('[data-mode]').dataset.mode === 'stage');
    await until(page, () => getComputedStyle(document.querySelector('[data-sample]')).visibility === 'visible');
    assert.deepEqual(problems, []);
    await page.close();
  }
});

test('a long Use title goes above Skip Demo', async () => {
  const state = stateOf('light');
  state.catalog = state.catalog.map((e) => (e.id === 'tv' ? { ...e, title_key: 'An Effect With A Very Long Name Indeed' } : e));
  const { page } = await openGuide({ init: initOf({ step: 2 }), state });
  await phaseIs(page, 'ready');
  const [skip, use] = await page.$$eval('[data-actions] > button', (bs) => bs.map((b) => b.getBoundingClientRect().top));
  assert.ok(use < skip, `Use at ${use}, Skip at ${skip}`);
  await page.close();
});
