// What the General tab, the sync cards, the settings dashboard and the gallery say and send, read
// in a DOM of their own: their texts, states and the messages their controls send. Their pictures
// are taken in Chromium (dashboard.test.mjs); where a language list opens, the chosen pack's accent
// and the splitter's drag are read in WebKitGTK (tests/pages_look_test.cpp).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fixtureFile } from './support/server.mjs';
import { useDomPages, framePassed } from './support/dom.mjs';
import { panelState } from './support/panel-state.mjs';
import { busyGeneral, GENERAL_LOOKS } from './support/general-state.mjs';

const BLEED = { left: 44, top: 34, right: 44, bottom: 52 };
const env = useDomPages({ 'i18n/ar.json': fixtureFile('i18n/ar-general.json') });

const open = (query, state, viewport, options = {}) => env.open({ query, state, viewport, ...options });
const commandsAfter = async (sent, from) => (await sent()).slice(from).filter((m) => m.type !== 'window');
// A delivered state has been rendered once the page shows its language and look and a frame has
// passed since.
const shownIn = async (page, lang, theme) => {
  await page.waitForFunction((l, t) => document.documentElement.lang === l && document.documentElement.dataset.theme === t,
    {}, lang, theme);
  await framePassed(page);
};

test('General tab: every group open in light, dark and Arabic; rows and their messages', async () => {
  const { page, problems, deliver, sent } = await open('?win=panel&tab=general', busyGeneral(), { width: 396, height: 1700 });
  for (const [name, over] of GENERAL_LOOKS) {
    await deliver(busyGeneral(over));
    await deliver({ type: 'window_metrics', maxHeight: 1600, bleed: BLEED, anchor: 'bottom' });
    await shownIn(page, name === 'arabic' ? 'ar' : 'en', name === 'dark' ? 'dark' : 'light');
    const facts = await page.evaluate(() => ({
      open: [...document.querySelectorAll('[data-section]')].map((s) => [s.dataset.section,
        s.querySelector('[aria-expanded]').getAttribute('aria-expanded')]),
      badges: [...document.querySelectorAll('.bw-gen-badge')].map((b) => b.textContent),
      login: document.querySelector('[data-item="general.login"] .bw-row-detail')?.textContent,
      dir: document.documentElement.dir,
      general: document.querySelector('[data-section="general"] .bw-gen-group-title').textContent,
    }));
    assert.deepEqual(problems, [], name);
    assert.deepEqual(facts.open, [['general', 'true'], ['rules', 'true'], ['sync', 'true'], ['about', 'true']]);
    assert.deepEqual(facts.badges, ['No capture', 'Meeting quiet', 'Needs attention', 'Update']);
    assert.equal(facts.login, 'Turned off in your desktop’s startup applications');
    if (name === 'arabic') assert.deepEqual([facts.dir, facts.general], ['rtl', 'عام']);
  }

  // Escape puts the language menu away.
  await page.click('[data-item="general.language"]');
  await page.waitForSelector('.bw-gen-menu');
  await framePassed(page);
  await page.keyboard.press('Escape');
  assert.equal(await page.$('.bw-gen-menu'), null);

  await deliver(busyGeneral());
  await shownIn(page, 'en', 'light');
  const from = (await sent()).length;
  await page.click('[data-section="sync"] .bw-gen-group-header');
  await page.click('[data-item="appearance.dark"]');
  await page.click('[data-item="general.login"]');
  await page.click('[data-item="excluded.add"]');
  await deliver({ type: 'running_apps', apps: [{ exe: 'code.exe', name: 'Code' }, { exe: 'steam.exe', name: 'Steam' },
    { exe: 'zoom.exe', name: 'Zoom', frontmost: true }] });
  await page.waitForSelector('.bw-gen-menu .bw-menu-item');
  const entries = await page.$$eval('.bw-gen-menu .bw-menu-item, .bw-gen-menu .bw-menu-header',
    (els) => els.map((e) => e.textContent.trim()));
  assert.deepEqual(entries, ['Exclude Frontmost App: Zoom', 'Running Apps', 'Code', 'Zoom']);
  await page.click('.bw-gen-menu .bw-menu-item');
  assert.deepEqual(await commandsAfter(sent, from), [
    { type: 'toggle_general_section', section: 'sync' }, { type: 'set_appearance', mode: 'dark' },
    { type: 'open_startup_settings' }, { type: 'running_apps' }, { type: 'set_app_excluded', exe: 'zoom.exe', excluded: true }]);
  assert.equal(await page.$('.bw-gen-menu'), null);
  await page.close();
});

