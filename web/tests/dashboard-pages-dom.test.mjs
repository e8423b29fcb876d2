// What the settings dashboard's route pages say and send, read in a DOM of their own: the overview
// with the host's history, a pack page, the rules, sync and about pages, and the embedded history
// and diagnostics. Their pictures are taken in Chromium (dashboard-pages.test.mjs); the pack grids'
// columns at a canvas width are read in WebKitGTK (tests/pages_look_test.cpp).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useDomPages, framePassed } from './support/dom.mjs';
import { historyScenario, historyState, scenarioOptions } from './support/history.mjs';
import { BUSY_PAGES, NO_UPDATE_SERVER, MARKUP, OFFERED_WITH_MARKUP } from './support/update-state.mjs';

const env = useDomPages();
const scenario = historyScenario();
const texts = (page, selector) => page.$$eval(selector, (els) => els.map((el) => el.textContent.trim().replace(/\s+/g, ' ')));
const commandsAfter = async (sent, from) => (await sent()).slice(from).filter((m) => m.type !== 'window');
const openSettings = (query, options = {}, viewport = { width: 1000, height: 720 }) => env.open(
  { query: `?win=settings&${query}`, viewport, ...scenarioOptions(scenario, options) });
// The overview's feed is the host's history, which comes after the page asked for it.
const feedShown = (page) => page.waitForSelector('.bw-feed-row');

test('overview: hero, the week\'s figures and today\'s closes', async () => {
  const { page, problems, sent } = await openSettings('route=overview');
  await feedShown(page);
  assert.match(await page.$eval('[data-hero]', (el) => el.textContent), /Current Exit · Launch Effects Pack.*Pixel Portal · Pixel Vortex/);
  const week = await page.$eval('[data-figure="week"]', (el) => el.textContent);
  const top = await page.$eval('[data-figure="top"]', (el) => el.textContent);
  assert.match(week, /^Last 7 Days\d+ closesClose History$/);
  assert.match(top, /^Top App\w+\d+ closes$/);
  assert.equal(await page.$eval('.bw-feed-heading', (el) => el.textContent), 'Closes Today');
  assert.match(await page.$eval('.bw-feed-counts', (el) => el.textContent), /^\d+ played · \d+ skipped$/);
  assert.equal((await texts(page, '.bw-feed-row')).length, 10);
  assert.match(await page.$eval('.bw-feed-more', (el) => el.textContent.trim()), /^View all 1[1-9] records$/);
  // A row's action: "Skip Similar…" opens the rule form with the record's app.
  await page.hover('.bw-feed-row');
  await page.click('.bw-feed-row [data-row-action="skipSimilar"], .bw-feed-row [data-row-action="edit"]');
  await page.waitForSelector('.hv-rule-form');
  await framePassed(page);
  await page.keyboard.press('Escape');
  assert.equal(await page.$('.hv-rule-form'), null);
  // The hero goes to the pack of the chosen effect.
  await page.click('[data-hero]');
  assert.equal(await page.$eval('.bw-work-title', (el) => el.textContent), 'Launch Effects Pack');
  assert.deepEqual(problems, []);
  assert.ok(!(await sent()).some((m) => m.type === 'window' && m.op === 'close'));
  await page.close();
});

test('overview without closes today, and with recording off', async () => {
  const old = scenario.messages.history_update.records.filter((r) => r.closed_at < scenario.now - 2 * 86400000);
  const replies = { history_request: [{ ...scenario.messages.history_update, records: old }] };
  const { page, problems, deliver } = await env.open({ query: '?win=settings&route=overview',
    viewport: { width: 1000, height: 720 }, ...scenarioOptions(scenario), replies });
  await feedShown(page);
  assert.equal(await page.$eval('.bw-feed-heading', (el) => el.textContent), 'Recent Close History');
  assert.equal(await page.$('.bw-feed-counts'), null);
  assert.equal((await texts(page, '.bw-feed-row')).length, 10);
  assert.match(await page.$eval('.bw-feed-more', (el) => el.textContent.trim()), /^View all 12 records$/);
  await deliver({ type: 'history_update', revision: 9, records: [], rule_matches: {} });
  await deliver({ ...scenarioOptions(scenario).state, settings: { ...scenarioOptions(scenario).state.settings, history_enabled: false } });
  await page.waitForFunction(() => !document.querySelector('.bw-feed-row'));
  assert.match(await page.$eval('[data-feed]', (el) => el.textContent), /History is off.*Record History/);
  assert.equal(await page.$eval('[data-figure="week"] .bw-figure-value', (el) => el.textContent), 'Recording off');
  assert.deepEqual(problems, []);
  await page.close();
});

