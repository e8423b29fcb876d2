// The theater's two pages in headless Chromium with the state the program sends for a month of
// plays: what the inspector shows and sends, and the ticket's eject, rest, reduced motion, tilt,
// drag and signature reveal, looked at through screenshots taken with a frozen clock.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { usePages, SHOTS } from './support/pages.mjs';
import { openPage, fullState } from './support/browser.mjs';
import { fixtureFile } from './support/server.mjs';

const env = usePages();
const month = JSON.parse(readFileSync(fixtureFile('theater/month.json'), 'utf8'));

// The month's state with members of the model, the summary or the message itself replaced.
const theaterState = ({ model = {}, summary = {}, ...rest } = {}) => ({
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

const settle = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const ofType = async (sent, type) => (await sent()).filter((m) => m.type === type);
const lastOf = async (sent, type) => (await ofType(sent, type)).at(-1);

async function openInspector(ts = month, { dark = false } = {}) {
  const opened = await openPage(env.browser, env.origin, {
    query: '?win=theater', viewport: { width: 326, height: 532 }, replies: { theater_hello: [ts] },
    state: fullState({ settings: { appearance: dark ? 'dark' : 'light', volume: 10 } }),
  });
  await opened.page.waitForSelector('.bw-ti');
  return opened;
}

async function openTicket(ts = month, { dark = false } = {}) {
  const opened = await openPage(env.browser, env.origin, {
    query: '?win=theater-ticket', viewport: { width: 900, height: 360 }, replies: { theater_hello: [ts] },
    state: fullState({ settings: { appearance: dark ? 'dark' : 'light', volume: 10 } }), setup: frozenClock,
  });
  await opened.page.waitForSelector('.bw-tf');
  return opened;
}

// The ticket `e` ms into the timeline a host message started at 1000 ms.
async function ticketAt(opened, message, e) {
  const { page, deliver } = opened;
  await page.evaluate(() => window.__bwSetNow(1000));
  await deliver(message);
  await settle(page);
  await page.evaluate((t) => window.__bwSetNow(1000 + t), e);
  await settle(page);
  await settle(page);
}

const motionOf = (page) => page.$eval('.bw-tk-motion', (el) => ({ transform: el.style.transform, opacity: Number(el.style.opacity) }));
// The numbers of a transform, in order.
const numbersOf = (transform) => [...transform.matchAll(/-?[\d.]+(?:e-?\d+)?/g)].map((m) => Number(m[0]));
const near = (actual, expected, what, eps = 0.01) =>
  assert.ok(Math.abs(actual - expected) <= eps, `${what}: ${actual} is not ${expected}`);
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
      assert.equal(await page.$eval('.bw-ti-theme-on', (b) => b.dataset.themePill), id);
      await shot(page, `theater-inspector-${id}${dark ? '-dark' : ''}.png`);
    }
    assert.deepEqual(problems, []);
    await page.close();
  }
});

test('the inspector\'s controls send what the user wants', async () => {
  const { page, sent } = await openInspector();
  const click = (selector) => page.click(selector);
  await click('[data-period="week"]');
  await click('[data-period="month"]');  // already chosen: nothing
  await click('[data-theme-pill="rose"]');
  await click('.bw-ti-signature [role="switch"]');
  await click('[data-auto]');
  for (const key of ['copy-png', 'png', 'gif', 'mp4', 'link', 'web']) await click(`[data-export="${key}"]`);
  await click('.bw-ti-dice');
  await click('.bw-ti-footer .bw-button-primary');
  await click('.bw-caption-close');
  await page.keyboard.press('Escape');
  const messages = (await sent()).filter((m) => m.type.startsWith('theater_') && m.type !== 'theater_hello');
  assert.deepEqual(messages, [
    { type: 'theater_set_period', period: 'week' },
    { type: 'theater_select_theme', theme: 'rose' },
    { type: 'theater_set_show_website', enabled: false },
    { type: 'theater_set_auto_motion', enabled: true },
    { type: 'theater_copy_png' },
    { type: 'theater_export', format: 'png' },
    { type: 'theater_export', format: 'gif' },
    { type: 'theater_export', format: 'mp4' },
    { type: 'theater_copy_link' },
    { type: 'theater_open_web' },
    { type: 'theater_roll_signature' },
    { type: 'theater_close' },
    { type: 'theater_close' },
    { type: 'theater_close' },
  ]);
  await page.close();
});

