// The theater's two pages without a browser, with the state the program sends for a month of
// plays: what the inspector shows, marks and sends, its signature field and dice, and the ticket's
// eject, rest, themes, reduced motion and signature reveal, read from the styles the ticket's
// timeline sets under a frozen clock. The ticket under a hand, the backdrop under a click and the
// exported poster's pixels are read in WebKitGTK (PagesLook.TheTicketUnderTheHand); the pictures
// are in theater.test.mjs.
import { test, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { useDomPages, framePassed } from './support/dom.mjs';
import { copying } from './support/dom-copies.mjs';
import {
  month, theaterState, openInspector as inspector, openTicket as ticket, settle, ofType, ticketAt, motionOf, numbersOf, near,
} from './support/theater.mjs';

const env = useDomPages();
// A failed check leaves its ticket's frame loop running: what a test left open is closed after it.
const left = new Set();
afterEach(async () => {
  for (const close of left) await close();
  left.clear();
});
async function open(options) {
  const opened = copying(await env.open(options));
  const { close } = opened.page;
  left.add(close);
  opened.page.close = async () => {
    left.delete(close);
    await close();
  };
  return opened;
}
const openInspector = (...args) => inspector(open, ...args);
const openTicket = (...args) => ticket(open, ...args);

test('the inspector shows the state it is sent and says hello once', async () => {
  const { page, sent, problems } = await openInspector();
  assert.equal((await ofType(sent, 'theater_hello')).length, 1);
  assert.equal(await page.evaluate(() => document.title), 'Brindlewick · Theater Ticket');
  const titles = (await ofType(sent, 'window')).filter((m) => m.op === 'title');
  assert.deepEqual(titles.at(-1), { type: 'window', op: 'title', title: 'Brindlewick · Theater Ticket' });
  // The signature field takes its text from the state in an effect after the first render.
  await page.waitForFunction(() => document.querySelector('.bw-ti-note').value !== '');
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

test('the signature keeps 24 characters and the host\'s pushes do not interrupt typing', async () => {
  const { page, sent, deliver } = await openInspector(theaterState({ model: { note: '', note_clean: '' } }));
  // The field takes its text from the state in an effect after the frame: typed before, the
  // state's empty text would replace the typed one.
  await framePassed(page);
  await page.click('.bw-ti-note');
  await page.type('.bw-ti-note', 'abcdefghijklmnopqrstuvwxyz1234');
  assert.equal(await page.$eval('.bw-ti-note', (el) => el.value), 'abcdefghijklmnopqrstuvwx');
  assert.deepEqual((await ofType(sent, 'theater_set_note')).at(-1), { type: 'theater_set_note', note: 'abcdefghijklmnopqrstuvwx' });
  await deliver(theaterState({ model: { note: 'something else' } }));
  await settle(page);
  assert.equal(await page.$eval('.bw-ti-note', (el) => el.value), 'abcdefghijklmnopqrstuvwx');
  await page.close();
});

test('the dice: at once without animation, face by face with it', async () => {
  const { page, deliver } = await openInspector();
  const dice = () => page.$eval('.bw-ti-die', (el) => [Number(el.dataset.face), el.style.transform]);
  await page.waitForFunction(() => document.querySelector('.bw-ti-note').value !== '');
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
  // The third face up at last, the die half a turn on for the roll.
  await page.waitForFunction(() => document.querySelector('.bw-ti-die').dataset.face === '4');
  assert.deepEqual(await dice(), [4, 'rotate(180deg)']);
  assert.equal(await page.$eval('.bw-ti-note', (el) => el.value), 'Close window one');
  await page.close();
});

test('the inspector marks the theme the host chose, light and dark', async () => {
  for (const dark of [false, true]) {
    const { page, deliver, problems } = await openInspector(month, { dark });
    for (const id of dark ? ['noir'] : ['gold', 'indigo', 'noir', 'cyan', 'rose', 'silver']) {
      await deliver(theaterState({ model: { theme: id } }));
      await settle(page);
      assert.equal(await page.$eval('.bw-ti-theme-on', (b) => b.dataset.themePill), id);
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

test('clearing the statistics asks first; Escape closes only the question', async () => {
  const none = await openInspector(theaterState({ model: { total_all_time: 0 } }));
  assert.equal(await none.page.$eval('[data-clear]', (b) => b.disabled), true);
  await none.page.close();

  const { page, sent, problems } = await openInspector();
  await page.click('[data-clear]');
  assert.equal(await page.$eval('.bw-ti-dialog-title', (el) => el.textContent), 'Clear all Theater Ticket stats?');
  await page.keyboard.press('Escape');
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
  // The DOM keeps the clip as the page wrote it; the browser writes its zero lengths out.
  assert.equal(await page.$eval('.bw-tk-clip', (el) => el.style.clipPath), 'inset(80.5px 0 0 0)');
  assert.ok(await page.$('.bw-tf-glint-band'));
  assert.ok(Number(await page.$eval('.bw-tk-slot', (el) => el.style.opacity)) > 0.9);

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
  assert.deepEqual(problems, []);
  await page.close();
});

test('the ticket takes every theme in the light and the dark, an unknown theme as silver', async () => {
  for (const dark of [false, true]) {
    const opened = await openTicket(month, { dark });
    await ticketAt(opened, { type: 'theater_enter', mode: 'eject' }, 1500);
    for (const id of dark ? ['noir'] : ['silver', 'indigo', 'noir', 'cyan', 'rose', 'purple']) {
      await opened.deliver(theaterState({ model: { theme: id, show_website: id !== 'cyan' } }));
      await settle(opened.page);
      assert.equal(await opened.page.$eval('.bw-tf', (el) => el.dataset.themeId), id === 'purple' ? 'silver' : id);
      assert.equal(Boolean(await opened.page.$('.bw-tf-spine')), id !== 'cyan');
    }
    assert.deepEqual(opened.problems, []);
    await opened.page.close();
  }
});

test('with reduced motion the ticket only fades in, its slot unlit', async () => {
  const opened = await openTicket(theaterState({ reduce_motion: true }));
  const { page } = opened;
  await ticketAt(opened, { type: 'theater_enter', mode: 'fade' }, 80);
  const half = await motionOf(page);
  assert.ok(half.opacity > 0.6 && half.opacity < 0.75, `opacity ${half.opacity}`);
  assert.equal(half.transform, 'translateY(0px) perspective(1636px) rotateX(0deg) scale(1)');
  assert.equal(await page.$eval('.bw-tk-slot', (el) => Number(el.style.opacity)), 0);
  await page.evaluate(() => window.__bwSetNow(1000 + 200));
  await settle(page);
  assert.equal((await motionOf(page)).opacity, 1);
  await page.close();
});

test('Escape closes the ticket', async () => {
  const opened = await openTicket();
  await ticketAt(opened, { type: 'theater_enter', mode: 'eject' }, 1500);
  await opened.page.keyboard.press('Escape');
  assert.equal((await ofType(opened.sent, 'theater_close')).length, 1);
  await opened.page.close();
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
  // The new line is in once the roll has played.
  await page.waitForFunction(() => document.querySelector('.bw-tf-note').classList.contains('bw-tf-reveal-idle'));
  assert.deepEqual(await note(), ['idle', '“Close window one”']);
  // Without animation the line simply changes.
  await deliver({ type: 'theater_signature_roll', next_note: 'Close window one', faces: [3, 1, 4], animate: false });
  assert.deepEqual(await note(), ['idle', '“Close window one”']);
  await page.close();
});
