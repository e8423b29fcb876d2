// The theater's two pages in headless Chromium, looked at through screenshots taken with a frozen
// clock: what the inspector shows, its signature field and dice, the inspector in each theme, with
// a custom range and with its question; the ticket's
// eject, rest, themes and reduced motion. What needs the engine besides the pictures stays here
// too: the backdrop under a click, the ticket's tilt, foil and drag under the pointer, its laid-out
// boxes and the exported poster's pixels. What the pages show and send is read without a browser in theater-dom.test.mjs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { usePages, SHOTS } from './support/pages.mjs';
import { openPage } from './support/browser.mjs';
import {
  month, theaterState, openInspector as inspector, openTicket as ticket, settle, ofType, lastOf, ticketAt,
} from './support/theater.mjs';

const env = usePages();
const open = (options) => openPage(env.browser, env.origin, options);
const openInspector = (...args) => inspector(open, ...args);
const openTicket = (...args) => ticket(open, ...args);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const shot = (page, name, options = {}) => page.screenshot({ path: join(SHOTS, name), ...options });

test('the inspector shows the state it is sent and says hello once', async () => {
  const { page, sent, problems } = await openInspector();
  assert.equal((await ofType(sent, 'theater_hello')).length, 1);
  assert.equal(await page.title(), 'Brindlewick · Theater Ticket');
  const titles = (await ofType(sent, 'window')).filter((m) => m.op === 'title');
  assert.deepEqual(titles.at(-1), { type: 'window', op: 'title', title: 'Brindlewick · Theater Ticket' });
  const seen = await page.evaluate(() => ({
    section: document.querySelector('.bw-ti-section-title').textContent,
    period: document.querySelector('.bw-ti-period-on').dataset.period,
    periods: [...document.querySelectorAll('.bw-ti-period')].map((b) => b.textContent),
    range: document.querySelector('.bw-ti-range').textContent.replace(/\s/gu, ' '),
    themes: [...document.querySelectorAll('[data-theme-pill]')].map((b) => b.dataset.themePill),
    theme: document.querySelector('.bw-ti-theme-on').dataset.themePill,
    note: document.querySelector('.bw-ti-note').value,
    website: document.querySelector('[role="switch"]').getAttribute('aria-checked'),
    website_label: document.querySelector('.bw-ti-row-label').textContent,
    auto: Boolean(document.querySelector('[data-auto]')),
    status: document.querySelector('.bw-ti-status').textContent.trim(),
    clear: document.querySelector('[data-clear]').disabled,
    exports: [...document.querySelectorAll('[data-export]')].map((b) => [b.textContent.trim(), b.disabled]),
  }));
  assert.deepEqual(seen, {
    section: 'Monthly Ticket', period: 'month',
    periods: ['Day', 'Week', 'Biweek', 'Month', 'Quarter', 'Year', 'Custom'],
    range: 'Feb 6 \u2013 Mar 7, 2026', themes: ['gold', 'indigo', 'noir', 'cyan', 'rose', 'silver'], theme: 'gold',
    note: 'Bravo, encore tonight!', website: 'true', website_label: 'Show brindlewick.app', auto: true,
    status: '100% local daily counts · zero window titles, app names or screenshots', clear: false,
    exports: [['Copy PNG', false], ['Export PNG', false], ['Export 3D GIF', false], ['Export 3D MP4', false],
      ['Copy 3D Link', false], ['Open 3D Web', false]],
  });
  assert.deepEqual(problems, []);
  await page.close();
});

