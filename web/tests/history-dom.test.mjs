// What the close history window says and sends, fed with the host's own history messages and read
// in a DOM of their own: the sidebar, chart and timeline texts, the dialogs and the messages they
// send. Its pictures are taken in Chromium (history.test.mjs); the day header held at the top of a
// scrolled list is read in WebKitGTK (tests/pages_look_test.cpp).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useDomPages, framePassed } from './support/dom.mjs';
import { historyScenario, scenarioOptions } from './support/history.mjs';

const env = useDomPages();
const scenario = historyScenario();
const openHistory = async (query = '', options = {}, viewport = { width: 820, height: 560 }) => {
  const opened = await env.open({ query: `?win=history${query}`, viewport, ...scenarioOptions(scenario, options) });
  // The list arrives after the page asked for it.
  await opened.page.waitForSelector('.hv-side-row');
  return opened;
};
const commandsAfter = async (sent, from) => (await sent()).slice(from).filter((m) => m.type !== 'window');
const texts = (page, selector) => page.$$eval(selector, (els) => els.map((el) => el.textContent.trim().replace(/\s+/g, ' ')));
const UUID = /^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$/;

test('history window: sidebar, chart, timeline, appends and the date filter', async () => {
  const { page, problems, sent, deliver } = await openHistory();
  await page.waitForSelector('.hv-day-title');
  const side = await texts(page, '.hv-side-row .hv-side-main');
  assert.equal(side[0], 'All Apps105');
  assert.equal(side[1], 'Skip Rules4', 'three rules and one excluded app');
  assert.equal(side[2], 'App Effects2');
  assert.match(await page.$eval('.hvc-stats', (el) => el.textContent), /^105 total · 23 active days · 3\.5\/day$/);
  assert.deepEqual(await texts(page, '.hvc-axis span'), ['2/13', '2/20', '2/27', '3/6', 'Today']);
  assert.deepEqual((await texts(page, '.hv-day-title')).slice(0, 3), ['Today', 'Yesterday', 'Wednesday, March 12, 2025']);
  // Excluded apps read dimmed with their switch off.
  assert.equal(await page.$eval('[data-selection="app:obs"] [role="switch"]', (el) => el.getAttribute('aria-checked')), 'false');

  // One close arrives after the list; one that skips a revision makes the page ask again.
  await deliver(scenario.messages.history_append);
  assert.match((await texts(page, '.hv-row'))[0], /Firefox.*Weekly Report – Notes \| Editor.*Prism Fold · Aperture Blades/);
  const from = (await sent()).length;
  await deliver({ ...scenario.messages.history_append, prev_revision: 7, revision: 8 });
  assert.deepEqual(await commandsAfter(sent, from), [{ type: 'history_request' }]);

  // A day of the chart filters the timeline; Escape clears it and only a second Escape closes.
  const dayCount = (await texts(page, '.hv-day-title')).length;
  await page.hover('[data-day="28"]');
  assert.match(await page.$eval('[data-chart-tooltip]', (el) => el.textContent), /Thu, Mar 13.*9 times.*Played.*Top effect: .*Top apps: /);
  await page.click('[data-day="28"]');
  assert.deepEqual(await texts(page, '.hv-day-title'), ['Yesterday']);
  assert.equal((await texts(page, '.hv-row')).length, 9);
  await page.keyboard.press('Escape');
  assert.equal((await texts(page, '.hv-day-title')).length, dayCount);
  // The page reports its first frame drawn two frames after it rendered, which a loaded machine
  // may delay this long: nothing but the close may come after the second Escape.
  await page.waitForFunction(() => window.__bwSent.some((m) => m.type === 'window' && m.op === 'painted'));
  const beforeClose = (await sent()).length;
  await page.keyboard.press('Escape');
  assert.deepEqual((await sent()).slice(beforeClose), [{ type: 'window', op: 'close' }]);

  // An app: its context bar with the bound effect and the rule chips.
  await page.click('[data-selection="app:xterm"] .hv-side-main');
  assert.match(await page.$eval('[data-bound-effect]', (el) => el.textContent), /ASCII · Neon Blocks/);
  assert.deepEqual(await texts(page, '[data-rule-chip]'), ['Title contains “htop”']);
  const chipFrom = (await sent()).length;
  await page.click('[data-rule-chip] [role="switch"]');
  await page.click('[data-bound-effect] .hv-icon-danger');
  assert.deepEqual(await commandsAfter(sent, chipFrom), [
    { type: 'skip_rule_set_enabled', id: '3F2A9C1E-7B44-4D0A-9E61-2C8B5D7F1A03', enabled: false },
    { type: 'app_effect_delete', id: '9B7C6D5E-4F3A-4B2C-9D1E-0F1A2B3C4D5E' }]);

  // The overviews.
  await page.click('[data-selection="rules"] .hv-side-main');
  assert.deepEqual(await page.$$eval('[data-rules-card]', (els) => els.map((e) => e.dataset.rulesCard)), ['firefox', 'gimp', 'obs', 'xterm']);
  assert.match(await page.$eval('[data-rules-card="xterm"]', (el) => el.textContent), /Title contains “htop”.*1 matched/);
  await page.click('[data-selection="appEffects"] .hv-side-main');
  assert.deepEqual(await texts(page, '[data-effect-card] .hv-played-pill'), ['ASCII · Neon Blocks', 'Confetti · Paper']);
  assert.deepEqual(problems, []);
  await page.close();
});