test('pack pages: the styles of a pack and the pick card in random mode', async () => {
  const { page, problems, deliver } = await openSettings('route=pack:launch', {}, { width: 954, height: 900 });
  await page.waitForSelector('.bw-style-card');
  assert.deepEqual(await page.$$eval('.bw-style-card', (els) => els.map((e) => e.dataset.style)), ['vortex', 'astral', 'celestial']);
  await page.click('[data-route-row="pack:cyber"] .bw-side-row-main');
  await page.waitForSelector('[data-route-page="pack:cyber"][data-active="true"] [data-pick-card]');
  await page.click('[data-route-row="pack:mirage"] .bw-side-row-main');
  await deliver(historyState(scenario, { settings: { random_enabled: true } }));
  await page.waitForSelector('[data-active="true"] [data-pick-card]');
  assert.match(await page.$eval('[data-active="true"] [data-pick-card]', (el) => el.textContent),
    /Pick any effect above.*Currently using Random Shuffle/);
  assert.deepEqual(problems, []);
  await page.close();
});

test('rules, sync and about pages', async () => {
  const { page, problems, sent } = await openSettings('route=rules', { state: BUSY_PAGES });
  await page.waitForSelector('[data-active="true"] [data-subtab]');
  assert.deepEqual(await texts(page, '[data-active="true"] [data-subtab]'), ['Quiet & Exclusions●', 'Skip Rules4', 'App Effects2']);
  await page.click('[data-subtab="skipRules"]');
  await page.waitForSelector('[data-rules-card]');
  assert.deepEqual(await page.$$eval('[data-rules-card]', (els) => els.map((e) => e.dataset.rulesCard)), ['firefox', 'gimp', 'obs', 'xterm']);

  await page.click('[data-route-row="sync"] .bw-side-row-main');
  assert.deepEqual(await texts(page, '[data-active="true"] [data-subtab]'), ['Cloud Sync!']);

  await page.click('[data-route-row="about"] .bw-side-row-main');
  const from = (await sent()).length;
  await page.click('[data-item="about.changelog"]');
  await page.waitForSelector('[data-release]');
  assert.deepEqual(await commandsAfter(sent, from), [{ type: 'changelog_load', force: false }, { type: 'dismiss_just_updated' }]);
  assert.deepEqual(await page.$$eval('[data-release]', (els) => els.map((e) => e.dataset.release)), ['1.8.0', '1.7.1']);
  assert.equal(await page.$eval('[data-action="earlier"]', (el) => el.textContent), 'Show 2 earlier releases');
  assert.match(await page.$eval('[data-release="1.8.0"]', (el) => el.textContent), /v1\.8\.0Update available/);
  assert.match(await page.$eval('[data-release="1.7.1"]', (el) => el.textContent), /v1\.7\.1InstalledEarly Access/);
  assert.match(await page.$eval('.bw-changelog-bar', (el) => el.textContent), /^Linux · Stable4 releases/);
  await page.click('[data-action="earlier"]');
  assert.equal(await page.$$eval('[data-release]', (els) => els.length), 4);

  // The diagnostics sheet over the dashboard, and its report sent to the inline feedback form.
  const asked = () => window.__bwSent.filter((m) => m.type === 'diagnostic_request').length;
  const askedBefore = await page.evaluate(asked);
  await page.click('[data-item="about.diagnostics"]');
  await page.waitForSelector('.hv-diag-sheet');
  // The sheet asks the host for the capture as it opens; the capture below comes after that answer.
  await page.waitForFunction((f, n) => window.eval(`(${f})`)() > n, {}, String(asked), askedBefore);
  await framePassed(page);
  await page.evaluate((m) => window.__bwHostMessage(m), scenario.messages.diagnostic_update);
  await page.waitForSelector('.hv-diag-sheet [data-action="feedback"]');
  const feedbackFrom = (await sent()).length;
  await page.click('[data-action="feedback"]');
  await page.evaluate(() => window.__bwHostMessage({ type: 'feedback_prefill', summary: 'Window Diagnostics (report)' }));
  await page.waitForSelector('.bw-fb-embedded textarea');
  await framePassed(page);
  assert.deepEqual((await commandsAfter(sent, feedbackFrom)).filter((m) => m.type.startsWith('diagnostic')),
    [{ type: 'diagnostic_to_feedback', embedded: true }]);
  assert.equal(await page.$('.hv-diag-sheet'), null);
  assert.equal(await page.$eval('.bw-fb-embedded textarea', (el) => el.value), 'Window Diagnostics (report)');

  // Welcome Guide replays the first-run guide.
  const guideFrom = (await sent()).length;
  await page.click('[data-item="about.guide"]');
  assert.deepEqual(await commandsAfter(sent, guideFrom),
    [{ type: 'open_window', win: 'onboarding', params: { replay: '1' } }]);
  assert.deepEqual(problems, []);
  await page.close();
});

