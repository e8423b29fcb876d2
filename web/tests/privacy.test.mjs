import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { startAll } from './support/setup.mjs';
import { openPage, fullState } from './support/browser.mjs';

let env;
before(async () => (env = await startAll({ englishTable: true })));
after(async () => env?.close());

const SHOTS = process.env.BW_SHOT_DIR || join(tmpdir(), 'bw-web-shots');
const ROWS = ['watch', 'capture', 'login', 'analytics', 'sync', 'updates', 'feedback', 'history', 'network'];

const pendingState = (settings = {}) => fullState({
  required_privacy_version: 9,
  settings: { appearance: 'light', volume: 10, privacy_notice_version: 0, ...settings },
});
const acceptedState = (settings = {}) => pendingState({ privacy_notice_version: 9, ...settings });

const openPrivacy = (state, query = '') => openPage(env.browser, env.origin, {
  query: `?win=privacy${query}`, state, viewport: { width: 484, height: 640 } });

const expandedRows = (page) => page.$$eval('[aria-expanded="true"]',
  (els) => els.map((el) => el.closest('[data-row]').dataset.row));
const typesSent = async (sent) => (await sent()).map((m) => (m.type === 'window' ? `window:${m.op}` : m.type));
const lastOf = async (sent, predicate) => (await sent()).filter(predicate).at(-1);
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

test('review: every row open, titles, texts and the height at its cap', async () => {
  const { page, sent, problems } = await openPrivacy(pendingState());
  assert.equal(await page.$eval('[data-mode]', (el) => el.dataset.mode), 'review');
  assert.deepEqual(await expandedRows(page), ROWS);
  assert.equal(await page.$$eval('.bw-privacy-row-detail', (ps) => ps.length), 8);
  assert.ok(await page.$('.bw-privacy-network-detail'));

  assert.equal(await page.title(), 'Welcome to Brindlewick');
  assert.equal(await page.$eval('.bw-window-header-title', (el) => el.textContent), 'Welcome to Brindlewick');
  assert.deepEqual(await lastOf(sent, (m) => m.op === 'title'), { type: 'window', op: 'title', title: 'Welcome to Brindlewick' });

  // The texts are translation keys: byte for byte.
  const texts = await page.evaluate(() => ({
    heading: document.querySelector('.bw-privacy-band-heading').textContent,
    band: document.querySelector('.bw-privacy-band-text').textContent,
    chips: [...document.querySelectorAll('.bw-privacy-chip')].map((c) => c.textContent),
    sections: [...document.querySelectorAll('.bw-privacy-section-title')].map((c) => c.textContent),
    login: document.querySelector('[data-row="login"] .bw-privacy-row-detail').textContent,
    note: document.querySelector('.bw-privacy-note').textContent,
    hint: document.querySelector('.bw-privacy-review-hint').textContent,
    buttons: [...document.querySelectorAll('.bw-privacy-actions button')].map((b) => b.textContent),
    label: document.querySelector('[data-row="capture"] .bw-privacy-row-toggle').getAttribute('aria-label'),
    description: document.querySelector('[data-row="capture"] .bw-privacy-row-toggle').getAttribute('aria-description'),
    updates: document.querySelector('[data-row="updates"] .bw-privacy-row-toggle').getAttribute('aria-label'),
  }));
  assert.deepEqual(texts, {
    heading: 'Your screen stays on your PC.',
    band: 'Window images stay in memory briefly to render animations and are never written to disk.\nNeither the developer nor any third party can ever access your screen.',
    chips: ['In memory only', 'Never saved', 'Never uploaded'],
    sections: ['Permissions', 'Data'],
    login: 'Off by default. Starts automatically when you sign in to your desktop, through an XDG autostart entry. The entry is written only when you turn it on, and you can turn it off anytime.',
    note: 'Your X11 desktop doesn’t ask for separate permissions for these. Nothing is watched or captured until you agree.',
    hint: 'Review this anytime from the tray menu: Settings… → Privacy & About → Permissions & Privacy.',
    buttons: ['Quit', 'Agree and Start'],
    label: 'Window Capture, Optional',
    description: 'Animations start from the real last frame · Hides the details',
    updates: 'Software updates',
  });
  // What the program really uses here, and nothing of another system.
  const linux = await page.evaluate(() => ({
    watch: document.querySelector('[data-row="watch"] .bw-privacy-row-detail').textContent,
    capture: document.querySelector('[data-row="capture"] .bw-privacy-row-detail').textContent,
    login: document.querySelector('[data-row="login"] .bw-privacy-row-purpose').textContent,
    all: document.body.innerText,
  }));
  assert.match(linux.watch, /^Uses standard X11 window events /);
  assert.match(linux.capture, / through X Composite and MIT-SHM, /);
  assert.equal(linux.login, 'Starts Brindlewick when you sign in to your desktop');
  assert.doesNotMatch(linux.all, /Windows|PrintWindow/);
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

  // A row click folds it and says so.
  await page.click('[data-row="watch"] .bw-privacy-row-toggle');
  assert.deepEqual(await expandedRows(page), ROWS.slice(1));
  assert.equal(await page.$('[data-row="watch"] .bw-privacy-row-detail'), null);
  assert.match(await page.$eval('[data-row="watch"] .bw-privacy-row-toggle', (b) => b.getAttribute('aria-description')),
    / · Shows the details$/);
  assert.deepEqual(problems, []);
  await page.close();
});

