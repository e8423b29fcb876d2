// The feedback window's pictures, for a person to look at: taken in Chromium only when
// BW_WEB_PICTURES is set, and then with no page error. What it says and sends, and the states
// pictured here without a page error, are read in the DOM (feedback-dom.test.mjs); the height it
// asks for, on a desktop's screen and on a short one, in WebKitGTK (tests/pages_look_test.cpp,
// PagesLook.Feedback, and tests/pages_on_desktop_test.cpp).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { openPage } from './support/browser.mjs';
import { hostState } from './support/states.mjs';
import { usePicturePages, PICTURES_SKIPPED, SHOTS } from './support/pages.mjs';
import { ENV, lastOf, typeMessage } from './support/feedback.mjs';

const env = usePicturePages();

const openFeedback = (query = '', state = hostState('full')) => openPage(env.browser, env.origin, {
  query: `?win=feedback${query}`, state, viewport: { width: 400, height: 396 } });
const settle = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

test('feedback screenshots: direct, e-mail, failed, without a service and sent', async (t) => {
  if (!env) return t.skip(PICTURES_SKIPPED);
  const shoot = async (name, steps, appearance = 'light') => {
    const state = hostState('full', { settings: { appearance } });
    const { page, sent, deliver, problems } = await openFeedback('', state);
    await deliver(ENV);
    await steps(page, deliver);
    await settle(page);
    const height = (await lastOf(sent, (m) => m.op === 'resize')).height;
    await page.setViewport({ width: 400, height });
    await settle(page);
    await page.screenshot({ path: join(SHOTS, `feedback-${name}.png`) });
    assert.deepEqual(problems, []);
    await page.close();
  };
  await shoot('direct', async (page) => typeMessage(page, 'Closing the terminal played nothing the first time.'));
  await shoot('email', async (page) => page.click('[data-tab="channels"]'), 'dark');
  await shoot('failed', async (page, deliver) => {
    await typeMessage(page, 'Closing the terminal played nothing the first time.');
    await page.click('[data-action="send"]');
    await deliver({ type: 'feedback_result', outcome: 'offline' });
  });
  await shoot('no-service', async (page, deliver) => {
    await deliver({ ...ENV, support_email: '', sends: false });
    await typeMessage(page, 'Closing the terminal played nothing the first time.');
  });
  await shoot('sent', async (page, deliver) => {
    await typeMessage(page, 'More confetti, please.');
    await page.click('[data-action="send"]');
    await deliver({ type: 'feedback_result', outcome: 'ok' });
  });
});