test('each theme in the inspector, light and dark', async () => {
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

test('the inspector with a custom range', async () => {
  const ts = theaterState({ model: { period: 'custom', custom_start: '2026-01-05', custom_end: '2026-02-20' },
    summary: { period: 'custom', period_label_key: 'Custom Range', range_label: '2026-01-05 — 2026-02-20' } });
  const { page, problems } = await openInspector(ts);
  await shot(page, 'theater-inspector-custom.png');
  assert.deepEqual(problems, []);
  await page.close();
});

test('the signature keeps 24 characters and the host\'s pushes do not interrupt typing', async () => {
  const { page, sent, deliver } = await openInspector(theaterState({ model: { note: '', note_clean: '' } }));
  await page.click('.bw-ti-note');
  await page.keyboard.type('abcdefghijklmnopqrstuvwxyz1234');
  assert.equal(await page.$eval('.bw-ti-note', (el) => el.value), 'abcdefghijklmnopqrstuvwx');
  assert.deepEqual(await lastOf(sent, 'theater_set_note'), { type: 'theater_set_note', note: 'abcdefghijklmnopqrstuvwx' });
  await deliver(theaterState({ model: { note: 'something else' } }));
  await settle(page);
  assert.equal(await page.$eval('.bw-ti-note', (el) => el.value), 'abcdefghijklmnopqrstuvwx');
  await page.close();
});

test('the dice: at once without animation, face by face with it', async () => {
  const { page, deliver } = await openInspector();
  const dice = () => page.$eval('.bw-ti-die', (el) => [Number(el.dataset.face), el.style.transform]);
  assert.deepEqual(await dice(), [5, 'rotate(0deg)']);
  await deliver({ type: 'theater_signature_roll', next_note: 'Front row, waiting...', faces: [2, 4, 6], animate: false });
  assert.deepEqual(await dice(), [6, 'rotate(0deg)']);
  assert.equal(await page.$eval('.bw-ti-note', (el) => el.value), 'Front row, waiting...');

  // Read once the page has drawn the message, before any of its timers can run.
  const first = await page.evaluate(async (m) => {
    window.__bwHostMessage(m);
    for (let i = 0; i < 4; i += 1) await Promise.resolve();
    return [Number(document.querySelector('.bw-ti-die').dataset.face), document.querySelector('.bw-ti-note').value];
  }, { type: 'theater_signature_roll', next_note: 'Close window one', faces: [3, 1, 4], animate: true });
  assert.deepEqual(first, [3, 'Front row, waiting...']);
  await sleep(200);
  assert.deepEqual(await dice(), [4, 'rotate(180deg)']);
  assert.equal(await page.$eval('.bw-ti-note', (el) => el.value), 'Close window one');
  await page.close();
});

test('the question before clearing the statistics, and a click on its backdrop dismisses it', async () => {
  const { page, sent, problems } = await openInspector();
  await page.click('[data-clear]');
  await shot(page, 'theater-inspector-clear.png');
  await page.mouse.click(10, 10);  // the backdrop
  assert.equal(await page.$('.bw-ti-dialog'), null);
  assert.deepEqual((await sent()).map((m) => m.type).filter((t) => t.startsWith('theater_')), ['theater_hello']);
  assert.deepEqual(problems, []);
  await page.close();
});

test('the ticket ejecting from its slot and at rest', async () => {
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

test('the ticket in every theme and in the dark', async () => {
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

test('with reduced motion the pointer never tilts the ticket', async () => {
  const opened = await openTicket(theaterState({ reduce_motion: true }));
  const { page } = opened;
  await ticketAt(opened, { type: 'theater_enter', mode: 'fade' }, 80);
  await page.evaluate(() => window.__bwSetNow(1000 + 200));
  await settle(page);
  await page.mouse.move(100, 100);
  await settle(page);
  assert.equal(await page.$eval('.bw-tk-tilt', (el) => el.style.transform), 'perspective(1752px) rotateX(0deg) rotateY(0deg)');
  await shot(page, 'theater-ticket-reduced-motion.png', { omitBackground: true });
  await page.close();
});

test('the pointer tilts the ticket and lights its foil; a press on it drags the window', async () => {
  const opened = await openTicket();
  const { page, sent } = opened;
  await ticketAt(opened, { type: 'theater_enter', mode: 'eject' }, 1500);
  await page.$eval('.bw-tk-hit', (el) => el.dispatchEvent(new PointerEvent('pointermove', { bubbles: true, clientX: 82, clientY: 80.5 })));
  await settle(page);
  assert.equal(await page.$eval('.bw-tk-tilt', (el) => el.style.transform), 'perspective(1752px) rotateX(7deg) rotateY(-9deg)');
  assert.match(await page.$eval('.bw-tf-glare', (el) => el.style.background), /210px at 0px 0px/);
  assert.equal(await page.$eval('.bw-tf-foil', (el) => el.style.opacity), '0.48');
  await page.mouse.move(700, 250);
  await settle(page);
  assert.match(await page.$eval('.bw-tk-tilt', (el) => el.style.transform), /rotateX\(-[\d.]+deg\) rotateY\([\d.]+deg\)/);
  await page.mouse.move(5, 5);  // off the ticket: back to rest
  await settle(page);
  assert.equal(await page.$eval('.bw-tk-tilt', (el) => el.style.transform), 'perspective(1752px) rotateX(0deg) rotateY(0deg)');
  // The shadow is painted with the ticket inside the tilting layer, never on the layer itself
  // (the compositor would blur it again for every frame), and that layer's box leaves it whole.
  assert.equal(await page.$eval('.bw-tk-tilt', (el) => getComputedStyle(el).filter), 'none');
  assert.match(await page.$eval('.bw-tk-tilt > .bw-tk-shade', (el) => el.style.filter), /^drop-shadow\(.+\) drop-shadow\(.+\)$/);
  // The boxes as laid out, before the tilt's transform: the shade is the ticket, the tilt around it.
  const boxes = await page.evaluate(() => ['.bw-tk-shade', '.bw-tk-tilt'].map((sel) => {
    const el = document.querySelector(sel);
    return [el.offsetLeft, el.offsetTop, el.offsetWidth, el.offsetHeight];
  }));
  assert.deepEqual(boxes, [[128, 128, 736, 199], [-128, -128, 736 + 256, 199 + 256]]);

  await page.mouse.move(450, 180);
  await page.mouse.down();
  await page.mouse.up();
  assert.deepEqual(await lastOf(sent, 'window').then((m) => m.op), 'drag');

  // While it goes back into its slot it neither tilts nor drags.
  const drags = (await sent()).filter((m) => m.op === 'drag').length;
  await ticketAt(opened, { type: 'theater_exit', mode: 'return' }, 200);
  await page.mouse.move(300, 200);
  await page.mouse.down();
  await page.mouse.up();
  assert.equal((await sent()).filter((m) => m.op === 'drag').length, drags);
  assert.equal(await page.$eval('.bw-tk-tilt', (el) => el.style.transform), 'perspective(1752px) rotateX(0deg) rotateY(0deg)');
  await page.close();
});

// The PNG poster's frame as the inspector hands it to the host: the perforation's notches bite
// into the ticket at the top as at the bottom, with the backdrop showing through them.
test('the exported ticket has a notch, not a bump, at the top of the perforation', async () => {
  const { page, sent } = await openInspector(month, { uploads: true });
  const [w, h] = [1440, 540];
  await page.evaluate((m) => window.__bwHostMessage(m), { type: 'shared_buffer', token: 'c'.repeat(64), size: w * h * 4,
    additional: { job_id: 3, kind: 'png', width: w, height: h, frames: 1 } });
  await page.waitForFunction(() => window.__bwSent.some((m) => m.type === 'theater_export_frame_ready'));
  assert.equal((await ofType(sent, 'theater_export_abort')).length, 0);
  const look = await page.evaluate(async (w, h) => {
    const { bytes } = window.__uploads.filter((u) => u.action === 'write').at(-1);
    // The ticket (1200 × 324, split at 948, notches of 18) is scaled by min(w / 1380, h / 500)
    // about the middle; a still neither tilts nor sways.
    const s = Math.min(w / 1380, h / 500);
    const luma = (x, y) => {
      const i = (Math.round(h / 2 + s * y) * w + Math.round(w / 2 + s * x)) * 4;
      return Math.round(0.2126 * bytes[i] + 0.7152 * bytes[i + 1] + 0.0722 * bytes[i + 2]);
    };
    // On the face's side of the perforation: inside each notch, and just beyond its reach.
    const splitX = -600 + 948;
    const top = -162;
    const bottom = 162;
    const columns = [splitX - 10, splitX - 5];
    const out = {
      topNotch: columns.flatMap((x) => [3, 8, 12].map((d) => luma(x, top + d))),
      bottomNotch: columns.flatMap((x) => [3, 8, 12].map((d) => luma(x, bottom - d))),
      topFace: columns.map((x) => luma(x, top + 24)),
      bottomFace: columns.map((x) => luma(x, bottom - 24)),
    };
    const canvas = new OffscreenCanvas(w, h);
    canvas.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(bytes), w, h), 0, 0);
    const png = new Uint8Array(await (await canvas.convertToBlob({ type: 'image/png' })).arrayBuffer());
    let text = '';
    for (let i = 0; i < png.length; i += 0x8000) text += String.fromCharCode(...png.subarray(i, i + 0x8000));
    return { ...out, png: btoa(text) };
  }, w, h);
  writeFileSync(join(SHOTS, 'theater-export-poster.png'), Buffer.from(look.png, 'base64'));
  // The gold face is light; the backdrop behind the notch is near black.
  for (const l of [...look.topFace, ...look.bottomFace]) assert.ok(l > 110, `face ${l}: ${JSON.stringify(look.topFace)}`);
  for (const l of look.bottomNotch) assert.ok(l < 80, `bottom notch ${l}`);
  for (const l of look.topNotch) assert.ok(l < 80, `top notch ${l}: ${JSON.stringify(look.topNotch)}`);
  await page.close();
});