test('meeting apps: a program that is not running is typed; Enter adds it, Escape only puts the field away', async () => {
  const { page, problems, sent } = await open('?win=panel&tab=general', busyGeneral(), { width: 396, height: 1700 },
    { replies: { running_apps: [{ type: 'running_apps', apps: [] }] } });
  const from = (await sent()).length;
  const openField = async () => {
    await page.click('[data-item="meeting.add"]');
    await page.waitForSelector('.bw-gen-menu .bw-menu-item:not([disabled])');
    await page.click('.bw-gen-menu .bw-menu-item:not([disabled])');
    // The field takes the focus once it has drawn; keys typed before then are lost.
    await page.waitForFunction(() => document.activeElement?.matches('[data-program-name] input'));
  };
  await openField();
  assert.equal(await page.evaluate(() => document.activeElement.className), 'bw-gen-typed-field');
  assert.equal(await page.$eval('[data-action="add-typed"]', (b) => b.disabled), true);
  await page.type('[data-program-name] input', '  Zoom.EXE ');
  await page.keyboard.press('Enter');
  assert.equal(await page.$('[data-program-name]'), null);

  // A name longer than a file name can be says so and cannot be added; Escape keeps the panel.
  await openField();
  await page.$eval('[data-program-name] input', (el, text) => {
    el.value = text;
    el.dispatchEvent(new Event('input', { bubbles: true }));
  }, 'é'.repeat(128));
  await page.waitForSelector('[data-program-name] [role="alert"]');
  assert.equal(await page.$eval('[data-program-name] [role="alert"]', (el) => el.textContent), 'Too long for a program name');
  assert.equal(await page.$eval('[data-action="add-typed"]', (b) => b.disabled), true);
  await page.keyboard.press('Enter');
  await page.keyboard.press('Escape');
  assert.equal(await page.$('[data-program-name]'), null);
  const told = (await sent()).slice(from).filter((m) => m.type !== 'running_apps' && !(m.type === 'window' && m.op !== 'close'));
  assert.deepEqual(told,
    [{ type: 'set_meeting_quiet_app', exe: 'zoom.exe', added: true }], 'nothing else sent: no close, no second add');
  assert.deepEqual(problems, []);
  await page.close();
});

// The two cards as the dashboard's sync page holds them (the Chromium test draws them alone, at
// the panel's width, through a harness page this DOM cannot load).
const SYNC_PAGE = '[data-page="sync"]';

