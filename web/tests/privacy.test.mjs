// The privacy notice's pictures in both its forms, for a person to look at: taken in Chromium only
// when BW_WEB_PICTURES is set, and then with no page error. Which rows are open, what they say and
// send, and the pictured states without a page error, are read in the DOM (privacy-dom.test.mjs);
// its icons, the band's line break, the height it asks for, nothing standing out sideways and Enter
// on a focused row, in WebKitGTK (tests/pages_on_desktop_test.cpp).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { openPage } from './support/browser.mjs';
import { usePicturePages, PICTURES_SKIPPED, SHOTS } from './support/pages.mjs';
import { pendingState, acceptedState, lastOf } from './support/privacy.mjs';

const env = usePicturePages();

const openPrivacy = (state, query = '') => openPage(env.browser, env.origin, {
  query: `?win=privacy${query}`, state, viewport: { width: 484, height: 640 } });

// Headless screens are 600 pixels high, less than the folded notice; a desktop's is more.
async function tallScreen(page) {
  const cdp = await page.createCDPSession();
  await cdp.send('Emulation.setDeviceMetricsOverride', { width: 484, height: 640, deviceScaleFactor: 1, mobile: false,
    screenWidth: 1920, screenHeight: 1080 });
  assert.equal(await page.evaluate(() => screen.availHeight), 1080);
}
const settle = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

test('privacy screenshots of both forms at the height the page asks for', async (t) => {
  if (!env) return t.skip(PICTURES_SKIPPED);
  const cases = [['review', pendingState()], ['review-dark', pendingState({ appearance: 'dark' })],
    ['readonly', acceptedState({ capture_window_content: true })], ['readonly-dark', acceptedState({ appearance: 'dark' })]];
  for (const [name, state] of cases) {
    const { page, sent, problems } = await openPrivacy(state);
    await tallScreen(page);
    await page.click('.bw-privacy-network-toggle');
    await page.click('.bw-privacy-network-toggle');
    await page.mouse.move(0, 0);  // no hover left on a row in the picture
    await settle(page);
    const height = (await lastOf(sent, (m) => m.op === 'resize')).height;
    await page.setViewport({ width: 484, height });
    await settle(page);
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: join(SHOTS, `privacy-${name}.png`) });
    if (name === 'review-dark') {
      // The rest of the permissions, below the fold of the capped review.
      await page.$eval('[data-row="login"]', (el) => el.scrollIntoView({ block: 'start' }));
      await settle(page);
      await page.screenshot({ path: join(SHOTS, `privacy-${name}-login.png`) });
    }
    assert.deepEqual(problems, []);
    await page.close();
  }
});
