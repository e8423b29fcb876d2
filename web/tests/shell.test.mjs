// The shell of every page in headless Chromium: what the engine fetches, lays out, draws and takes
// from the system (its colour scheme and motion setting), the style sheets' faces and mirroring,
// and the development host of a plain browser. What a page says and sends without being laid out
// is read in shell-dom.test.mjs.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { startAll } from './support/setup.mjs';
import { assetRoot } from './support/server.mjs';
import { openPage, fullState } from './support/browser.mjs';

let env;
before(async () => (env = await startAll()));
after(async () => env?.close());

const windowOps = (sent, op) => sent.filter((m) => m.type === 'window' && m.op === op);

test('each page starts from its own bundle, fetching no module and no style sheet of the source tree', async () => {
  const root = assetRoot();
  const bundles = readdirSync(join(root, 'app'));
  for (const win of readdirSync(join(root, 'src/windows'))) {
    assert.ok(bundles.includes(`${win}.js`), `${win} has no bundle`);
    // Until its handshake: some pages render only once the host has sent their data.
    const page = await env.browser.newPage();
    await page.evaluateOnNewDocument(() => {
      window.__bwTestBridge = (m) => (window.__bwReady ||= m.type === 'ready');
    });
    await page.goto(`${env.origin}/index.html?win=${win}`);
    await page.waitForFunction(() => window.__bwReady);
    const fetched = await page.evaluate(() => performance.getEntriesByType('resource').map((e) => new URL(e.name).pathname));
    assert.ok(fetched.includes(`/app/${win}.js`), win);
    assert.deepEqual(fetched.filter((path) => /^\/(src|vendor)\/|^\/gen\/.*\.js$/.test(path)), [], win);
    await page.close();
  }
});

test('start-up order: ready, then theme and rendered with the measured size, then the drawn frame', async () => {
  const { page, sent, problems, deliver } = await openPage(env.browser, env.origin, { query: '?win=test-probe' });
  await page.waitForFunction(() => window.__bwSent.some((m) => m.op === 'painted'));
  const messages = await sent();
  assert.deepEqual(messages.map((m) => m.op ?? m.type), ['ready', 'theme', 'rendered', 'painted']);
  // The frame is reported at the viewport's size, and again after the viewport changes.
  assert.deepEqual(windowOps(messages, 'painted')[0], { type: 'window', op: 'painted', width: 900, height: 700 });
  await page.setViewport({ width: 500, height: 400 });
  await page.waitForFunction(() => window.__bwSent.filter((m) => m.op === 'painted').length === 2);
  assert.deepEqual(windowOps(await sent(), 'painted')[1], { type: 'window', op: 'painted', width: 500, height: 400 });
  // And after new window metrics, which move the tray panel's card within the same viewport.
  await deliver({ type: 'window_metrics', maxHeight: 300, bleed: { left: 1, top: 2, right: 3, bottom: 4 }, anchor: 'top' });
  await page.waitForFunction(() => window.__bwSent.filter((m) => m.op === 'painted').length === 3);
  assert.deepEqual(windowOps(await sent(), 'painted')[2], { type: 'window', op: 'painted', width: 500, height: 400 });
  assert.deepEqual(messages[0], { type: 'ready', win: 'test-probe' });
  assert.deepEqual(windowOps(messages, 'theme')[0], { type: 'window', op: 'theme', dark: false });
  assert.deepEqual(windowOps(messages, 'rendered')[0], { type: 'window', op: 'rendered', width: 300, height: 121 });
  // The served policy allows no inline script; nothing in the shell needs one.
  assert.deepEqual(problems, []);
  await page.close();
});

test('the headings\' serif font is in before the first render, so no drawn frame lacks their text', async () => {
  const setup = () => {
    new MutationObserver(() => {
      if (document.documentElement.dataset.ready && window.__bwSerifAtRender === undefined) {
        window.__bwSerifAtRender = document.fonts.check('700 1em "Bodoni Moda"');
      }
    }).observe(document, { attributes: true, subtree: true, attributeFilter: ['data-ready'] });
  };
  const { page } = await openPage(env.browser, env.origin, { query: '?win=settings', setup });
  assert.equal(await page.evaluate(() => window.__bwSerifAtRender), true);
  await page.close();
});