test('sync cards: conflict and quota states', async () => {
  const remote = { revision: 14, updated_at: 1741130000, updated_platform: 'macos', updated_device_name: 'Studio', preset_count: 3,
    tuned_variant_count: 7 };
  const cases = [
    ['conflict', { phase: 'conflict', remote_snapshot: remote, revision: 13, last_synced_at: 1741100000, writes_used_today: 4 }],
    ['quota', { phase: 'quota_exceeded', revision: 13, writes_used_today: 50, last_remote_platform: 'windows',
      local_backup_notice: { key: 'Settings exported', arg: null, tone: 'success' } }],
  ];
  for (const [name, sync] of cases) {
    const state = panelState({ sync: { enabled: true, ...sync }, settings: { cloud_sync_enabled: true, random_presets: [{}, {}] } });
    const { page, problems, sent } = await open('?win=settings&route=sync', state, { width: 1000, height: 760 });
    const text = await page.$eval(SYNC_PAGE, (el) => el.textContent);
    const buttons = await page.$$eval(`${SYNC_PAGE} .bw-sync-buttons button`, (bs) => bs.map((b) => [b.textContent.trim(), b.disabled]));
    assert.deepEqual(problems, [], name);
    if (name === 'conflict') {
      assert.match(text, /Sync conflict.*Changes were made on another device/);
      assert.match(text, /Cloud v14.*Presets: 3.*Tuned variants: 7.*From Studio.*This PC.*Presets: 2/);
      assert.deepEqual(buttons.slice(0, 3), [['Use Cloud Settings', false], ['Upload This PC’s Settings', false], ['Sync Now', true]]);
      const from = (await sent()).length;
      await page.click('[data-item="sync.use-cloud"]');
      await page.click('[data-item="sync.delete"]');
      assert.equal(await page.$('[data-item="sync.delete"]'), null);
      await page.click('[data-item="sync.confirm-delete"]');
      assert.deepEqual(await commandsAfter(sent, from), [{ type: 'sync_resolve', use_cloud: true }, { type: 'sync_delete_cloud' }]);
    } else {
      assert.match(text, /Daily write limit reached \(50 \/ 50\)\. Local changes are saved; syncing resumes after UTC midnight\./);
      assert.match(text, /From Windows/);
      assert.equal(await page.$eval(`${SYNC_PAGE} .bw-sync-strip .bw-sync-amber`, (el) => el.textContent), 'Writes today: 50 / 50');
      assert.deepEqual(buttons.find((b) => b[0] === 'Sync Now'), ['Sync Now', false]);
      assert.equal(await page.$eval(`${SYNC_PAGE} .bw-backup-card .bw-sync-green`, (el) => el.textContent.trim()), 'Settings exported');
    }
    await page.close();
  }
});

test('sync cards: a build without a service, and a computer without an account', async () => {
  const cases = [
    ['unavailable', { available: false, signed_in: true }],
    ['signed-out', { available: true, signed_in: false }],
  ];
  for (const [name, sync] of cases) {
    const state = panelState({ sync: { enabled: false, phase: 'disabled', ...sync }, settings: { cloud_sync_enabled: false } });
    const { page, problems, sent } = await open('?win=settings&route=sync', state, { width: 1000, height: 760 });
    const text = await page.$eval(`${SYNC_PAGE} .bw-sync-card`, (el) => el.textContent);
    const toggle = `${SYNC_PAGE} [data-sync-phase] [role="switch"]`;
    assert.deepEqual(problems, [], name);
    if (name === 'unavailable') {
      assert.match(text, /This build of Brindlewick has no sync service, so your settings stay on this computer\./);
      assert.equal(await page.$(toggle), null, 'no switch that cannot work');
      assert.equal(await page.$('[data-item="sync.now"]'), null);
    } else {
      assert.match(text, /No account is signed in on this computer\. Sign in to turn on Cloud Sync\./);
      assert.equal(await page.$eval(toggle, (b) => b.disabled), true);
      const from = (await sent()).length;
      await page.$eval(toggle, (b) => b.click());
      assert.deepEqual(await commandsAfter(sent, from), []);
    }
    // The local backup stays offered.
    assert.notEqual(await page.$('[data-item="backup.export"]'), null);
    await page.close();
  }
  const { page } = await open('?win=panel&tab=general', panelState({ sync: { available: false } }), { width: 396, height: 1200 });
  assert.match(await page.$eval('[data-item="general.sync"]', (el) => el.textContent), /Not available/);
  await page.close();
});

// The page's clipboard, standing in for the engine's: what was written is what reads back.
function standInClipboard() {
  let held = '';
  Object.defineProperty(navigator, 'clipboard', { configurable: true,
    value: { writeText: async (text) => { held = String(text); }, readText: async () => held } });
}

