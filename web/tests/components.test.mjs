import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { startAll } from './support/setup.mjs';
import { openPage, fullState } from './support/browser.mjs';

let env;
before(async () => (env = await startAll()));
after(async () => env?.close());

const SHOTS = process.env.BW_SHOT_DIR || join(tmpdir(), 'bw-web-shots');

const gallery = (opts = {}) => openPage(env.browser, env.origin, { query: '?win=test-gallery', viewport: { width: 640, height: 900 }, ...opts });

const tinted = (page, id) => page.$eval(`[data-slider="${id}"]`, (el) => ({
  on: el.querySelectorAll('.bw-detent-tick-on').length,
  all: el.querySelectorAll('.bw-detent-tick').length,
  major: el.querySelectorAll('.bw-detent-tick-major').length,
  value: Number(el.querySelector('[role="slider"]').getAttribute('aria-valuenow')),
}));

test('detent slider: tinted ticks, keys, pointer', async () => {
  const { page, problems } = await gallery();
  assert.deepEqual(await tinted(page, 'zero'), { on: 0, all: 21, major: 3, value: 0 });
  assert.deepEqual(await tinted(page, 'one'), { on: 2, all: 21, major: 3, value: 1 });
  assert.deepEqual(await tinted(page, 'full'), { on: 21, all: 21, major: 3, value: 20 });

  // Ticks sit on half pixels at most.
  const lefts = await page.$$eval('[data-slider="zero"] .bw-detent-tick', (ts) => ts.map((t) => parseFloat(t.style.left)));
  assert.ok(lefts.every((x) => Number.isInteger(x * 2)), String(lefts));

  await page.focus('[data-slider="one"] [role="slider"]');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowUp');
  assert.equal((await tinted(page, 'one')).value, 3);
  await page.keyboard.press('ArrowLeft');
  assert.equal((await tinted(page, 'one')).value, 2);
  await page.focus('[data-slider="full"] [role="slider"]');
  await page.keyboard.press('ArrowRight');
  assert.equal((await tinted(page, 'full')).value, 20);

  // Pointer: a press jumps to the nearest step; a drag to the far end reaches 20.
  const box = await (await page.$('[data-slider="zero"] [role="slider"]')).boundingBox();
  const x = (ratio) => box.x + 6 + (box.width - 12) * ratio;
  await page.mouse.move(x(0.5), box.y + box.height / 2);
  await page.mouse.down();
  assert.equal((await tinted(page, 'zero')).value, 10);
  await page.mouse.move(x(1.2), box.y + box.height / 2, { steps: 4 });
  await page.mouse.up();
  assert.deepEqual(await tinted(page, 'zero'), { on: 21, all: 21, major: 3, value: 20 });

  // Disabled: no interaction.
  await page.focus('[data-slider="off"] [role="slider"]').catch(() => {});
  await page.keyboard.press('ArrowRight');
  assert.equal((await tinted(page, 'off')).value, 7);
  assert.deepEqual(problems, []);
  await page.close();
});

test('detent slider in Arabic: step 0 at the right and Right lowers the value', async () => {
  const { page } = await gallery({ state: fullState({ resolved_language: 'ar' }) });
  const knobX = (id) => page.$eval(`[data-slider="${id}"] .bw-detent-knob`, (k) => k.getBoundingClientRect().x);
  // The knobs are placed once the track has been measured, which a busy machine may take a frame for.
  await page.waitForFunction(() => {
    const x = (id) => document.querySelector(`[data-slider="${id}"] .bw-detent-knob`).getBoundingClientRect().x;
    return x('zero') !== x('full');
  });
  assert.ok((await knobX('zero')) > (await knobX('full')));
  await page.focus('[data-slider="one"] [role="slider"]');
  await page.keyboard.press('ArrowRight');
  assert.equal((await tinted(page, 'one')).value, 0);
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowLeft');
  assert.equal((await tinted(page, 'one')).value, 2);
  await page.close();
});

test('switch and segmented control', async () => {
  const { page } = await gallery();
  const knob = () => page.$eval('[data-switch="main"] .bw-switch-knob', (k) => getComputedStyle(k).transform);
  assert.equal(await knob(), 'matrix(1, 0, 0, 1, 12, 0)');
  await page.click('[data-switch="main"]');
  await page.waitForFunction(() => getComputedStyle(document.querySelector('[data-switch="main"] .bw-switch-knob')).transform === 'none');
  assert.equal(await page.$eval('[data-switch="main"] .bw-switch', (s) => s.getAttribute('aria-hidden')), 'true');

  const mode = () => page.$eval('[data-mode]', (el) => el.textContent);
  const radios = () => page.$$eval('[role="radio"]', (rs) => rs.map((r) => [r.textContent, r.getAttribute('aria-checked'), r.tabIndex]));
  assert.deepEqual(await radios(), [['System', 'true', 0], ['Light', 'false', -1], ['Dark', 'false', -1]]);
  await page.click('[role="radio"]:nth-of-type(3)');
  assert.equal(await mode(), 'dark');
  await page.focus('[role="radio"][aria-checked="true"]');
  await page.keyboard.press('ArrowRight');  // wraps around
  assert.equal(await mode(), 'system');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await mode(), 'dark');
  // The thumb sits under the selected option.
  await page.waitForFunction(() => {
    const thumb = document.querySelector('.bw-segmented-thumb').getBoundingClientRect();
    const sel = document.querySelector('[role="radio"][aria-checked="true"]').getBoundingClientRect();
    return Math.abs(thumb.x - sel.x) < 0.5 && Math.abs(thumb.width - sel.width) < 0.5;
  });
  await page.close();
});