test('history and random routes', async () => {
  const { page, problems, sent } = await openSettings('route=history');
  await page.waitForSelector('.hv-app-chip:nth-child(2)');
  assert.ok(await page.$('[data-history-view="timeline"] [data-chart]'));
  await page.click('.hv-app-chip:nth-child(2)');
  assert.match(await page.$eval('.hv-header-title h2', (el) => el.textContent), /\w/);
  await page.click('[data-action="manage-rules"]');
  assert.equal(await page.$eval('.bw-work-title', (el) => el.textContent), 'Rules & Quiet');
  assert.equal(await page.$eval('[data-active="true"] [data-subtab][aria-selected="true"]', (el) => el.dataset.subtab), 'skipRules');

  const from = (await sent()).length;
  await page.click('[data-route-row="random"] .bw-side-row-main');
  await page.waitForFunction(() => window.__bwSent.some((m) => m.type === 'random_session_begin'));
  await page.click('[data-route-row="overview"] .bw-side-row-main');
  await framePassed(page);
  assert.deepEqual((await commandsAfter(sent, from)).filter((m) => m.type.startsWith('random_session')),
    [{ type: 'random_session_begin' }, { type: 'random_session_end', force: false }]);
  assert.deepEqual(problems, []);
  await page.close();
});

test('about: a build without an update server, and release notes shown as the text they are', async () => {
  const { page, problems, deliver } = await openSettings('route=about&expand=changelog', { state: { update: NO_UPDATE_SERVER } });
  await page.waitForSelector('[data-notes-unavailable]');
  assert.match(await page.$eval('[data-page="about"]', (el) => el.textContent), /Software UpdatesInstalled version only/);
  assert.equal(await page.$eval('[data-notes-unavailable]', (el) => el.textContent.trim()),
    'Release notes aren’t available in this build.');
  assert.equal(await page.$('.bw-spinner'), null);

  // The manifest's and the feed's texts are unsigned: markup in them stays text.
  await deliver(historyState(scenario, { update: OFFERED_WITH_MARKUP }));
  await page.waitForSelector('[data-release="1.8.0"]');
  assert.match(await page.$eval('.bw-update-rows', (el) => el.textContent), /Version 1\.8\.0 available.*What’s new in v1\.8\.0/);
  assert.equal(await page.$$eval('[data-page="about"] img, [data-page="about"] b', (els) => els.length), 0);
  assert.ok((await page.$eval('[data-release="1.8.0"]', (el) => el.textContent)).includes(MARKUP));
  assert.equal(await page.evaluate(() => window.__injected), undefined);
  assert.deepEqual(problems, []);
  await page.close();
});

// Nothing has closed yet and no other program runs: the rules pages' buttons still open their
// dialogs, which then ask for a typed program name.
test('a new rule or app effect on an empty history takes a typed program name', async () => {
  const update = { ...scenario.messages.history_update, records: [], rule_matches: {} };
  const empty = { ...scenario, settings: { app_rules: [], app_skip_rules: [], excluded_apps: [] },
    messages: { ...scenario.messages, history_update: update } };
  const options = scenarioOptions(empty);
  const { page, problems, sent } = await env.open({ query: '?win=settings&route=rules',
    viewport: { width: 1000, height: 720 }, ...options,
    replies: { ...options.replies, running_apps: [{ type: 'running_apps', apps: [] }] } });
  const cases = [
    { tab: 'skipRules', action: 'new-rule', form: '.hv-rule-form', keyword: 'Standup',
      expected: { type: 'skip_rule_add', rule: { id: 'new', exe: 'zoom', title_contains: 'Standup', title_is_empty: false,
        max_width: null, max_height: null, enabled: true } } },
    { tab: 'appEffects', action: 'bind', form: '.hv-effect-form',
      expected: { type: 'app_effect_upsert', rule: { id: 'new', exe_name: 'zoom', effect: 'portal', style: 'vortex', sound: null, enabled: true } } },
  ];
  for (const c of cases) {
    await page.click(`[data-subtab="${c.tab}"]`);
    const button = `[data-overview] .hv-overview-head [data-action="${c.action}"]`;
    await page.waitForSelector(button);
    await page.click(button);
    await page.waitForSelector(`${c.form} .hv-program-name`);
    const confirm = `${c.form} [data-action="confirm"]`;
    assert.equal(await page.$eval(confirm, (el) => el.disabled), true, `${c.tab}: no program name yet`);
    await page.type(`${c.form} .hv-program-name`, '  Zoom ');
    if (c.keyword) await page.type(`${c.form} .hv-keyword`, c.keyword);
    assert.equal(await page.$eval(confirm, (el) => el.disabled), false, `${c.tab}: a name is typed`);
    const from = (await sent()).length;
    await page.click(confirm);
    const [command] = (await commandsAfter(sent, from)).filter((m) => m.type !== 'preview');
    assert.deepEqual({ ...command, rule: { ...command.rule, id: 'new' } }, c.expected);
    assert.equal(await page.$('[data-modal]'), null);
  }
  assert.deepEqual(problems, []);
  await page.close();
});