test('General tab: Copy Link copies the site address while the row opens the page in the interface language', async () => {
  const { page, sent, problems } = await open('?win=panel&tab=general',
    busyGeneral({ resolved_language: 'ar', settings: { language: 'ar' } }), { width: 396, height: 1700 }, { setup: standInClipboard });
  // The label alone says "Copied" when the row is too narrow for the button's text.
  const copyLink = '.bw-gen-split-add[data-tip^="Copy http"]';
  await page.waitForSelector('button[aria-label="Copy Link"]');
  assert.equal(await page.$eval(copyLink, (b) => b.dataset.tip), 'Copy https://brindlewick.app');
  await page.click(copyLink);
  await page.waitForFunction((sel) => document.querySelector(sel).getAttribute('aria-label') === 'Copied', {}, copyLink);
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'https://brindlewick.app');
  await page.evaluate((sel) => document.querySelector(sel).closest('.bw-gen-split').querySelector('button').click(), copyLink);
  assert.equal((await sent()).filter((m) => m.type === 'open_url').at(-1).url, 'https://brindlewick.app/ar/');
  assert.deepEqual(problems, []);
  await page.close();
});

test('settings window: the language list opens in English and Arabic, and Escape puts it away', async () => {
  for (const lang of ['en', 'ar']) {
    const { page, problems } = await open('?win=settings&route=general',
      panelState({ resolved_language: lang, settings: { language: lang } }), { width: 1000, height: 700 });
    await page.waitForSelector('[data-item="general.language"]');
    await page.click('[data-item="general.language"]');
    await page.waitForFunction(() => document.querySelector('.bw-gen-menu')?.style.visibility === '');
    assert.equal(await page.evaluate(() => document.documentElement.dir), lang === 'ar' ? 'rtl' : 'ltr');
    await framePassed(page);
    await page.keyboard.press('Escape');
    assert.equal(await page.$('.bw-gen-menu'), null, lang);
    assert.deepEqual(problems, [], lang);
    await page.close();
  }
});

test('dashboard: the pack row of the chosen effect is marked, unless random mode is on', async () => {
  const chosen = (page) => page.$$eval('.bw-side-row-chosen', (rows) => rows.map((r) => r.dataset.routeRow));
  const { page, deliver, problems } = await open('?win=settings&route=general',
    panelState({ settings: { effect: 'portal', random_enabled: false } }), { width: 1000, height: 700 });
  assert.equal(await page.$eval('[data-sidebar]', (el) => el.dataset.sidebar), 'expanded');
  assert.deepEqual(await chosen(page), ['pack:launch']);
  await deliver({ type: 'state', settings: { ...panelState().settings, effect: 'portal', random_enabled: true } });
  await page.waitForFunction(() => !document.querySelector('.bw-side-row-chosen'));
  assert.deepEqual(problems, []);
  await page.close();
});