test('reduced motion: switch knob and segmented thumb jump', async () => {
  const { page } = await gallery({ media: [{ name: 'prefers-reduced-motion', value: 'reduce' }] });
  const durations = await page.evaluate(() => [
    getComputedStyle(document.querySelector('.bw-switch-knob')).transitionDuration,
    getComputedStyle(document.querySelector('.bw-segmented-thumb')).transitionDuration,
  ]);
  assert.ok(durations.every((d) => d.split(',').every((x) => parseFloat(x) === 0)), String(durations));
  await page.close();
});

test('caption buttons with and without maximize, restore when maximized', async () => {
  const { page, deliver, sent } = await gallery();
  const labels = (which) => page.$$eval(`[data-captions="${which}"] button`, (bs) => bs.map((b) => b.getAttribute('aria-label')));
  assert.deepEqual(await labels('full'), ['Minimize Window', 'Maximize', 'Close']);
  assert.deepEqual(await labels('fixed'), ['Minimize Window', 'Close']);
  const widths = await page.$$eval('[data-captions="full"] button', (bs) => bs.map((b) => b.getBoundingClientRect().width));
  assert.deepEqual(widths, [46, 46, 46]);
  await deliver({ type: 'window_state', maximized: true });
  await page.waitForFunction(() => document.querySelector('[data-captions="full"] [data-caption="restore"]'));
  assert.deepEqual(await labels('full'), ['Minimize Window', 'Restore Down', 'Close']);
  await page.click('[data-captions="full"] [data-caption="restore"]');
  await page.click('[data-captions="fixed"] [data-caption="close"]');
  await page.click('[data-captions="fixed"] [data-caption="minimize"]');
  const ops = (await sent()).filter((m) => m.type === 'window').map((m) => m.op);
  assert.deepEqual(ops.slice(-3), ['toggle_maximize', 'close', 'minimize']);
  await page.close();
});

test('tokens: dark values for the core colours, foil stops unchanged', async () => {
  const { page, deliver } = await gallery();
  const read = () => page.evaluate(() => {
    const s = getComputedStyle(document.documentElement);
    return ['background', 'card', 'accent', 'brindle', 'foil-1', 'foil-5', 'typo-body', 'radius-m', 'motion-snappy']
      .map((k) => s.getPropertyValue(`--bw-${k}`).trim());
  });
  assert.deepEqual(await read(), ['#F6F3EC', '#FCFBF8', '#9A6712', '#B5354B', '#FF7AB6', '#B58BFF', '12px', '8px', '307ms']);
  await deliver({ type: 'state', settings: { appearance: 'dark' } });
  await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
  assert.deepEqual(await read(), ['#121013', '#1A171C', '#E9C98E', '#C84056', '#FF7AB6', '#B58BFF', '12px', '8px', '307ms']);
  await page.close();
});

test('fit text shrinks to its floor, then wraps between words and its box grows; a one-line label only shrinks', async () => {
  const { page } = await gallery();
  const fit = (which) => page.$eval(`[data-fit-box="${which}"] .bw-fit`, (el) => ({
    size: parseFloat(getComputedStyle(el).fontSize), wrap: el.classList.contains('bw-fit-wrap'),
    whole: el.scrollHeight <= el.clientHeight + 0.5 && el.scrollWidth <= el.clientWidth + 0.5,
    lines: new Set([...(() => { const r = document.createRange(); r.selectNodeContents(el); return r.getClientRects(); })()]
      .map((l) => Math.round(l.top))).size }));
  const shrink = await fit('shrink');
  assert.ok(shrink.size < 14 && shrink.size >= 14 * 0.85 - 0.01 && !shrink.wrap, JSON.stringify(shrink));
  // Too long for one line at the floor: its own size, over as many lines as it needs, all shown.
  for (const which of ['floor', 'wrap']) {
    const wrapped = await fit(which);
    assert.ok(wrapped.wrap && wrapped.whole && wrapped.lines >= 2 && wrapped.size >= 14 * 0.85 - 0.01, `${which} ${JSON.stringify(wrapped)}`);
  }
  assert.ok((await fit('floor')).lines >= 3, 'the box grows past two lines rather than clamp');
  // A label that keeps to one line: smaller than the floor rather than cut.
  const line = await fit('line');
  assert.ok(!line.wrap && line.whole && line.size < 14 * 0.85, JSON.stringify(line));
  await page.close();
});

test('gallery screenshots in light and dark', async () => {
  mkdirSync(SHOTS, { recursive: true });
  for (const appearance of ['light', 'dark']) {
    const { page, problems } = await gallery({ state: fullState({ settings: { appearance } }) });
    await page.evaluate(() => document.fonts.ready);
    const loaded = await page.evaluate(() => document.fonts.check('700 26px "Bodoni Moda"'));
    assert.ok(loaded, 'the embedded serif face loads');
    const root = await page.$('[data-panel-root]');
    await root.screenshot({ path: join(SHOTS, `gallery-${appearance}.png`) });
    assert.deepEqual(problems, []);
    await page.close();
  }
});

test('compact fallback: switches when the title overflows and back when there is room again', async () => {
  const { page } = await gallery();
  const form = () => page.$eval('[data-compact]', (el) => el.dataset.compact);
  const width = (w) => page.$eval('[data-compact]', (el, px) => (el.style.width = px), w);
  assert.equal(await form(), 'full');
  await width('150px');
  await page.waitForFunction(() => document.querySelector('[data-compact]').dataset.compact === 'compact');
  await width('150.4px');  // not wider than where the full form failed by more than half a pixel
  await new Promise((r) => setTimeout(r, 100));
  assert.equal(await form(), 'compact');
  await width('300px');
  await page.waitForFunction(() => document.querySelector('[data-compact]').dataset.compact === 'full');
  await page.close();
});
