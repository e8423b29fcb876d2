// The feedback window where it is laid out and drawn: the height it asks for and its pictures.
// What it says and sends as it is typed into and answered is read in the DOM
// (feedback-dom.test.mjs).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { startAll } from './support/setup.mjs';
import { openPage } from './support/browser.mjs';
import { hostState } from './support/states.mjs';
import { ENV, lastOf, typeMessage } from './support/feedback.mjs';

let env;
before(async () => (env = await startAll({ englishTable: true })));
after(async () => env?.close());

const SHOTS = process.env.BW_SHOT_DIR || join(tmpdir(), 'bw-web-shots');

const openFeedback = (query = '', state = hostState('full')) => openPage(env.browser, env.origin, {
  query: `?win=feedback${query}`, state, viewport: { width: 400, height: 396 } });
const settle = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

// The height the window should ask for: header + body + line + footer, within its limits.
const expectedHeight = (page) => page.evaluate(() => {
  const h = (sel) => document.querySelector(sel).getBoundingClientRect().height;
  const total = h('.bw-window-header') + document.querySelector('.bw-fb-body').scrollHeight + 1 + h('.bw-fb-footer');
  return { total, target: Math.min(Math.max(Math.ceil(total), 240), screen.availHeight - 40) };
});

test('height: follows the content, at least 240, capped by the screen with a scrolling middle', async () => {
  const { page, sent, deliver } = await openFeedback();
  await settle(page);
  const { target } = await expectedHeight(page);
  assert.equal((await lastOf(sent, (m) => m.op === 'resize')).height, target);

  // The sent card is short: the window shrinks to its floor.
  await typeMessage(page, 'Hi');
  await page.click('[data-action="send"]');
  await deliver({ type: 'feedback_result', outcome: 'ok' });
  await settle(page);
  const after = await expectedHeight(page);
  assert.ok(after.total < 240, `${after.total}`);
  assert.equal((await lastOf(sent, (m) => m.op === 'resize')).height, 240);
  await page.close();

  // A short screen caps the window and the middle scrolls.
  const small = await openPage(env.browser, env.origin, { query: '?win=feedback', state: hostState('full'),
    viewport: { width: 400, height: 300 } });
  const cdp = await small.page.createCDPSession();
  await cdp.send('Emulation.setDeviceMetricsOverride', { width: 400, height: 300, deviceScaleFactor: 1, mobile: false,
    screenWidth: 400, screenHeight: 300 });
  await small.deliver(ENV);
  await settle(small.page);
  const capped = await expectedHeight(small.page);
  assert.ok(capped.total > capped.target);
  assert.equal((await lastOf(small.sent, (m) => m.op === 'resize')).height, capped.target);
  assert.equal(await small.page.$eval('[data-scrolling]', (el) => el.dataset.scrolling), 'true');
  await small.page.close();
});

test('feedback screenshots: direct, e-mail, failed, without a service and sent', async () => {
  mkdirSync(SHOTS, { recursive: true });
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
