// The first-run guide's demos, bubbles and pause as its controls drive them and the host answers:
// what each demo asks of the host, what a pick remembers, what the bubbles say and when the guide
// moving on ends them, what a pause and a resume tell the host. Nothing here is measured or drawn:
// the guide opens in a DOM of its own (support/dom.mjs). Where the sample, its close button and the
// card stand, how the sample hides and what a real pointer does to a bubble is read where the
// program draws the guide (GuidePointer, PagesLook.Guide).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useDomPages } from './support/dom.mjs';
import { TRAY, GEOMETRY, initOf, openGuide as openWith, typesOf, lastOf, until, phaseIs, stepIs, playDemo } from './support/guide.mjs';

const env = useDomPages();

const SAMPLE = { x: 498, y: 350, w: 520, h: 340 };
const CLOSE = '[data-sample] [data-caption="close"]';

// The engine's pointer handler properties, which this DOM lacks: without them the pages' framework
// listens under the handler's own spelling ("PointerEnter"), which no pointer event carries.
function pointerHandlers() {
  for (const type of ['over', 'enter', 'move', 'leave', 'out', 'down', 'up', 'cancel']) {
    Object.defineProperty(HTMLElement.prototype, `onpointer${type}`, { value: null, writable: true, configurable: true });
  }
}