test('review: Agree sends privacy_agree once; Enter agrees unless a button has focus', async () => {
  const { page, sent } = await openPrivacy(pendingState());
  await page.click('[data-action="agree"]');
  await page.click('[data-action="agree"]');
  await page.keyboard.press('Enter');
  assert.equal((await typesSent(sent)).filter((t) => t === 'privacy_agree').length, 1);
  await page.close();

  const second = await openPrivacy(pendingState());
  // Focus on a row button: Enter toggles that row and agrees to nothing.
  await second.page.focus('[data-row="sync"] .bw-privacy-row-toggle');
  await second.page.keyboard.press('Enter');
  assert.ok(!(await expandedRows(second.page)).includes('sync'));
  assert.ok(!(await typesSent(second.sent)).includes('privacy_agree'));
  await second.page.evaluate(() => document.activeElement.blur());
  await second.page.keyboard.press('Enter');
  assert.ok((await typesSent(second.sent)).includes('privacy_agree'));
  await second.page.close();
});

test('review: Quit and Escape quit the program, never just close the window', async () => {
  const { page, sent } = await openPrivacy(pendingState());
  await page.click('[data-action="quit"]');
  await page.keyboard.press('Escape');
  const types = await typesSent(sent);
  assert.equal(types.filter((t) => t === 'quit').length, 2);
  assert.ok(!types.includes('window:close'));
  assert.ok(!types.includes('privacy_agree'));
  await page.close();
});

test('the usage switch sends the opposite of the live setting and leaves its row alone', async () => {
  const { page, sent, deliver } = await openPrivacy(pendingState());
  const checked = () => page.$eval('[data-usage-switch]', (b) => b.getAttribute('aria-checked'));
  assert.equal(await checked(), 'true');  // absent counts as on
  await page.click('[data-usage-switch]');
  assert.deepEqual(await lastOf(sent, (m) => m.type === 'set_usage_stats_enabled'),
    { type: 'set_usage_stats_enabled', on: false });
  assert.ok((await expandedRows(page)).includes('analytics'));

  // The page learns the change from the next state, not from its own click.
  assert.equal(await checked(), 'true');
  await deliver({ type: 'state', settings: { ...pendingState().settings, usage_stats_enabled: false } });
  await page.waitForFunction(() => document.querySelector('[data-usage-switch]').getAttribute('aria-checked') === 'false');
  await page.click('[data-usage-switch]');
  assert.deepEqual(await lastOf(sent, (m) => m.type === 'set_usage_stats_enabled'),
    { type: 'set_usage_stats_enabled', on: true });
  // The review stays the review, also once the state says the notice was accepted.
  await deliver({ type: 'state', settings: { ...pendingState().settings, privacy_notice_version: 9 } });
  assert.equal(await page.$eval('[data-mode]', (el) => el.dataset.mode), 'review');
  await page.close();
});