test('skip rule form from a record, the app effect form and the clear confirmation', async () => {
  const { page, problems, sent } = await openHistory('&selection=app:firefox');
  await page.waitForSelector('[data-record-id]');
  await page.hover('[data-record-id]');
  await page.click('[data-row-action="skipSimilar"]');
  await page.waitForSelector('.hv-rule-form');
  await framePassed(page);
  assert.deepEqual(await texts(page, '.hv-token'), ['Weekly Report', 'Notes', 'Editor']);
  assert.equal(await page.$eval('.hv-keyword', (el) => el.value), 'Weekly Report – Notes | Editor');
  assert.equal(await page.evaluate(() => document.activeElement?.classList.contains('hv-keyword')), true, 'the first field has the focus');
  assert.match(await page.$eval('[data-rule-preview]', (el) => el.textContent), /^Matches 2 of 17 recent records \(13 earlier records without titles excluded\)$/);
  // A keyword of spaces cannot be saved; a width limit alone can.
  await page.$eval('.hv-keyword', (el) => {
    el.value = '   ';
    el.dispatchEvent(new Event('input', { bubbles: true }));
  });
  assert.equal(await page.$eval('.hv-rule-form [data-action="confirm"]', (el) => el.disabled), true);
  await page.keyboard.press('Enter');
  assert.ok(await page.$('[data-modal]'), 'Enter does nothing while the form is invalid');
  await page.click('.hv-token:nth-of-type(2)');
  await page.focus('.hv-keyword');
  const from = (await sent()).length;
  await page.keyboard.press('Enter');
  const [add] = await commandsAfter(sent, from);
  assert.equal(add.type, 'skip_rule_add');
  assert.match(add.rule.id, UUID);
  assert.deepEqual({ ...add.rule, id: 'new' }, { id: 'new', exe: 'firefox', title_contains: 'Notes', title_is_empty: false, max_width: null,
    max_height: null, enabled: true });
  assert.equal(await page.$('[data-modal]'), null);

  // The app effect form: a one-style effect sends an empty style.
  await page.click('[data-action="bind"]');
  await page.waitForSelector('.hv-effect-form select');
  await framePassed(page);
  assert.deepEqual(await page.$$eval('.hv-effect-form select', (els) => els.map((e) => e.value)), ['portal', 'vortex']);
  await page.select('.hv-effect-form select', 'ascii');
  assert.deepEqual(await page.$$eval('.hv-effect-form select', (els) => els.map((e) => e.value)), ['ascii', 'neon']);
  await page.select('.hv-effect-form select', 'tv');
  assert.equal(await page.$$eval('.hv-effect-form select', (els) => els.length), 1);
  const effectFrom = (await sent()).length;
  await page.click('.hv-effect-form .hv-modal-lead');
  await page.click('.hv-effect-form [data-action="confirm"]');
  const [preview, upsert] = await commandsAfter(sent, effectFrom);
  assert.deepEqual(preview, { type: 'preview', effect: 'tv', sound: 'click' });
  assert.match(upsert.rule.id, UUID);
  assert.deepEqual({ ...upsert, rule: { ...upsert.rule, id: 'new' } }, { type: 'app_effect_upsert',
    rule: { id: 'new', exe_name: 'firefox', effect: 'tv', style: '', sound: null, enabled: true } });

  // Clearing asks first, and Escape leaves the dialog without closing the window.
  await page.click('[data-action="clear"]');
  await page.waitForSelector('.hv-clear-confirm');
  await framePassed(page);
  const clearFrom = (await sent()).length;
  await page.keyboard.press('Escape');
  assert.equal(await page.$('[data-modal]'), null);
  await page.click('[data-action="clear"]');
  await page.click('.hv-clear-confirm [data-action="confirm"]');
  assert.deepEqual(await commandsAfter(sent, clearFrom), [{ type: 'clear_history' }]);
  assert.deepEqual(problems, []);
  await page.close();
});

