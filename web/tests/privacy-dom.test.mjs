// The privacy notice in both its forms: which rows are open, what they say, what its buttons,
// switch and keys send, and the statuses it reads from the host. Nothing here is measured or
// drawn: the notice opens in a DOM of its own (support/dom.mjs). Its icons, its line breaks, the
// height it asks for and its pictures are for the browser (privacy.test.mjs), and so is Enter on
// a focused row: the engine presses a focused button on Enter, which the DOM does not.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useDomPages } from './support/dom.mjs';
import { pendingState, acceptedState, lastOf, typesSent, expandedRows } from './support/privacy.mjs';

const env = useDomPages();

const ROWS = ['watch', 'capture', 'login', 'analytics', 'sync', 'updates', 'feedback', 'history', 'network'];

const openPrivacy = (state, query = '') => env.open({ query: `?win=privacy${query}`, state, viewport: { width: 484, height: 640 } });


test('review: every row open, titles and texts, and a row click folds it', async () => {
  const { page, sent, problems } = await openPrivacy(pendingState());
  assert.equal(await page.$eval('[data-mode]', (el) => el.dataset.mode), 'review');
  assert.deepEqual(await expandedRows(page), ROWS);
  assert.equal(await page.$$eval('.bw-privacy-row-detail', (ps) => ps.length), 8);
  assert.ok(await page.$('.bw-privacy-network-detail'));

  // The title is set in an effect after the first render, which tells the host the same title:
  // read once that has run.
  await page.waitForFunction(() => window.__bwSent.some((m) => m.type === 'window' && m.op === 'title'));
  assert.equal(await page.title(), 'Welcome to Brindlewick');
  assert.equal(await page.$eval('.bw-window-header-title', (el) => el.textContent), 'Welcome to Brindlewick');
  assert.deepEqual(await lastOf(sent, (m) => m.op === 'title'), { type: 'window', op: 'title', title: 'Welcome to Brindlewick' });

  // The texts are translation keys: byte for byte. (Copied: the page's objects are of its realm.)
  const texts = structuredClone(await page.evaluate(() => ({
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
  })));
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
  // What the program really uses here, and nothing of another system. Without layout the text
  // read is all the page holds, shown or not.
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

  // A row click folds it and says so.
  await page.click('[data-row="watch"] .bw-privacy-row-toggle');
  assert.deepEqual(await expandedRows(page), ROWS.slice(1));
  assert.equal(await page.$('[data-row="watch"] .bw-privacy-row-detail'), null);
  assert.match(await page.$eval('[data-row="watch"] .bw-privacy-row-toggle', (b) => b.getAttribute('aria-description')),
    / · Shows the details$/);
  assert.deepEqual(problems, []);
  await page.close();
});

test('review: Agree sends privacy_agree once, pressed twice and then Enter', async () => {
  const { page, sent } = await openPrivacy(pendingState());
  await page.click('[data-action="agree"]');
  await page.click('[data-action="agree"]');
  await page.keyboard.press('Enter');
  assert.equal((await typesSent(sent)).filter((t) => t === 'privacy_agree').length, 1);
  await page.close();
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

test('read-only: rows folded, live statuses, the network note, Done and the keys close', async () => {
  const state = acceptedState({ capture_window_content: true, launch_at_login: false });
  const { page, sent, deliver, problems } = await openPrivacy(state);
  assert.equal(await page.$eval('[data-mode]', (el) => el.dataset.mode), 'readonly');
  assert.deepEqual(await expandedRows(page), []);
  // The title comes in an effect after the first render, as in the review.
  await page.waitForFunction(() => window.__bwSent.some((m) => m.type === 'window' && m.op === 'title'));
  assert.equal(await page.title(), 'Brindlewick · Permissions & Privacy');
  assert.equal(await page.$eval('.bw-window-header-title', (el) => el.textContent), 'Permissions & Privacy');
  assert.equal(await page.$('.bw-privacy-review-hint'), null);
  assert.deepEqual(await page.$$eval('.bw-privacy-actions button', (bs) => bs.map((b) => b.textContent)), ['Done']);

  const statuses = async () => structuredClone(await page.$$eval('[data-row]', (rows) => Object.fromEntries(rows.map((r) => {
    const s = r.querySelector('[data-status]');
    return [r.dataset.row, s ? `${s.textContent}:${s.className.includes('-on') ? 'green' : 'muted'}` : null];
  }))));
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

// The states its pictures show (privacy.test.mjs, with BW_WEB_PICTURES), each reached as there and
// read for a page error.
test('the pictured forms open without a page error, in both themes, the network note pressed twice', async () => {
  const cases = [['review', pendingState(), 'light'], ['review-dark', pendingState({ appearance: 'dark' }), 'dark'],
    ['readonly', acceptedState({ capture_window_content: true }), 'light'],
    ['readonly-dark', acceptedState({ appearance: 'dark' }), 'dark']];
  for (const [name, state, theme] of cases) {
    const { page, problems } = await openPrivacy(state);
    // Open in the review, folded in the read-only form: each press turns it, and two leave it so.
    const open = async () => Boolean(await page.$('.bw-privacy-network-detail'));
    const first = await open();
    assert.equal(first, name.startsWith('review'), name);
    await page.click('.bw-privacy-network-toggle');
    assert.equal(await open(), !first, name);
    await page.click('.bw-privacy-network-toggle');
    assert.equal(await open(), first, name);
    assert.equal(await page.$eval('[data-mode]', (el) => el.dataset.mode), name.split('-')[0], name);
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), theme, name);
    assert.deepEqual(problems, [], name);
    await page.close();
  }
});
