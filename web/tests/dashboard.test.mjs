// Pictures of the General tab, the sync cards, the settings dashboard and the gallery in headless
// Chromium, for a person to look at. They are taken only when BW_WEB_PICTURES is set. What these
// pages say and send is read in the DOM (dashboard-dom.test.mjs); where a language list opens, the
// accent of the chosen pack and the splitter's drag in WebKitGTK (tests/pages_look_test.cpp), and
// the transparent window showing the desktop through it in tests/page_host_shots_test.cpp.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { harnessFile, fixtureFile } from './support/server.mjs';
import { openPage } from './support/browser.mjs';
import { usePicturePages, PICTURES_SKIPPED, SHOTS } from './support/pages.mjs';
import { panelState } from './support/panel-state.mjs';
import { busyGeneral, GENERAL_LOOKS } from './support/general-state.mjs';

const BLEED = { left: 44, top: 34, right: 44, bottom: 52 };
const env = usePicturePages({
  'i18n/ar.json': fixtureFile('i18n/ar-general.json'),
  'src/windows/test-sync/index.js': harnessFile('sync-cards.js'),
});

const settle = (page, ms = 400) => page.evaluate((wait) => new Promise((r) => setTimeout(r, wait)), ms);
const open = (query, state, viewport) => openPage(env.browser, env.origin, { query, state, viewport });
const shotPath = (name) => join(SHOTS, `${name}.png`);

test('General tab: every group open in light, dark and Arabic, and the Arabic language menu', async (t) => {
  if (!env) return t.skip(PICTURES_SKIPPED);
  const { page, problems, deliver } = await open('?win=panel&tab=general', busyGeneral(), { width: 396, height: 1700 });
  for (const [name, over] of GENERAL_LOOKS) {
    await deliver(busyGeneral(over));
    await deliver({ type: 'window_metrics', maxHeight: 1600, bleed: BLEED, anchor: 'bottom' });
    await settle(page);
    const r = await page.$eval('[data-panel-root]', (el) => el.getBoundingClientRect().toJSON());
    await page.screenshot({ path: shotPath(`general-${name}`), omitBackground: true,
      clip: { x: 0, y: Math.max(0, r.y - 30), width: 396, height: r.height + 80 } });
    assert.deepEqual(problems, [], name);
  }

  await page.click('[data-item="general.language"]');
  await settle(page, 100);
  await page.screenshot({ path: shotPath('general-arabic-language-menu'), clip: { x: 0, y: 0, width: 396, height: 700 } });
  await page.close();
});

// The cards alone at the panel's content width, in every state whose look differs.
test('sync cards: conflict, quota, a build without a service and a computer without an account', async (t) => {
  if (!env) return t.skip(PICTURES_SKIPPED);
  const remote = { revision: 14, updated_at: 1741130000, updated_platform: 'macos', updated_device_name: 'Studio', preset_count: 3,
    tuned_variant_count: 7 };
  const on = { settings: { cloud_sync_enabled: true, random_presets: [{}, {}] } };
  const off = { settings: { cloud_sync_enabled: false } };
  const cases = [
    ['conflict', on, { enabled: true, phase: 'conflict', remote_snapshot: remote, revision: 13, last_synced_at: 1741100000,
      writes_used_today: 4 }],
    ['quota', on, { enabled: true, phase: 'quota_exceeded', revision: 13, writes_used_today: 50, last_remote_platform: 'windows',
      local_backup_notice: { key: 'Settings exported', arg: null, tone: 'success' } }],
    ['unavailable', off, { enabled: false, phase: 'disabled', available: false, signed_in: true }],
    ['signed-out', off, { enabled: false, phase: 'disabled', available: true, signed_in: false }],
  ];
  for (const [name, over, sync] of cases) {
    const { page, problems } = await open('?win=test-sync', panelState({ sync, ...over }), { width: 310, height: 760 });
    await settle(page, 150);
    await page.screenshot({ path: shotPath(`sync-${name}`), clip: { x: 0, y: 0, width: 310, height: await page.$eval('[data-panel-root]',
      (el) => Math.ceil(el.getBoundingClientRect().height)) } });
    assert.deepEqual(problems, [], name);
    await page.close();
  }
});

test('settings window: the language list open in English and Arabic', async (t) => {
  if (!env) return t.skip(PICTURES_SKIPPED);
  for (const lang of ['en', 'ar']) {
    const { page, problems } = await open('?win=settings&route=general',
      panelState({ resolved_language: lang, settings: { language: lang } }), { width: 1000, height: 700 });
    await page.waitForSelector('[data-item="general.language"]');
    await page.click('[data-item="general.language"]');
    await page.waitForFunction(() => document.querySelector('.bw-gen-menu')?.style.visibility === '');
    await page.screenshot({ path: shotPath(`settings-language-menu-${lang}`) });
    assert.deepEqual(problems, [], lang);
    await page.close();
  }
});

test('dashboard: expanded with the shuffle quick menu, and the rail', async (t) => {
  if (!env) return t.skip(PICTURES_SKIPPED);
  const state = panelState({
    random: { all_selected: true, presets: [{ id: 'p1', name: 'Calm', usable: true, weight_count: 0 }] },
    settings: { random_enabled: true, random_presets: [{ id: 'p1', name: 'Calm', variants: ['tv', 'mower', 'portal.vortex'] }] },
  });
  const { page, problems } = await open('?win=settings&route=sync', state, { width: 1000, height: 700 });
  await page.click('[data-route-row="general"] .bw-side-row-main');
  await page.click('[data-route-row="overview"] .bw-side-row-main');
  await page.click('.bw-shuffle-chevron');
  await settle(page, 300);
  await page.screenshot({ path: shotPath('dashboard-expanded-quick-menu') });
  assert.deepEqual(problems, []);
  await page.close();

  const rail = await open('?win=settings', panelState({ settings: { dashboard_sidebar_width: 89, appearance: 'dark', effect: 'bloom' },
    update: { status: 'available', track: 'stable', release: { version: '1.8.0' } } }), { width: 1000, height: 700 });
  await settle(rail.page, 300);
  await rail.page.screenshot({ path: shotPath('dashboard-rail') });
  assert.deepEqual(rail.problems, []);
  await rail.page.close();
});

test('gallery: component page, update samples and the transparent probe as drawn', async (t) => {
  if (!env) return t.skip(PICTURES_SKIPPED);
  const live = { status: 'available', track: 'stable', current: { label: 'v1.7.1 (110)' }, release: { version: '1.8.0', summary: 'Faster' } };
  const components = await open('?win=gallery', panelState(), { width: 960, height: 1400 });
  await components.page.screenshot({ path: shotPath('gallery-components') });
  assert.deepEqual(components.problems, []);
  await components.page.close();

  const updates = await open('?win=gallery&updates=1', panelState({ update: live }), { width: 960, height: 900 });
  await updates.page.screenshot({ path: shotPath('gallery-updates') });
  await updates.page.close();

  const probe = await open('?win=gallery&updates=1&transparent=1', panelState(), { width: 480, height: 320 });
  await probe.page.screenshot({ path: shotPath('gallery-transparent'), omitBackground: true });
  await probe.page.close();
});
