// The random window where it is laid out and drawn: the settings page keeping its scroll when a
// preset is created, the height the window asks for and the pictures. What the window says and
// sends when pressed and typed into is read in the DOM (random-dom.test.mjs).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { startAll } from './support/setup.mjs';
import { openPage } from './support/browser.mjs';
import { hostState } from './support/states.mjs';
import { openComposer } from './support/random.mjs';

let env;
before(async () => (env = await startAll({ englishTable: true })));
after(async () => env?.close());

const SHOTS = process.env.BW_SHOT_DIR || join(tmpdir(), 'bw-web-shots');

const openRandom = (state, viewport = { width: 492, height: 700 }) => openPage(env.browser, env.origin, {
  query: '?win=random', state, viewport });
const settle = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

// On the settings page's random route, Enter in a new preset's name does what Create does: one
// request, the host's new preset shown active, the page left where it was, no unsaved changes.
test('settings page composer: Enter and Create end alike', async () => {
  const clean = hostState('clean');
  const created = { ...clean.random.presets[0], id: 'A1B2C3D4-0000-4000-8000-000000000001', name: 'Late Night' };
  const answered = hostState('clean', { random: { presets: [...clean.random.presets, created], active_preset_id: created.id,
    active_dirty: false, has_changes: false } });
  const outcome = async (how) => {
    const { page, sent, problems } = await openPage(env.browser, env.origin, { query: '?win=settings&route=random', state: clean,
      viewport: { width: 1000, height: 720 }, replies: { preset_save_new: [answered] } });
    await settle(page);
    await openComposer(page);
    await page.keyboard.type('Late Night');
    const scrolled = () => page.evaluate(() => [...document.querySelectorAll('*')].map((el) => el.scrollTop).reduce((a, b) => a + b, 0));
    const before = await scrolled();
    if (how === 'enter') await page.keyboard.press('Enter');
    else await page.click('[data-action="create"]');
    await page.waitForSelector(`[data-preset="${created.id}"]`);
    await settle(page);
    const result = {
      requests: (await sent()).filter((m) => m.type.startsWith('preset_') || m.type.startsWith('random_save')),
      active: await page.$eval(`[data-preset="${created.id}"]`, (el) => el.getAttribute('aria-pressed')),
      composer: Boolean(await page.$('[data-composer]')),
      unsaved: await page.$eval('[data-unsaved]', (el) => el.dataset.unsaved),
      moved: (await scrolled()) - before,
      problems,
    };
    await page.close();
    return result;
  };
  const create = await outcome('create');
  assert.deepEqual(create, { requests: [{ type: 'preset_save_new', name: 'Late Night', start_minimal: false }], active: 'true',
    composer: false, unsaved: 'hidden', moved: 0, problems: [] });
  assert.deepEqual(await outcome('enter'), create);
});

test('height: content within 420 and the screen less 48, rounded', async () => {
  const { page, sent } = await openRandom(hostState('clean'));
  await settle(page);
  const expected = await page.evaluate(() => {
    const h = (sel) => document.querySelector(sel).getBoundingClientRect().height;
    const total = h('.bw-window-header') + document.querySelector('.bw-rw-content').scrollHeight + 1 + h('.bw-rw-footer');
    return { total, target: Math.min(screen.availHeight - 48, Math.max(420, Math.round(total))) };
  });
  assert.ok(expected.total > expected.target, 'the pack list is taller than a headless screen');
  assert.equal((await sent()).filter((m) => m.op === 'resize').at(-1).height, expected.target);
  assert.equal(await page.$eval('[data-scrolling]', (el) => el.dataset.scrolling), 'true');
  await page.close();
});

test('random screenshots: presets, a dirty preset, the clipboard card, weight mode, embedded', async () => {
  mkdirSync(SHOTS, { recursive: true });
  const shoot = async (name, state, { steps, query = '?win=random', width = 492, height = 900 } = {}) => {
    const { page, problems } = await openPage(env.browser, env.origin, { query, state, viewport: { width, height } });
    if (steps) await steps(page);
    await settle(page);
    await page.screenshot({ path: join(SHOTS, `random-${name}.png`) });
    assert.deepEqual(problems, [], name);
    await page.close();
  };
  await shoot('presets', hostState('dismissed'));
  await shoot('dirty', hostState('session', { settings: { appearance: 'dark' } }));
  await shoot('clipboard', hostState('offer-update'));
  await shoot('weights', hostState('clean', { settings: { appearance: 'dark' } }), {
    steps: async (page) => {
      await page.click('[data-action="weight-mode"]');
      await page.click('[data-mixer="prism.iris"] [data-step="value"]');
    },
  });
  await shoot('embedded', hostState('clean', { settings: { sound_enabled: false } }),
    { query: '?win=test-random-embed', width: 680, height: 1400 });
});
