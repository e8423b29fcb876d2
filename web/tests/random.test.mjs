// Pictures of the random window for a person to look at, taken in headless Chromium only when
// BW_WEB_PICTURES is set. What the window says and sends, and that each pictured state opens
// without a page error, is read in the DOM (random-dom.test.mjs); the height it asks for and the
// settings page keeping its place when a preset is created are read where the program draws it
// (PagesLook.Random).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { openPage } from './support/browser.mjs';
import { hostState } from './support/states.mjs';
import { usePicturePages, SHOTS, PICTURES_SKIPPED } from './support/pages.mjs';
import { OVERLAY } from './support/setup.mjs';

const env = usePicturePages(OVERLAY);

const settle = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

test('random screenshots: presets, a dirty preset, the clipboard card, weight mode, embedded', async (t) => {
  if (!env) return t.skip(PICTURES_SKIPPED);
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