const openGuide = (options) => openWith((o) => env.open({ ...o, setup: pointerHandlers }), options);
// The host's side of a demo, with the play as the host reads it (a copy out of the page's realm).
const answer = async (page, sent, options) => structuredClone(await playDemo(page, sent, options));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The pointer coming onto a control as the engine reports it: a move to a point of its own (a
// bubble ended under a pointer at rest waits for it to move), then over and enter.
let moves = 0;
const pointTo = (page, selector) => page.$eval(selector, (el, at) => {
  const point = { clientX: at, clientY: at };
  el.dispatchEvent(new PointerEvent('pointermove', { bubbles: true, ...point }));
  el.dispatchEvent(new PointerEvent('pointerover', { bubbles: true, ...point }));
  el.dispatchEvent(new PointerEvent('pointerenter', point));
}, (moves += 1));

const bubble = (page) => page.evaluate(() => document.querySelector('[data-tooltip-shown]')?.textContent.trim() ?? null);
// The sample hides by its class here: nothing is styled without a renderer.
const sampleHidden = (page) => until(page, () => document.querySelector('[data-sample]').classList.contains('bw-ob-sample-hidden'));
const hiddenNow = (page) => page.$eval('[data-sample]', (el) => el.classList.contains('bw-ob-sample-hidden'));

test('the sample\'s close button starts one demo on the sample, then step 2 prewarms a hovered effect and plays a pick at once', async () => {
  for (const appearance of ['light', 'dark']) {
    const { page, sent, problems } = await openGuide({ appearance });
    await phaseIs(page, 'ready');
    // A second click starts no second demo.
    await page.click(CLOSE);
    await page.click(CLOSE);
    const play = await answer(page, sent, { played: false });
    assert.deepEqual(play.rect, SAMPLE);
    assert.equal(play.play_token, 1);
    assert.equal(play.effect, 'tv');
    assert.equal(play.reuse_snapshot, false);
    await sampleHidden(page);
    assert.equal(await page.$eval('.bw-ob-heading', (el) => el.getAttribute('aria-label')), 'That’s a brindlewick.');
    await page.evaluate(() => window.__bwHostMessage({ type: 'onboarding_played', play_token: 1 }));
    await stepIs(page, 2);
    assert.equal((await sent()).filter((m) => m.type === 'onboarding_play').length, 1);

    await phaseIs(page, 'ready');
    await pointTo(page, '[data-effect="portal"]');
    assert.deepEqual(await lastOf(sent, 'onboarding_prewarm'), { type: 'onboarding_prewarm', effect: 'portal' });
    await page.click('[data-effect="portal"]');
    const pick = await answer(page, sent);
    assert.equal(pick.effect, 'portal');
    assert.equal(pick.style, 'vortex');
    await until(page, () => document.querySelector('[data-drawer]')?.dataset.drawer === 'portal');
    assert.deepEqual(problems, []);
    await page.close();
  }
});

test('a pick while a demo shows plays the next at once from the kept picture; styles and sounds are remembered', async () => {
  const { page, sent, problems } = await openGuide({ init: initOf({ step: 2 }) });
  await phaseIs(page, 'ready');
  await page.click('[data-effect="portal"]');
  const first = await answer(page, sent, { played: false });
  await phaseIs(page, 'playing');
  await sampleHidden(page);
  await page.click('[data-style="astral"]');
  await until(page, () => window.__bwSent.filter((m) => m.type === 'onboarding_play').length === 2);
  const second = await lastOf(sent, 'onboarding_play');
  assert.equal(second.style, 'astral');
  assert.equal(second.reuse_snapshot, true);
  assert.equal(second.play_token, first.play_token + 1);
  // The first demo's end is not the second's.
  await page.evaluate((token) => window.__bwHostMessage({ type: 'onboarding_played', play_token: token }), first.play_token);
  await sleep(300);
  assert.equal(await page.$eval('[data-phase]', (el) => el.dataset.phase), 'playing');
  await answer(page, sent);
  await phaseIs(page, 'ready');
  // Back to portal after another effect: its style is the one picked in this guide.
  await page.click('[data-effect="tv"]');
  await answer(page, sent);
  await phaseIs(page, 'ready');
  await page.click('[data-effect="portal"]');
  const back = await answer(page, sent);
  assert.equal(back.style, 'astral');
  await phaseIs(page, 'ready');

  // Collapsing the pack that holds the choice names it in the header.
  await page.click('[data-pack-section="launch"] .bw-ob-pack-toggle');
  assert.equal(await page.$eval('[data-pack-choice]', (el) => el.textContent), 'Pixel Portal');
  assert.equal(await page.$('[data-drawer]'), null);

  // Use: the choice goes to the host, then the consent step.
  await page.click('[data-action="confirm"]');
  const commit = await lastOf(sent, 'onboarding_commit');
  assert.equal(commit.effect, 'portal');
  assert.equal(commit.style, 'astral');
  assert.equal(typeof commit.sound, 'string');
  assert.ok((await typesOf(sent)).includes('onboarding_cancel_play'));
  await stepIs(page, 3);
  assert.deepEqual(problems, []);
  await page.close();
});

test('the tiles and the sample\'s close button explain themselves in the page\'s bubble, which goes when the guide moves on', async () => {
  const tiles = await openGuide({ init: initOf({ step: 2 }) });
  await phaseIs(tiles.page, 'ready');
  // No tile carries a title of its own: the engine's tooltip would outlive the choice.
  assert.deepEqual(await tiles.page.$$eval('[data-effect]', (els) => els.filter((el) => el.hasAttribute('title')).length), 0);
  await pointTo(tiles.page, '[data-effect="portal"]');
  await until(tiles.page, () => document.querySelector('[data-tooltip-shown]')?.dataset.tooltipShown === 'effect-portal');
  assert.equal(await bubble(tiles.page), 'Plays this effect');
  assert.deepEqual(tiles.problems, []);
  await tiles.page.close();

  const { page, sent, deliver, problems } = await openGuide();
  await phaseIs(page, 'ready');
  assert.equal(await page.$$eval('[data-sample] [title]', (els) => els.length), 0);
  await pointTo(page, CLOSE);
  await until(page, () => document.querySelector('[data-tooltip-shown]'));
  assert.equal(await bubble(page), 'Close the sample window and play the effect');
  await page.click(CLOSE);
  await answer(page, sent);
  await stepIs(page, 2);
  // A bubble up while the guide moves on without a press goes too.
  await pointTo(page, CLOSE);
  await until(page, () => document.querySelector('[data-tooltip-shown]'));
  await deliver({ type: 'onboarding_pause' });
  await until(page, () => !document.querySelector('[data-tooltip-shown]'));
  assert.deepEqual(problems, []);
  await page.close();
});

test('another program in front pauses the guide and cancels its demo; Continue brings the stage back, ready', async () => {
  for (const appearance of ['light', 'dark']) {
    const { page, sent, deliver, problems } = await openGuide({ appearance, init: initOf({ step: 2 }) });
    await phaseIs(page, 'ready');
    await page.click('[data-effect="dust"]');
    await answer(page, sent, { played: false });
    await deliver({ type: 'onboarding_pause' });
    await until(page, () => document.querySelector('[data-paused-card]'));
    assert.deepEqual(await lastOf(sent, 'onboarding_mode'), { type: 'onboarding_mode', mode: 'paused' });
    assert.ok((await typesOf(sent)).includes('onboarding_cancel_play'));
    await page.click('[data-action="resume"]');
    await until(page, () => document.querySelector('[data-mode]').dataset.mode === 'stage');
    assert.deepEqual(await lastOf(sent, 'onboarding_mode'), { type: 'onboarding_mode', mode: 'stage' });
    await until(page, () => !document.querySelector('[data-sample]').classList.contains('bw-ob-sample-hidden'));
    assert.equal(await page.$eval('[data-phase]', (el) => el.dataset.phase), 'ready');
    assert.deepEqual(problems, []);
    await page.close();
  }
});

test('the sample goes as soon as the host holds its picture, before the play starts', async () => {
  const { page, sent, deliver, problems } = await openGuide();
  await phaseIs(page, 'ready');
  await page.click(CLOSE);
  await until(page, () => window.__bwSent.some((m) => m.type === 'onboarding_play'));
  const play = await lastOf(sent, 'onboarding_play');
  // Another play's word changes nothing.
  await deliver({ type: 'onboarding_play_held', play_token: play.play_token + 1 });
  await sleep(100);
  assert.equal(await hiddenNow(page), false);
  await deliver({ type: 'onboarding_play_held', play_token: play.play_token });
  await sampleHidden(page);
  assert.equal(await page.$eval('[data-phase]', (el) => el.dataset.phase), 'playing');
  await deliver({ type: 'onboarding_play_started', ok: true, play_token: play.play_token });
  await deliver({ type: 'onboarding_played', play_token: play.play_token });
  await stepIs(page, 2);
  assert.equal(await hiddenNow(page), false);
  assert.deepEqual(problems, []);
  await page.close();
});

// Where the done card stands by the icon is read where it is drawn (PagesLook.Guide).
test('done: agreed, the page dims its own screen; a press on the spotlit tray icon finishes and opens the panel', async () => {
  for (const appearance of ['light', 'dark']) {
    const { page, sent, problems } = await openGuide({ appearance, init: initOf({ step: 3, can_capture: false }) });
    await until(page, () => document.querySelector('[data-action="agree"]'));
    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press('Enter');
    await until(page, () => document.querySelector('[data-action="done"]'));
    await until(page, () => window.__bwSent.some((m) => m.type === 'onboarding_page_dim'));
    await page.$eval('[data-backdrop]', (el, [x, y]) => el.dispatchEvent(new PointerEvent('pointerdown',
      { bubbles: true, cancelable: true, button: 0, clientX: x, clientY: y })), [TRAY.x + TRAY.w / 2, TRAY.y + TRAY.h / 2]);
    assert.deepEqual(await lastOf(sent, 'onboarding_complete'), { type: 'onboarding_complete', then: 'panel' });
    assert.equal(await page.$eval('[data-mode]', (el) => el.dataset.mode), 'hidden');
    assert.deepEqual(problems, []);
    await page.close();
  }
  // A panel at the top that reserves no room: the icon lies inside the work area, at its top right.
  const tray = { x: 1884, y: 4, w: 24, h: 24 };
  const geometry = { ...GEOMETRY, work: { x: 0, y: 0, w: 1920, h: 1080 }, tray };
  const { page, problems } = await openGuide({ init: initOf({ step: 3, consented: true, geometry }) });
  await until(page, () => document.querySelector('[data-action="done"]'));
  await until(page, () => window.__bwSent.some((m) => m.type === 'onboarding_page_dim'));
  assert.deepEqual(problems, []);
  await page.close();
});