test('read-only: rows folded, live statuses, fitted height, Done and the keys close', async () => {
  const state = acceptedState({ capture_window_content: true, launch_at_login: false });
  const { page, sent, deliver, problems } = await openPrivacy(state);
  assert.equal(await page.$eval('[data-mode]', (el) => el.dataset.mode), 'readonly');
  assert.deepEqual(await expandedRows(page), []);
  assert.equal(await page.title(), 'Brindlewick · Permissions & Privacy');
  assert.equal(await page.$eval('.bw-window-header-title', (el) => el.textContent), 'Permissions & Privacy');
  assert.equal(await page.$('.bw-privacy-review-hint'), null);
  assert.deepEqual(await page.$$eval('.bw-privacy-actions button', (bs) => bs.map((b) => b.textContent)), ['Done']);

  const statuses = () => page.$$eval('[data-row]', (rows) => Object.fromEntries(rows.map((r) => {
    const s = r.querySelector('[data-status]');
    return [r.dataset.row, s ? `${s.textContent}:${s.className.includes('-on') ? 'green' : 'muted'}` : null];
  })));
  assert.deepEqual(await statuses(), { watch: 'On:green', capture: 'On:green', login: 'Off:muted', analytics: null,
    sync: null, updates: null, feedback: null, history: null, network: null });
  // A badge still shows, beside the title.
  assert.equal(await page.$eval('[data-row="sync"] .bw-privacy-row-title .bw-privacy-badge', (b) => b.textContent), 'Optional');

  await deliver({ type: 'state', settings: { ...state.settings, capture_window_content: false, launch_at_login: true } });
  await page.waitForFunction(() => document.querySelector('[data-row="capture"] [data-status]').textContent === 'Paused');
  assert.deepEqual((await statuses()).login, 'On:green');
  assert.deepEqual((await statuses()).capture, 'Paused:muted');
  // Launch at login as it stands on the disk, the answer the General row shows: an entry of the
  // user's at that name is theirs, whatever the setting says.
  for (const [login, want] of [['theirs', 'Your own entry:muted'], ['needs_approval', 'Off:muted'],
    ['off', 'Off:muted'], ['on', 'On:green']]) {
    await deliver({ type: 'state', settings: { ...state.settings, launch_at_login: login !== 'on' },
      runtime: { launch_at_login: login } });
    await page.waitForFunction((text) => document.querySelector('[data-row="login"] [data-status]')?.textContent === text,
      {}, want.split(':')[0]);
    assert.equal((await statuses()).login, want, login);
  }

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
  // The network note opens from the footer.
  await page.click('.bw-privacy-network-toggle');
  assert.ok(await page.$('.bw-privacy-network-detail'));

  const closes = async () => (await typesSent(sent)).filter((t) => t === 'window:close').length;
  await page.click('[data-action="done"]');
  await page.keyboard.press('Escape');
  await page.evaluate(() => document.activeElement?.blur());
  await page.keyboard.press('Enter');
  assert.equal(await closes(), 3);
  const types = await typesSent(sent);
  assert.ok(!types.includes('quit') && !types.includes('privacy_agree'));
  assert.deepEqual(problems, []);
  await page.close();
});

test('the "mode" parameter picks the form for previews', async () => {
  const review = await openPrivacy(acceptedState(), '&mode=review');
  assert.equal(await review.page.$eval('[data-mode]', (el) => el.dataset.mode), 'review');
  await review.page.close();
  const readonly = await openPrivacy(pendingState(), '&mode=other');
  assert.equal(await readonly.page.$eval('[data-mode]', (el) => el.dataset.mode), 'readonly');
  await readonly.page.close();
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
