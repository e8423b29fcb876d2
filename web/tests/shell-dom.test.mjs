// The shell of every page without a browser: the handshake, the store, translation, the direction
// of a right-to-left language and the window commands, read from the probe page (harness/probe.js)
// and the panel. What the engine lays out, draws, fetches or follows from the system is in
// shell.test.mjs.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { build } from 'esbuild';
import { useDomPages } from './support/dom.mjs';
import { copying } from './support/dom-copies.mjs';
import { fullState } from './support/browser.mjs';
import { assetRoot, harnessFile } from './support/server.mjs';
import { OVERLAY, FIXTURE_LANGUAGES } from './support/setup.mjs';

// The probe has no bundle of its own (the browser starts it from the module tree, which the DOM
// cannot load): it is bundled here as the program bundles its pages, and served where theirs are.
const folder = mkdtempSync(join(tmpdir(), 'bw-probe-'));
const probeBundle = join(folder, 'test-probe.js');
before(async () => {
  const root = assetRoot();
  await build({
    stdin: { contents: "import Probe from 'probe';\nimport { start } from './start.js';\nstart(async () => Probe);\n",
      resolveDir: join(root, 'src'), loader: 'js' },
    bundle: true, format: 'esm', outfile: probeBundle, logLevel: 'error',
    plugins: [{ name: 'probe', setup(b) {
      b.onResolve({ filter: /^probe$/ }, () => ({ path: harnessFile('probe.js'), namespace: 'probe' }));
      b.onLoad({ filter: /.*/, namespace: 'probe' }, (a) => ({ contents: readFileSync(a.path, 'utf8'), loader: 'js' }));
      // Its imports are named from where the browser serves it, beside the pages.
      b.onResolve({ filter: /^\.\.?\//, namespace: 'probe' }, (a) => ({ path: join(root, 'src/windows/test-probe', a.path) }));
      b.onResolve({ filter: /^\/[^/]/ }, (a) => ({ path: join(root, a.path) }));
    } }],
  });
});
after(() => rmSync(folder, { recursive: true, force: true }));
const env = useDomPages({ ...OVERLAY, ...FIXTURE_LANGUAGES, 'app/test-probe.js': probeBundle });
const open = async (options) => copying(await env.open(options));

const windowOps = (sent, op) => sent.filter((m) => m.type === 'window' && m.op === op);

test('a page without "win" runs the panel page and still reports itself rendered', async () => {
  const { page, sent } = await open();
  const messages = await sent();
  assert.deepEqual(messages[0], { type: 'ready', win: 'panel' });
  assert.equal(windowOps(messages, 'rendered').length, 1);
  assert.equal(await page.evaluate(() => document.documentElement.dataset.ready), 'true');
  await page.close();
});

test('an incremental state keeps the catalogue of the earlier full state', async () => {
  const { page, deliver } = await open({ query: '?win=test-probe' });
  await deliver({ type: 'state', runtime: { closes_today: 1 }, settings: { appearance: 'light', volume: 12 } });
  const state = await page.evaluate(() => window.__bw.store.getState());
  assert.deepEqual(state.catalog, fullState().catalog);
  assert.deepEqual(state.pack_titles, fullState().pack_titles);
  assert.equal(state.settings.volume, 12);
  assert.equal(state.runtime.closes_today, 1);
  await page.waitForFunction(() => document.querySelector('[data-closes]').textContent === '1 close');
  // Anything that is not an object is ignored.
  await page.evaluate(() => {
    window.__bwHostMessage('state');
    window.__bwHostMessage(null);
    window.__bwHostMessage([{ type: 'state' }]);
  });
  assert.equal((await page.evaluate(() => window.__bw.store.getState())).runtime.closes_today, 1);
  await page.close();
});

test('translation: plurals, positional formats and fallbacks', async () => {
  const { page, deliver } = await open({ query: '?win=test-probe' });
  const t = (...args) => page.evaluate((a) => window.__bw.i18n.t(...a), args);
  const format = (...args) => page.evaluate((a) => window.__bw.i18n.format(...a), args);
  assert.equal(await t('%lld closes', 1), '1 close');
  assert.equal(await t('%lld closes', 0), '0 closes');
  assert.equal(await t('%lld closes', 7), '7 closes');
  assert.equal(await t('Only in English'), 'Only in English');
  assert.equal(await t('Not in any table'), 'Not in any table');
  assert.equal(await t('Not in any table: %@', 'x'), 'Not in any table: x');

  assert.equal(await format('%2$@ %1$@', ['a', 'b']), 'b a');
  assert.equal(await format('%@ and %@', ['a']), 'a and ');
  assert.equal(await format('100%% of %lld', [3]), '100% of 3');
  assert.equal(await format('%.1f× · %d · %ld · %s · %u', [1.25, 2, 3, 'x', 4]), '1.3× · 2 · 3 · x · 4');
  assert.equal(await format('%2$lld of %1$lld', [5, 2]), '2 of 5');
  assert.equal(await t('50%%'), '50%');

  await deliver({ type: 'state', resolved_language: 'ru' });
  await page.waitForFunction(() => document.documentElement.lang === 'ru');
  assert.equal(await t('%lld closes', 1), '1 закрытие');
  assert.equal(await t('%lld closes', 3), '3 закрытия');
  assert.equal(await t('%lld closes', 5), '5 закрытий');
  assert.equal(await t('%lld closes', 21), '21 закрытие');
  assert.equal(await t('Settings'), 'Настройки');
  assert.equal(await t('Only in English'), 'Only in English');
  assert.equal(await t('%@ of %@', 'a', 'b'), 'b: a');
  assert.equal(await page.evaluate(() => document.documentElement.dir), 'ltr');
  await page.close();
});

test('Arabic runs right to left, a number in it left to right, and an icon without direction unmirrored', async () => {
  const { page } = await open({ query: '?win=test-probe', state: fullState({ resolved_language: 'ar' }) });
  assert.equal(await page.evaluate(() => document.documentElement.dir), 'rtl');
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'ar');
  assert.equal(await page.evaluate(() => window.__bw.i18n.ltrIsolated('30%')), '\u206630%\u2069');
  const lock = await page.$eval('.probe-lock', (el) => [el.classList.contains('bw-icon-mirror'), el.querySelector('rect').getAttribute('fill')]);
  assert.deepEqual(lock, [false, 'currentColor']);
  await page.close();
});

test('window state and window commands', async () => {
  const { page, sent, deliver } = await open({ query: '?win=test-probe&x=1' });
  assert.deepEqual(await page.evaluate(() => window.__bw.host.windowParams), { win: 'test-probe', x: '1' });
  await page.evaluate(() => {
    const { host } = window.__bw.host;
    host.resize(undefined, 200);
    host.open('settings', { page: 'general' });
    host.openUrl('https://example.invalid/');
    host.setTitle('T');
  });
  const tail = (await sent()).slice(-4);
  assert.deepEqual(tail, [
    { type: 'window', op: 'resize', height: 200, instant: false },
    { type: 'open_window', win: 'settings', params: { page: 'general' } },
    { type: 'open_url', url: 'https://example.invalid/' },
    { type: 'window', op: 'title', title: 'T' },
  ]);
  await deliver({ type: 'window_metrics', maxHeight: 600, bleed: { left: 1, top: 2, right: 3, bottom: 4 }, anchor: 'top' });
  assert.deepEqual(await page.evaluate(() => window.__bw.host.getWindowState()),
    { maximized: false, maxHeight: 600, bleed: { left: 1, top: 2, right: 3, bottom: 4 }, anchor: 'top' });
  await deliver({ type: 'window_metrics' });
  await deliver({ type: 'window_state', maximized: 1 });
  assert.deepEqual(await page.evaluate(() => window.__bw.host.getWindowState()),
    { maximized: true, maxHeight: null, bleed: null, anchor: 'bottom' });
  await page.close();
});