test('the theme follows the appearance setting and the system', async () => {
  const state = fullState({ settings: { appearance: 'system' } });
  const { page, sent, deliver } = await openPage(env.browser, env.origin, {
    query: '?win=test-probe', state, media: [{ name: 'prefers-color-scheme', value: 'light' }] });
  const theme = () => page.evaluate(() => document.documentElement.dataset.theme);
  assert.equal(await theme(), 'light');

  await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'dark' }]);
  await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
  await page.waitForFunction(() => document.querySelector('[data-look]').textContent === 'en dark');
  assert.deepEqual(windowOps(await sent(), 'theme').map((m) => m.dark), [false, true]);
  const bg = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  assert.equal(bg, 'rgb(18, 16, 19)');

  await deliver({ type: 'state', settings: { appearance: 'light' } });
  await page.waitForFunction(() => document.documentElement.dataset.theme === 'light');
  assert.deepEqual(windowOps(await sent(), 'theme').map((m) => m.dark), [false, true, false]);
  // Nothing changed: no new message.
  await deliver({ type: 'state', settings: { appearance: 'light' } });
  assert.equal(windowOps(await sent(), 'theme').length, 3);

  assert.equal(await page.evaluate(() => document.documentElement.dataset.reduceMotion), 'false');
  await page.emulateMediaFeatures([{ name: 'prefers-reduced-motion', value: 'reduce' }]);
  await page.waitForFunction(() => document.documentElement.dataset.reduceMotion === 'true');
  await page.close();
});

test('in Russian the serif texts take a face that has Cyrillic', async () => {
  const { page, deliver } = await openPage(env.browser, env.origin, { query: '?win=test-probe' });
  await deliver({ type: 'state', resolved_language: 'ru' });
  await page.waitForFunction(() => document.documentElement.lang === 'ru');
  // The Bodoni subset lacks Cyrillic: serif texts use another face.
  assert.match(await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--bw-serif-text')), /^\s*Cambria/);
  await page.close();
});

test('in Arabic the directional icons are drawn mirrored', async () => {
  const { page } = await openPage(env.browser, env.origin, {
    query: '?win=test-probe', state: fullState({ resolved_language: 'ar' }) });
  const chevron = await page.$eval('.probe-chevron', (el) => [el.classList.contains('bw-icon-mirror'), getComputedStyle(el).transform]);
  assert.deepEqual(chevron, [true, 'matrix(-1, 0, 0, 1, 0, 0)']);
  await page.close();
});

test('content height is reported whenever its rounded-up value changes', async () => {
  const { page, sent } = await openPage(env.browser, env.origin, { query: '?win=test-probe' });
  await page.evaluate(() => {
    const el = document.querySelector('[data-probe]');
    window.__stop = window.__bw.host.reportContentHeight(el);
  });
  const resizes = async () => (await sent()).filter((m) => m.op === 'resize').map((m) => m.height);
  await page.waitForFunction(() => window.__bwSent.some((m) => m.op === 'resize'));
  await page.$eval('[data-probe]', (el) => (el.style.height = '120.8px'));  // same ceiling: nothing new
  await page.$eval('[data-probe]', (el) => (el.style.height = '200px'));
  await page.waitForFunction(() => window.__bwSent.filter((m) => m.op === 'resize').length === 2);
  assert.deepEqual(await resizes(), [121, 200]);
  await page.close();
});

test('in a plain browser the development host answers the handshake', async () => {
  const page = await env.browser.newPage();
  await page.goto(`${env.origin}/index.html?win=test-probe&appearance=dark`);
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
  assert.equal(await page.evaluate(() => window.__bw.bridge.inHost), false);
  await page.close();
});
