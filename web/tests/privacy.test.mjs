// The privacy notice where it is laid out and drawn: its icons, the band's line break, the height
// it asks for in both forms and its pictures; and Enter on a focused row, which the engine turns
// into a press of that row. Which rows are open, what they say and what the notice sends is read
// in the DOM (privacy-dom.test.mjs).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { startAll } from './support/setup.mjs';
import { openPage } from './support/browser.mjs';
import { pendingState, acceptedState, lastOf, typesSent, expandedRows } from './support/privacy.mjs';

let env;
before(async () => (env = await startAll({ englishTable: true })));
after(async () => env?.close());

const SHOTS = process.env.BW_SHOT_DIR || join(tmpdir(), 'bw-web-shots');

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

// What the page should have asked for: header + content + divider + footer, within the cap.
const expectedHeight = (page, cap) => page.evaluate((reviewCap) => {
  const h = (sel) => document.querySelector(sel).getBoundingClientRect().height;
  const total = h('.bw-window-header') + document.querySelector('.bw-privacy-content').scrollHeight + 1
    + h('.bw-privacy-footer');
  const available = screen.availHeight - 40;
  const limit = reviewCap ? Math.min(640, available) : available;
  return { total, target: Math.min(Math.ceil(total), limit) };
}, cap);

test('review: the icons drawn, the band\'s line break kept and the height at its cap', async () => {
  const { page, sent, problems } = await openPrivacy(pendingState());
  // The chips and the login row draw their icons.
  const icons = await page.$$eval('.bw-privacy-chip svg, [data-row="login"] .bw-privacy-row-icon svg',
    (svgs) => svgs.map((s) => s.childElementCount > 0 && s.getBoundingClientRect().width > 0));
  assert.deepEqual(icons, [true, true, true, true]);

  // The band keeps its line break on screen.
  assert.equal(await page.$eval('.bw-privacy-band-text', (el) => getComputedStyle(el).whiteSpace), 'pre-line');

  // Everything open is taller than the cap: the window asks for the cap and the middle scrolls.
  await settle(page);
  const { total, target } = await expectedHeight(page, true);
  assert.ok(total > target, `${total} > ${target}`);
  const resize = await lastOf(sent, (m) => m.op === 'resize');
  assert.equal(resize.height, target);
  assert.equal(resize.width, undefined);
  assert.equal(await page.$eval('[data-scrolling]', (el) => el.dataset.scrolling), 'true');
  assert.deepEqual(problems, []);
  await page.close();
});

test('review: Enter on a focused row toggles that row and agrees to nothing; elsewhere it agrees', async () => {
  const { page, sent } = await openPrivacy(pendingState());
  await page.focus('[data-row="sync"] .bw-privacy-row-toggle');
  await page.keyboard.press('Enter');
  assert.ok(!(await expandedRows(page)).includes('sync'));
  assert.ok(!(await typesSent(sent)).includes('privacy_agree'));
  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.press('Enter');
  assert.ok((await typesSent(sent)).includes('privacy_agree'));
  await page.close();
});

test('read-only: folded, the notice fits a full-height screen, and an opened row grows the request', async () => {
  const { page, sent, problems } = await openPrivacy(acceptedState({ capture_window_content: true, launch_at_login: false }));
  // Folded, the whole notice fits on a full-height screen: the window follows the content and
  // nothing scrolls. The page measures again when its content changes size.
  await tallScreen(page);
  await page.click('[data-row="history"] .bw-privacy-row-toggle');
  await page.click('[data-row="history"] .bw-privacy-row-toggle');
  await settle(page);
  const fitted = await expectedHeight(page, false);
  assert.equal((await lastOf(sent, (m) => m.op === 'resize')).height, Math.ceil(fitted.total));
  assert.equal(await page.$eval('[data-scrolling]', (el) => el.dataset.scrolling), 'false');
  // Opening a row grows the request with it.
  await page.click('[data-row="history"] .bw-privacy-row-toggle');
  await settle(page);
  const grown = await expectedHeight(page, false);
  assert.ok(grown.total > fitted.total);
  assert.equal((await lastOf(sent, (m) => m.op === 'resize')).height, grown.target);
  assert.deepEqual(problems, []);
  await page.close();
});

test('privacy screenshots of both forms at the height the page asks for', async () => {
  mkdirSync(SHOTS, { recursive: true });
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
    // Nothing sticks out sideways at the window's fixed width.
    assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), 484);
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
