// Pictures of the theater's two pages for a person to look at, taken in Chromium with a frozen
// clock only when BW_WEB_PICTURES is set: the inspector in each theme, with a custom range and
// with its question; the ticket's eject, rest, themes and reduced motion; the exported poster.
// What the pages show and send is read without a browser in theater-dom.test.mjs; the ticket
// under a hand, the backdrop under a click and the poster's notches in WebKitGTK
// (PagesLook.TheTicketUnderTheHand).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { usePicturePages, PICTURES_SKIPPED, SHOTS } from './support/pages.mjs';
import { openPage } from './support/browser.mjs';
import {
  month, theaterState, openInspector as inspector, openTicket as ticket, settle, ofType, ticketAt,
} from './support/theater.mjs';

const env = usePicturePages();
const open = (options) => openPage(env.browser, env.origin, options);
const openInspector = (...args) => inspector(open, ...args);
const openTicket = (...args) => ticket(open, ...args);
const shot = (page, name, options = {}) => page.screenshot({ path: join(SHOTS, name), ...options });
// A test of pictures: skipped when none are asked for.
const picture = (name, fn) => test(name, (t) => (env ? fn(t) : t.skip(PICTURES_SKIPPED)));

picture('each theme in the inspector, light and dark', async () => {
  for (const dark of [false, true]) {
    const { page, deliver, problems } = await openInspector(month, { dark });
    for (const id of dark ? ['noir'] : ['gold', 'indigo', 'noir', 'cyan', 'rose', 'silver']) {
      await deliver(theaterState({ model: { theme: id } }));
      await settle(page);
      await shot(page, `theater-inspector-${id}${dark ? '-dark' : ''}.png`);
    }
    assert.deepEqual(problems, []);
    await page.close();
  }
});

picture('the inspector with a custom range', async () => {
  const ts = theaterState({ model: { period: 'custom', custom_start: '2026-01-05', custom_end: '2026-02-20' },
    summary: { period: 'custom', period_label_key: 'Custom Range', range_label: '2026-01-05 — 2026-02-20' } });
  const { page, problems } = await openInspector(ts);
  await shot(page, 'theater-inspector-custom.png');
  assert.deepEqual(problems, []);
  await page.close();
});

picture('the question before clearing the statistics', async () => {
  const { page, problems } = await openInspector();
  await page.click('[data-clear]');
  await shot(page, 'theater-inspector-clear.png');
  assert.deepEqual(problems, []);
  await page.close();
});

picture('the ticket ejecting from its slot and at rest', async () => {
  const opened = await openTicket();
  const { page, problems } = opened;
  await ticketAt(opened, { type: 'theater_enter', mode: 'eject' }, 306);
  await shot(page, 'theater-ticket-eject-306ms.png', { omitBackground: true });
  await page.evaluate(() => window.__bwSetNow(1000 + 1500));
  await settle(page);
  await settle(page);
  await shot(page, 'theater-ticket-rest.png', { omitBackground: true });
  assert.deepEqual(problems, []);
  await page.close();
});

picture('the ticket in every theme and in the dark', async () => {
  for (const dark of [false, true]) {
    const opened = await openTicket(month, { dark });
    await ticketAt(opened, { type: 'theater_enter', mode: 'eject' }, 1500);
    for (const id of dark ? ['noir'] : ['silver', 'indigo', 'noir', 'cyan', 'rose']) {
      await opened.deliver(theaterState({ model: { theme: id, show_website: id !== 'cyan' } }));
      await settle(opened.page);
      await shot(opened.page, `theater-ticket-${id}${dark ? '-dark' : ''}.png`, { omitBackground: true });
    }
    assert.deepEqual(opened.problems, []);
    await opened.page.close();
  }
});

picture('the ticket with reduced motion', async () => {
  const opened = await openTicket(theaterState({ reduce_motion: true }));
  const { page, problems } = opened;
  await ticketAt(opened, { type: 'theater_enter', mode: 'fade' }, 80);
  await page.evaluate(() => window.__bwSetNow(1000 + 200));
  await settle(page);
  await shot(page, 'theater-ticket-reduced-motion.png', { omitBackground: true });
  assert.deepEqual(problems, []);
  await page.close();
});

// The PNG poster's frame as the inspector hands it to the host.
picture('the exported ticket', async () => {
  const { page, sent, problems } = await openInspector(month, { uploads: true });
  const [w, h] = [1440, 540];
  await page.evaluate((m) => window.__bwHostMessage(m), { type: 'shared_buffer', token: 'c'.repeat(64), size: w * h * 4,
    additional: { job_id: 3, kind: 'png', width: w, height: h, frames: 1 } });
  await page.waitForFunction(() => window.__bwSent.some((m) => m.type === 'theater_export_frame_ready'));
  assert.equal((await ofType(sent, 'theater_export_abort')).length, 0);
  const png = await page.evaluate(async (w, h) => {
    const { bytes } = window.__uploads.filter((u) => u.action === 'write').at(-1);
    const canvas = new OffscreenCanvas(w, h);
    canvas.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(bytes), w, h), 0, 0);
    const file = new Uint8Array(await (await canvas.convertToBlob({ type: 'image/png' })).arrayBuffer());
    let text = '';
    for (let i = 0; i < file.length; i += 0x8000) text += String.fromCharCode(...file.subarray(i, i + 0x8000));
    return btoa(text);
  }, w, h);
  writeFileSync(join(SHOTS, 'theater-export-poster.png'), Buffer.from(png, 'base64'));
  assert.deepEqual(problems, []);
  await page.close();
});