test('dashboard: routes, the shuffle quick menu, later route parameters, and the rail', async () => {
  const state = panelState({
    random: { all_selected: true, presets: [{ id: 'p1', name: 'Calm', usable: true, weight_count: 0 }] },
    settings: { random_enabled: true, random_presets: [{ id: 'p1', name: 'Calm', variants: ['tv', 'mower', 'portal.vortex'] }] },
  });
  const { page, problems, sent, deliver } = await open('?win=settings&route=sync', state, { width: 1000, height: 700 });
  assert.equal(await page.$eval('.bw-work-title', (el) => el.textContent), 'Cloud Sync');
  assert.equal(await page.$eval('[data-sidebar]', (el) => el.dataset.sidebar), 'expanded');
  await page.click('[data-route-row="general"] .bw-side-row-main');
  // The entrance class lives for the animation only: every class the page gets is noted as it comes.
  await page.evaluate(() => {
    window.__enteredAbove = false;
    new MutationObserver(() => {
      if (document.querySelector('[data-route-page="overview"].bw-route-enter-above')) window.__enteredAbove = true;
    }).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['class'] });
  });
  await page.click('[data-route-row="overview"] .bw-side-row-main');
  assert.deepEqual(await page.$$eval('[data-route-page]', (els) => els.map((e) => [e.dataset.routePage, e.dataset.active])),
    [['sync', 'false'], ['general', 'false'], ['overview', 'true']]);
  await page.waitForFunction(() => window.__enteredAbove);
  await page.click('.bw-shuffle-chevron');
  await page.waitForSelector('[data-quick-menu] .bw-menu-item');
  const from = (await sent()).length;
  await page.click('[data-quick-menu] .bw-menu-item');
  assert.equal(await page.$('[data-quick-menu]'), null);
  assert.deepEqual(await commandsAfter(sent, from), [{ type: 'preset_activate', id: 'p1' }]);

  // Route parameters that arrive later, and the prefilled feedback.
  await deliver({ type: 'window_params', query: 'route=filtering' });
  assert.equal(await page.$eval('.bw-work-title', (el) => el.textContent), 'Rules & Quiet');
  await deliver({ type: 'feedback_prefill', summary: 'Crash on close' });
  assert.equal(await page.$eval('.bw-work-title', (el) => el.textContent), 'Privacy & About');
  assert.deepEqual(problems, []);
  await page.close();

  const rail = await open('?win=settings', panelState({ settings: { dashboard_sidebar_width: 89, appearance: 'dark', effect: 'bloom' },
    update: { status: 'available', track: 'stable', release: { version: '1.8.0' } } }), { width: 1000, height: 700 });
  assert.equal(await rail.page.$eval('[data-sidebar]', (el) => el.dataset.sidebar), 'rail');
  assert.equal(await rail.page.$('.bw-shuffle-chevron'), null);
  // Escape never closes the dashboard. The page reports its first frame drawn two frames after it
  // rendered, which a loaded machine delays past the keys: nothing else may come after them.
  await rail.page.waitForFunction(() => window.__bwSent.some((m) => m.type === 'window' && m.op === 'painted'));
  const before = (await rail.sent()).length;
  await rail.page.keyboard.press('ArrowDown');
  await rail.page.keyboard.press('Escape');
  assert.deepEqual((await rail.sent()).slice(before), []);
  assert.deepEqual(rail.problems, []);
  await rail.page.close();
});

test('gallery: component page, update samples and the transparent probe', async () => {
  const live = { status: 'available', track: 'stable', current: { label: 'v1.7.1 (110)' }, release: { version: '1.8.0', summary: 'Faster' } };
  const components = await open('?win=gallery', panelState(), { width: 960, height: 1400 });
  assert.match(await components.page.$$eval('[data-gallery] h2', (els) => els.at(-1).textContent), /^Icons \(\d+\)$/);
  assert.equal(await components.page.$$eval('.g2-swatch', (els) => els.length), 24);
  await components.page.click('[data-action="theme"]');
  assert.equal(await components.page.evaluate(() => document.documentElement.dataset.theme), 'dark');
  assert.deepEqual(components.problems, []);
  await components.page.close();

  const updates = await open('?win=gallery&updates=1', panelState({ update: live }), { width: 960, height: 900 });
  const samples = await updates.page.$$eval('[data-sample]', (els) => els.map((e) => [e.dataset.sample,
    e.querySelector('.bw-row-detail')?.textContent.trim()]));
  assert.deepEqual(samples, [['available', 'Version 1.8.0 available'], ['idle', 'v1.4.0 (57) · Stable'], ['checking', 'Checking for updates…'],
    ['available', 'Version 1.5.0 available'], ['ahead_of_stable', 'Ahead of Stable (1.3.2)'], ['failed', 'Install folder isn’t writable'],
    ['installing', 'Downloading & installing… (42%)'], ['unavailable', 'Installed version only']]);
  assert.match(await updates.page.$eval('[data-sample="available"]', (el) => el.textContent), /Initial public direct-distribution release\./);
  assert.match(await updates.page.$eval('[data-note="update"]', (el) => el.textContent), /Brindlewick 1\.5\.0 is ready to install\./);
  assert.deepEqual(await updates.sent().then((m) => m.filter((x) => x.type !== 'ready' && x.type !== 'window')), []);
  await updates.page.close();

  const probe = await open('?win=gallery&updates=1&transparent=1', panelState(), { width: 480, height: 320 });
  assert.ok(await probe.page.$('[data-gallery="transparent"]'));
  await probe.page.close();
});