test('a new rule without an app offers the list\'s and the running apps', async () => {
  const { page, problems, sent } = await openHistory('', { state: {} });
  const replies = { running_apps: [{ type: 'running_apps', apps: [{ exe: 'Kate', name: 'Kate' }, { exe: 'code', name: 'Code' }] }] };
  await page.evaluate((r) => Object.assign(window.__bwReplies, r), replies);
  await page.click('[data-action="new-rule"]');
  await page.waitForSelector('.hv-rule-form select');
  const options = await page.$$eval('.hv-rule-form option', (els) => els.map((e) => [e.value, e.textContent]));
  assert.deepEqual(options.map(([v]) => v), ['code', 'firefox', 'gimp', 'kate', 'nautilus', 'obs', 'thunderbird', 'xterm']);
  assert.equal(await page.$eval('.hv-rule-form select', (el) => el.value), 'code');
  assert.equal(await page.$eval('[data-rule-preview]', (el) => el.textContent.trim()),
    'Tick at least one valid condition. To exclude the entire app, use its switch in the sidebar.');
  assert.ok((await sent()).some((m) => m.type === 'running_apps'));
  assert.deepEqual(problems, []);
  await page.close();
});

test('paging: 80 rows, then 120 more', async () => {
  const { page, problems, deliver } = await openHistory();
  const records = Array.from({ length: 201 }, (_, i) => ({ ...scenario.messages.history_update.records.at(-1), id: `P${i}`,
    closed_at: scenario.now - 1000 * (201 - i) }));
  await deliver({ type: 'history_update', revision: 3, records, rule_matches: {} });
  await page.waitForSelector('[data-action="more"]');
  assert.equal((await texts(page, '.hv-row')).length, 80);
  assert.equal(await page.$eval('[data-action="more"]', (el) => el.textContent.trim()), 'Show more (121 remaining)');
  await page.click('[data-action="more"]');
  assert.equal((await texts(page, '.hv-row')).length, 200);
  assert.equal(await page.$eval('[data-action="more"]', (el) => el.textContent.trim()), 'Show more (1 remaining)');
  // A new filter starts again at 80.
  await page.click('.hv-show [role="radio"]:nth-of-type(2)');
  assert.equal((await texts(page, '.hv-row')).length, 80);
  assert.deepEqual(problems, []);
  await page.close();
});

test('diagnostics sheet while listening', async () => {
  const { page, problems, sent } = await openHistory('&diagnostics=1', { diagnostics: scenario.messages.diagnostic_update,
    state: { runtime: { active_meeting_app: 'Zoom' } } });
  await page.waitForSelector('[data-listening]');
  assert.equal(await page.$eval('[data-listening]', (el) => el.textContent.trim()), 'Listening · 11s');
  assert.deepEqual(await texts(page, '.hv-diag-verdict'), ['Played: Pixel Portal · Pixel Vortex', 'Skipped: Meeting quiet (Zoom)',
    'Skipped: window smaller than 120 × 80 px', 'Skipped: window was minimized']);
  assert.deepEqual(await page.$$eval('.hv-diag-verdict', (els) => els.map((e) => e.classList.contains('hv-diag-green'))), [true, false, false, false]);
  const from = (await sent()).length;
  await page.click('[data-action="copy"]');
  assert.equal(await page.$eval('[data-action="copy"]', (el) => el.textContent.trim()), 'Copied');
  await page.click('[data-action="stop"]');
  await page.click('[data-action="done"]');
  assert.deepEqual(await commandsAfter(sent, from), [{ type: 'diagnostic_copy' }, { type: 'stop_diagnostic' }, { type: 'stop_diagnostic' }]);
  assert.equal(await page.$('[data-modal]'), null);
  assert.deepEqual(problems, []);
  await page.close();
});
