// Pictures of the first-run guide for a person to look at, each step in light and dark over a
// dimmed stand-in desktop, taken in headless Chromium only when BW_WEB_PICTURES is set. What the
// steps say and send, and that each pictured state opens without a page error, is read in a DOM
// (onboarding-steps.test.mjs, onboarding-dom.test.mjs); where the sample, the card and the bubbles
// stand and what a hand on the screen does to them, where the program draws the guide
// (GuidePointer, PagesLook.Guide).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { openPage, steadyClick } from './support/browser.mjs';
import { usePicturePages, SHOTS, PICTURES_SKIPPED } from './support/pages.mjs';
import { TRAY, GEOMETRY, initOf, openGuide as openWith, lastOf, until, phaseIs, stepIs, playDemo } from './support/guide.mjs';

const env = usePicturePages();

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

test('the sample at step 1, a pick playing at step 2 and a chosen tile', async (t) => {
  if (!env) return t.skip(PICTURES_SKIPPED);
  for (const appearance of ['light', 'dark']) {
    const { page, sent, problems } = await openGuide({ appearance });
    await phaseIs(page, 'ready');
    await shot(page, sent, `step1-${appearance}`);
    await clickOn(page, '[data-sample] [data-caption="close"]');
    await playDemo(page, sent);
    await stepIs(page, 2);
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
  // A tile chosen under the pointer: its drawer open, its bubble gone.
  const { page, sent, problems } = await openGuide({ init: initOf({ step: 2 }) });
  await phaseIs(page, 'ready');
  await hoverOn(page, '[data-effect="portal"]');
  await page.mouse.down();
  await page.mouse.up();
  await playDemo(page, sent);
  await until(page, () => document.querySelector('[data-drawer]'));
  await sleep(600);
  await shot(page, sent, 'tile-chosen');
  assert.deepEqual(problems, []);
  await page.close();
});

test('consent, and done with the tray spotlit at the bottom and at the top right', async (t) => {
  if (!env) return t.skip(PICTURES_SKIPPED);
  for (const appearance of ['light', 'dark']) {
    const { page, sent, problems } = await openGuide({ appearance, init: initOf({ step: 3, can_capture: false }) });
    await until(page, () => document.querySelector('[data-action="agree"]'));
    await sleep(900);
    await shot(page, sent, `consent-${appearance}`);
    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press('Enter');
    await until(page, () => document.querySelector('[data-action="done"]'));
    await until(page, () => window.__bwSent.some((m) => m.type === 'onboarding_page_dim'));
    await sleep(900);
    await shot(page, sent, `done-${appearance}`);
    assert.deepEqual(problems, []);
    await page.close();
  }
  const tray = { x: 1884, y: 4, w: 24, h: 24 };
  const geometry = { ...GEOMETRY, work: { x: 0, y: 0, w: 1920, h: 1080 }, tray };
  const { page, sent, problems } = await openGuide({ init: initOf({ step: 3, consented: true, geometry }) });
  await until(page, () => document.querySelector('[data-action="done"]'));
  await until(page, () => window.__bwSent.some((m) => m.type === 'onboarding_page_dim'));
  await sleep(900);
  await shot(page, sent, 'done-tray-top-right', tray);
  assert.deepEqual(problems, []);
  await page.close();
});

test('the paused card', async (t) => {
  if (!env) return t.skip(PICTURES_SKIPPED);
  for (const appearance of ['light', 'dark']) {
    const { page, sent, deliver, problems } = await openGuide({ appearance, init: initOf({ step: 2 }) });
    await phaseIs(page, 'ready');
    await clickOn(page, '[data-effect="dust"]');
    await playDemo(page, sent, { played: false });
    await deliver({ type: 'onboarding_pause' });
    await until(page, () => document.querySelector('[data-paused-card]'));
    await until(page, () => window.__bwSent.some((m) => m.type === 'onboarding_region'));
    await shot(page, sent, `paused-${appearance}`);
    assert.deepEqual(problems, []);
    await page.close();
  }
});
