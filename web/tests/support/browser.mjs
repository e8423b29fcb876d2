// Headless Chromium (the distribution's build, never a downloaded one) with a stand-in host: every
// message the page sends is recorded, "ready" is answered with the test's state, and the test
// delivers host messages through the same global function the program calls.
import puppeteer from 'puppeteer-core';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

// A wait in a page ends as soon as its condition holds; on a busy machine Chromium takes ten
// times as long as on a quiet one, well beyond the library's own 30 s.
export const WAIT_LIMIT_MS = 60_000;

export async function launchBrowser() {
  const profile = mkdtempSync(join(tmpdir(), 'bw-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: process.env.BW_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    timeout: WAIT_LIMIT_MS,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--disable-dev-shm-usage', `--user-data-dir=${profile}`,
      '--font-render-hinting=none'],
  });
  const newPage = browser.newPage.bind(browser);
  browser.newPage = async (options) => {
    const page = await newPage(options);
    page.setDefaultTimeout(WAIT_LIMIT_MS);
    return page;
  };
  return {
    browser,
    async close() {
      await browser.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

export const fullState = (overrides = {}) => ({
  type: 'state',
  app_version: '1.7.1',
  build: 110,
  channel: 'release',
  resolved_language: 'en',
  settings: { appearance: 'light', volume: 10 },
  catalog: [{ id: 'tv', styles: [] }, { id: 'portal', styles: [{ id: 'vortex' }] }],
  pack_titles: { included: 'Included' },
  pack_meta: [],
  gpu: { adapter: 'llvmpipe' },
  supported_languages: [{ code: 'en', name: 'English' }],
  runtime: { closes_today: 3 },
  ...overrides,
});

// The page's clock starts at `start` (UTC ms) and runs on from there. Run in the page before its
// scripts, by this harness and by the one without a browser (dom.mjs).
export function startClockAt(start) {
  const RealDate = Date;
  const offset = start - RealDate.now();
  class PageDate extends RealDate {
    constructor(...args) {
      if (args.length === 0) super(RealDate.now() + offset);
      else super(...args);
    }
    static now() {
      return RealDate.now() + offset;
    }
  }
  globalThis.Date = PageDate;
}

// The stand-in host, installed in the page before its scripts: records what the page sends,
// answers "ready" with the state (after `early`) and each message in `answers` with its replies.
export function standInHost(initial, early, takeUploads, answers) {
  window.__bwSent = [];
  window.__bwReplies = answers;
  const bridge = (message) => {
    window.__bwSent.push(JSON.parse(JSON.stringify(message)));
    for (const reply of window.__bwReplies[message.type] ?? []) setTimeout(() => window.__bwHostMessage(reply), 0);
    if (message.type !== 'ready') return;
    setTimeout(() => {
      if (early) window.__bwHostMessage(early);
      window.__bwHostMessage(initial);
    }, 0);
  };
  if (takeUploads) {
    window.__uploads = [];
    bridge.uploadSharedBuffer = (token, action, body) => {
      window.__uploads.push({ token, action, bytes: new Uint8Array(body) });
      window.__bwSent.push({ upload: action, token, length: body.byteLength });
      return true;
    };
  }
  window.__bwTestBridge = bridge;
}

// Opens a page of the shell and waits until it has rendered. `first` is a host message delivered
// between the page's "ready" and its state; with `uploads` the stand-in host takes shared-buffer
// uploads, keeping their bytes in window.__uploads and noting them among the sent messages.
// `replies` maps a message type the page sends to the host messages that answer it; `now` starts
// the page's clock at that time (UTC ms); `setup` is a function run in the page before its scripts.
export async function openPage(browser, origin, { query = '', state = fullState(), viewport = { width: 900, height: 700 },
  media = [], first = null, uploads = false, replies = {}, now = null, timezone = null, setup = null } = {}) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  if (setup) await page.evaluateOnNewDocument(setup);
  if (media.length) await page.emulateMediaFeatures(media);
  if (timezone) await page.emulateTimezone(timezone);
  if (now !== null) await page.evaluateOnNewDocument(startClockAt, now);
  const problems = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  page.on('console', (m) => {
    if (m.type() === 'error') problems.push(m.text());
  });
  await page.evaluateOnNewDocument(standInHost, state, first, uploads, replies);
  await page.goto(`${origin}/index.html${query}`);
  await page.waitForFunction(() => window.__bwSent.some((m) => m.type === 'window' && m.op === 'rendered'));
  return {
    page,
    problems,
    sent: () => page.evaluate(() => window.__bwSent),
    deliver: (message) => page.evaluate((m) => window.__bwHostMessage(m), message),
  };
}

// Waits until the page has drawn two more frames with nothing animating toward an end (a card's
// height, a pane's reveal, an entrance) and, given a selector, with that element where it was a
// frame before: a pause that ends when the page is still, however long a busy machine takes.
export async function untilStill(page, selector = null) {
  await page.waitForFunction((sel) => new Promise((resolve) => {
    const box = () => JSON.stringify(sel ? document.querySelector(sel)?.getBoundingClientRect() ?? null : null);
    requestAnimationFrame(() => {
      const before = box();
      requestAnimationFrame(() => resolve(box() === before && !document.getAnimations().some((a) =>
        a.playState === 'running' && a.effect?.getComputedTiming().endTime !== Infinity)));
    });
  }), {}, selector);
}

// Waits until `selector` has held its place for a moment (and nothing matching `still` runs an
// animation), then clicks it: a click aimed while a card glides or a list scrolls lands where the
// element was, which a loaded machine makes likely.
export async function steadyClick(page, selector, { still = null, hover = false } = {}) {
  await page.waitForFunction((sel, stillSel) => new Promise((resolve) => {
    const box = () => JSON.stringify(document.querySelector(sel)?.getBoundingClientRect() ?? null);
    const moving = () => [...(stillSel ? document.querySelectorAll(stillSel) : [])]
      .some((el) => el.getAnimations().some((a) => a.playState === 'running'));
    const before = box();
    setTimeout(() => requestAnimationFrame(() => resolve(before !== 'null' && box() === before && !moving())), 150);
  }), {}, selector, still);
  await (hover ? page.hover(selector) : page.click(selector));
}