test('a custom range is chosen with two dates up to today', async () => {
  const ts = theaterState({ model: { period: 'custom', custom_start: '2026-01-05', custom_end: '2026-02-20' },
    summary: { period: 'custom', period_label_key: 'Custom Range', range_label: '2026-01-05 — 2026-02-20' } });
  const { page, sent, problems } = await openInspector(ts);
  const inputs = await page.$$eval('.bw-ti-date input', (els) => els.map((el) => [el.value, el.max]));
  assert.deepEqual(inputs, [['2026-01-05', '2026-03-07'], ['2026-02-20', '2026-03-07']]);
  assert.equal(await page.$eval('.bw-ti-section-title', (el) => el.textContent), 'Custom Range');
  await shot(page, 'theater-inspector-custom.png');
  await page.$eval('.bw-ti-date input', (el) => {
    el.value = '2026-01-10';
    el.dispatchEvent(new Event('change', { bubbles: true }));
  });
  await page.$$eval('.bw-ti-date input', (els) => {
    els[1].value = '';
    els[1].dispatchEvent(new Event('change', { bubbles: true }));
  });
  assert.deepEqual(await ofType(sent, 'theater_set_custom_range'), [{ type: 'theater_set_custom_range', start: '2026-01-10' }]);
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

test('clearing the statistics asks first; Escape closes only the question', async () => {
  const none = await openInspector(theaterState({ model: { total_all_time: 0 } }));
  assert.equal(await none.page.$eval('[data-clear]', (b) => b.disabled), true);
  await none.page.close();

  const { page, sent, problems } = await openInspector();
  await page.click('[data-clear]');
  assert.equal(await page.$eval('.bw-ti-dialog-title', (el) => el.textContent), 'Clear all Theater Ticket stats?');
  await shot(page, 'theater-inspector-clear.png');
  await page.keyboard.press('Escape');
  assert.equal(await page.$('.bw-ti-dialog'), null);
  await page.click('[data-clear]');
  await page.mouse.click(10, 10);  // the backdrop
  assert.equal(await page.$('.bw-ti-dialog'), null);
  await page.click('[data-clear]');
  await page.click('[data-confirm-clear]');
  assert.equal(await page.$('.bw-ti-dialog'), null);
  const types = (await sent()).map((m) => m.type).filter((t) => t.startsWith('theater_'));
  assert.deepEqual(types, ['theater_hello', 'theater_clear_stats']);
  assert.deepEqual(problems, []);
  await page.close();
});

test('while an export runs every export button is off and the status shows its progress', async () => {
  const working = theaterState({ model: { exporting: true,
    export: { kind: 'working', label_key: 'Rendering 3D GIF…', progress: 0.42 } } });
  const { page, deliver } = await openInspector(working);
  const status = () => page.$eval('.bw-ti-status', (el) => [el.dataset.status, el.textContent.trim()]);
  assert.deepEqual(await page.$$eval('[data-export]', (bs) => bs.map((b) => b.disabled)), Array(6).fill(true));
  assert.equal(await page.$eval('[data-clear]', (b) => b.disabled), true);
  assert.deepEqual(await status(), ['working', 'Rendering 3D GIF… 42%']);
  await deliver({ type: 'theater_export_progress', progress: 0.505 });
  assert.deepEqual(await status(), ['working', 'Rendering 3D GIF… 51%']);
  await deliver(theaterState({ model: { export: { kind: 'done', message_key: 'Copied interactive 3D ticket link (counts & effects only).' } } }));
  assert.deepEqual(await status(), ['done', 'Copied interactive 3D ticket link (counts & effects only).']);
  // Progress only moves a running export.
  await deliver({ type: 'theater_export_progress', progress: 0.9 });
  assert.deepEqual(await status(), ['done', 'Copied interactive 3D ticket link (counts & effects only).']);
  await deliver(theaterState({ model: { export: { kind: 'failed', message_key: 'Export failed.' } } }));
  assert.deepEqual(await status(), ['failed', 'Export failed.']);
  assert.deepEqual(await page.$$eval('[data-export]', (bs) => bs.map((b) => b.disabled)), Array(6).fill(false));
  await page.close();
});

test('the ticket waits unseen, ejects from its slot and comes to rest', async () => {
  const opened = await openTicket();
  const { page, sent, problems } = opened;
  assert.equal(await page.title(), 'Brindlewick · Theater Ticket');
  assert.equal((await ofType(sent, 'theater_hello')).length, 1);
  assert.equal((await motionOf(page)).opacity, 0);

  await ticketAt(opened, { type: 'theater_enter', mode: 'eject' }, 306);
  const mid = await motionOf(page);
  const [y, perspective, tilt, scale] = numbersOf(mid.transform);
  near(y, -11.5628, 'y');
  near(tilt, -1.1887, 'tilt');
  near(scale, 0.99784, 'scale', 1e-4);
  assert.equal(perspective, 1636);
  assert.equal(mid.opacity, 1);
  assert.equal(await page.$eval('.bw-tk-clip', (el) => el.style.clipPath), 'inset(80.5px 0px 0px)');
  assert.ok(await page.$('.bw-tf-glint-band'));
  assert.ok(Number(await page.$eval('.bw-tk-slot', (el) => el.style.opacity)) > 0.9);
  await shot(page, 'theater-ticket-eject-306ms.png', { omitBackground: true });

  await page.evaluate(() => window.__bwSetNow(1000 + 1500));
  await settle(page);
  await settle(page);
  assert.equal(await page.$eval('.bw-tk-canvas', (el) => el.dataset.done), 'true');
  const rest = numbersOf((await motionOf(page)).transform);
  near(rest[0], 0, 'resting y');
  near(rest[2], 0, 'resting tilt');
  near(rest[3], 1, 'resting scale', 1e-4);
  assert.equal(await page.$eval('.bw-tk-clip', (el) => el.style.clipPath), 'none');
  assert.equal(await page.$('.bw-tf-glint-band'), null);
  await shot(page, 'theater-ticket-rest.png', { omitBackground: true });
  assert.deepEqual(problems, []);
  await page.close();
});

test('the ticket in every theme and in the dark, and an unknown theme as silver', async () => {
  for (const dark of [false, true]) {
    const opened = await openTicket(month, { dark });
    await ticketAt(opened, { type: 'theater_enter', mode: 'eject' }, 1500);
    for (const id of dark ? ['noir'] : ['silver', 'indigo', 'noir', 'cyan', 'rose', 'purple']) {
      await opened.deliver(theaterState({ model: { theme: id, show_website: id !== 'cyan' } }));
      await settle(opened.page);
      assert.equal(await opened.page.$eval('.bw-tf', (el) => el.dataset.themeId), id === 'purple' ? 'silver' : id);
      assert.equal(Boolean(await opened.page.$('.bw-tf-spine')), id !== 'cyan');
      if (id !== 'purple') await shot(opened.page, `theater-ticket-${id}${dark ? '-dark' : ''}.png`, { omitBackground: true });
    }
    assert.deepEqual(opened.problems, []);
    await opened.page.close();
  }
});

test('with reduced motion the ticket only fades and never tilts', async () => {
  const opened = await openTicket(theaterState({ reduce_motion: true }));
  const { page } = opened;
  await ticketAt(opened, { type: 'theater_enter', mode: 'fade' }, 80);
  const half = await motionOf(page);
  assert.ok(half.opacity > 0.6 && half.opacity < 0.75, `opacity ${half.opacity}`);
  assert.equal(half.transform, 'translateY(0px) perspective(1636px) rotateX(0deg) scale(1)');
  assert.equal(await page.$eval('.bw-tk-slot', (el) => Number(el.style.opacity)), 0);
  await page.evaluate(() => window.__bwSetNow(1000 + 200));
  await settle(page);
  await page.mouse.move(100, 100);
  await settle(page);
  assert.equal(await page.$eval('.bw-tk-tilt', (el) => el.style.transform), 'perspective(1752px) rotateX(0deg) rotateY(0deg)');
  assert.equal((await motionOf(page)).opacity, 1);
  await shot(page, 'theater-ticket-reduced-motion.png', { omitBackground: true });
  await page.close();
});

test('the pointer tilts the ticket and lights its foil; a press drags the window', async () => {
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
  await page.keyboard.press('Escape');
  assert.equal((await ofType(sent, 'theater_close')).length, 1);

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

test('a dice roll lifts the old line out and brings the new one in', async () => {
  const opened = await openTicket();
  const { page, deliver } = opened;
  await ticketAt(opened, { type: 'theater_enter', mode: 'eject' }, 1500);
  const note = () => page.$eval('.bw-tf-note', (el) => [el.className.match(/bw-tf-reveal-(\w+)/)[1],
    el.querySelector('.bw-tf-note-text').textContent]);
  assert.deepEqual(await note(), ['idle', '“Bravo, encore tonight!”']);
  // The host's state with the new line follows the roll at once; the old line still leaves first.
  const rolling = await page.evaluate(async (roll, next) => {
    window.__bwHostMessage(roll);
    window.__bwHostMessage(next);
    for (let i = 0; i < 4; i += 1) await Promise.resolve();
    const el = document.querySelector('.bw-tf-note');
    return [el.className.match(/bw-tf-reveal-(\w+)/)[1], el.querySelector('.bw-tf-note-text').textContent];
  }, { type: 'theater_signature_roll', next_note: 'Close window one', faces: [3, 1, 4], animate: true },
  theaterState({ model: { note: 'Close window one', note_clean: 'Close window one' } }));
  assert.deepEqual(rolling, ['rollingOut', '“Bravo, encore tonight!”']);
  await sleep(200);
  assert.deepEqual(await note(), ['idle', '“Close window one”']);
  // Without animation the line simply changes.
  await deliver({ type: 'theater_signature_roll', next_note: 'Close window one', faces: [3, 1, 4], animate: false });
  assert.deepEqual(await note(), ['idle', '“Close window one”']);
  await page.close();
});

// The PNG poster's frame as the inspector hands it to the host: the perforation's notches bite
// into the ticket at the top as at the bottom, with the backdrop showing through them.
test('the exported ticket has a notch, not a bump, at the top of the perforation', async () => {
  const { page, sent } = await openPage(env.browser, env.origin, {
    query: '?win=theater', viewport: { width: 326, height: 532 }, replies: { theater_hello: [month] }, uploads: true,
    state: fullState({ settings: { appearance: 'light', volume: 10 } }),
  });
  await page.waitForSelector('.bw-ti');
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
