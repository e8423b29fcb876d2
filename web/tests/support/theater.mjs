// The theater's two pages as a test opens them, in the browser or in the DOM, with the state the
// program sends for a month of plays, and the ticket's timeline under a clock the test holds.
import { readFileSync } from 'node:fs';
import assert from 'node:assert/strict';
import { fullState } from './browser.mjs';
import { fixtureFile } from './server.mjs';

export const month = JSON.parse(readFileSync(fixtureFile('theater/month.json'), 'utf8'));

// The month's state with members of the model, the summary or the message itself replaced.
export const theaterState = ({ model = {}, summary = {}, ...rest } = {}) => ({
  ...month, ...rest, model: { ...month.model, ...model }, summary: { ...month.summary, ...summary },
});

// performance.now() held where the test puts it; the page reads its clock on every frame.
function frozenClock() {
  const real = performance.now.bind(performance);
  let frozen = null;
  performance.now = () => frozen ?? real();
  window.__bwSetNow = (t) => {
    frozen = t;
  };
}

// `open` takes openPage's options: the browser's openPage or the DOM's env.open.
export async function openInspector(open, ts = month, { dark = false, uploads = false } = {}) {
  const opened = await open({
    query: '?win=theater', viewport: { width: 326, height: 532 }, replies: { theater_hello: [ts] }, uploads,
    state: fullState({ settings: { appearance: dark ? 'dark' : 'light', volume: 10 } }),
  });
  await opened.page.waitForSelector('.bw-ti');
  return opened;
}

export async function openTicket(open, ts = month, { dark = false } = {}) {
  const opened = await open({
    query: '?win=theater-ticket', viewport: { width: 900, height: 360 }, replies: { theater_hello: [ts] },
    state: fullState({ settings: { appearance: dark ? 'dark' : 'light', volume: 10 } }), setup: frozenClock,
  });
  await opened.page.waitForSelector('.bw-tf');
  return opened;
}

export const settle = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
export const ofType = async (sent, type) => (await sent()).filter((m) => m.type === type);
export const lastOf = async (sent, type) => (await ofType(sent, type)).at(-1);

// The ticket `e` ms into the timeline a host message started at 1000 ms.
export async function ticketAt(opened, message, e) {
  const { page, deliver } = opened;
  await page.evaluate(() => window.__bwSetNow(1000));
  await deliver(message);
  await settle(page);
  await page.evaluate((t) => window.__bwSetNow(1000 + t), e);
  await settle(page);
  await settle(page);
}

export const motionOf = (page) => page.$eval('.bw-tk-motion', (el) => ({ transform: el.style.transform, opacity: Number(el.style.opacity) }));
// The numbers of a transform, in order.
export const numbersOf = (transform) => [...transform.matchAll(/-?[\d.]+(?:e-?\d+)?/g)].map((m) => Number(m[0]));
export const near = (actual, expected, what, eps = 0.01) =>
  assert.ok(Math.abs(actual - expected) <= eps, `${what}: ${actual} is not ${expected}`);
