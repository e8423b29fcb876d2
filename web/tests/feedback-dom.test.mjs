// The feedback window as it is typed into and answered: what it says, what it sends and when it
// sends nothing. Nothing here is measured or drawn: the window opens in a DOM of its own
// (support/dom.mjs). The height it asks for and its pictures are for the browser
// (feedback.test.mjs).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useDomPages } from './support/dom.mjs';
import { hostState } from './support/states.mjs';
import { SUMMARY, ENV, lastOf, typeMessage } from './support/feedback.mjs';

const env = useDomPages();

// The system's clipboard, stood in for: what the page writes is what it reads back.
function standInClipboard() {
  let held = '';
  Object.defineProperty(navigator, 'clipboard', { configurable: true, value: {
    writeText: async (text) => {
      held = String(text);
    },
    readText: async () => held,
  } });
}

const openFeedback = (query = '', state = hostState('full')) => env.open({
  query: `?win=feedback${query}`, state, viewport: { width: 400, height: 396 }, setup: standInClipboard });
const settle = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

test('quick send: typing, counter, send, a rate-limited answer keeps the message, then sent and Done', async () => {
  const { page, sent, deliver, problems } = await openFeedback();
  // The title is set in an effect after the first render, which tells the host the same title:
  // read once that has run.
  await page.waitForFunction(() => window.__bwSent.some((m) => m.type === 'window' && m.op === 'title'));
  assert.equal(await page.title(), 'Brindlewick · Feedback');
  assert.equal(await page.$eval('.bw-window-header-title', (el) => el.textContent), 'Send Feedback');
  // The page asks for the summary once, and shows it when it comes.
  assert.equal((await sent()).filter((m) => m.type === 'feedback_hello').length, 1);
  await deliver(ENV);
  await settle(page);
  assert.equal(await page.$eval('[data-summary]', (el) => el.textContent), SUMMARY);
  assert.equal(await page.$eval('[data-counter]', (el) => el.textContent), '0 / 1,000');
  assert.equal(await page.$eval('[data-action="send"]', (b) => b.disabled), true);

  // Spaces alone cannot be sent; an invalid reply address blocks sending too.
  await typeMessage(page, '    ');
  assert.equal(await page.$eval('[data-action="send"]', (b) => b.disabled), true);
  await typeMessage(page, 'a'.repeat(1200));
  assert.equal(await page.$eval('.bw-fb-message', (el) => el.value.length), 1000);
  assert.equal(await page.$eval('[data-counter]', (el) => el.textContent), '1,000 / 1,000');
  await typeMessage(page, ' The window of my editor closed without a play. ');
  assert.equal(await page.$('[data-email-hint]'), null);
  await page.type('.bw-fb-email input', 'me@home');
  assert.equal(await page.$eval('.bw-fb-email input', (el) => el.getAttribute('aria-invalid')), 'true');
  assert.equal(await page.$eval('[data-action="send"]', (b) => b.disabled), true);
  // The outline and the disabled Send come with the reason, read out with the field.
  assert.equal(await page.$eval('[data-email-hint]', (el) => el.textContent.trim()),
    'Enter a whole e-mail address, like name@example.com, or leave the field empty.');
  assert.equal(await page.$eval('.bw-fb-email input', (el) => el.getAttribute('aria-describedby')), 'bw-fb-email-hint');
  await page.type('.bw-fb-email input', '.example ');
  assert.equal(await page.$('[data-email-hint]'), null);
  await page.click('[data-category="idea"]');
  assert.equal(await page.$('[data-action="diagnostics"]'), null, 'diagnostics belong to bug reports only');
  await page.click('[data-category="bug"]');
  await page.click('.bw-fb-env input');
  assert.equal(await page.$('[data-summary]'), null);

  await page.click('[data-action="send"]');
  assert.deepEqual(await lastOf(sent, (m) => m.type === 'feedback_submit'), {
    type: 'feedback_submit', category: 'bug', message: 'The window of my editor closed without a play.',
    email: 'me@home.example', include_environment: false,
  });
  assert.ok(await page.$('.bw-fb-spinner'));
  assert.equal(await page.$eval('[data-action="send"]', (b) => b.disabled), true);
  // A second press while sending sends nothing more.
  await page.keyboard.down('Control');
  await page.$eval('.bw-fb-message', (el) => el.focus());
  await page.keyboard.press('Enter');
  await page.keyboard.up('Control');
  assert.equal((await sent()).filter((m) => m.type === 'feedback_submit').length, 1);

  await deliver({ type: 'feedback_result', outcome: 'rate_limited' });
  await settle(page);
  assert.equal(await page.$eval('.bw-fb-failure', (el) => el.textContent.trim()), 'Too many attempts. Wait a minute and try again.');
  assert.equal(await page.$eval('.bw-fb-message', (el) => el.value), ' The window of my editor closed without a play. ');
  // Editing after a failure clears it.
  await page.type('.bw-fb-message', '!');
  assert.equal(await page.$('.bw-fb-failure'), null);

  // Ctrl+Enter in the message sends again; a result that arrives while not sending is ignored.
  await page.keyboard.down('Control');
  await page.keyboard.press('Enter');
  await page.keyboard.up('Control');
  assert.equal((await sent()).filter((m) => m.type === 'feedback_submit').length, 2);
  await deliver({ type: 'feedback_result', outcome: 'ok' });
  await settle(page);
  assert.equal(await page.$eval('.bw-fb-sent-title', (el) => el.textContent), 'Feedback received—thank you!');
  assert.equal(await page.$('.bw-fb-tabbar'), null);
  await deliver({ type: 'feedback_result', outcome: 'offline' });
  await settle(page);
  assert.ok(await page.$('.bw-fb-sent'));
  await page.click('[data-action="done"]');
  assert.deepEqual(await lastOf(sent, (m) => m.type === 'window' && m.op === 'close'), { type: 'window', op: 'close' });
  assert.deepEqual(problems, []);
  await page.close();
});

test('Enter in the reply field sends; Escape closes; diagnostics ask the host', async () => {
  const { page, sent } = await openFeedback();
  await typeMessage(page, 'Hello');
  await page.$eval('.bw-fb-email input', (el) => el.focus());
  await page.keyboard.press('Enter');
  assert.equal((await sent()).filter((m) => m.type === 'feedback_submit').length, 1);
  await page.click('[data-action="diagnostics"]');
  assert.ok((await sent()).some((m) => m.type === 'feedback_open_diagnostics'));
  await page.keyboard.press('Escape');
  assert.ok((await sent()).some((m) => m.type === 'window' && m.op === 'close'));
  await page.close();
});

test('a 1500-unit prefill shows the first 1000 units; a later report replaces the draft', async () => {
  const report = `Diagnostics\n${'x'.repeat(1500)}`;
  const { page, deliver } = await openFeedback(`&prefill=${encodeURIComponent(report)}`);
  assert.equal(await page.$eval('.bw-fb-message', (el) => el.value), report.slice(0, 1000));
  assert.equal(await page.$eval('[data-category="bug"]', (el) => el.getAttribute('aria-checked')), 'true');
  await page.click('[data-tab="channels"]');
  await deliver({ type: 'feedback_prefill', summary: 'Second report' });
  await settle(page);
  assert.equal(await page.$eval('[data-tab="direct"]', (el) => el.getAttribute('aria-selected')), 'true');
  assert.equal(await page.$eval('.bw-fb-message', (el) => el.value), 'Second report');
  await page.close();
});

test('e-mail tab: Compose opens the mail link, Copy copies the summary', async () => {
  const { page, sent, deliver } = await openFeedback();
  await deliver(ENV);
  await page.click('[data-tab="channels"]');
  await settle(page);
  assert.equal(await page.$eval('[data-channel="email"] .bw-fb-channel-detail', (el) => el.textContent), 'support@brindlewick.example');
  assert.equal(await page.$('[data-action="send"]'), null, 'nothing to send from the e-mail tab');
  await page.click('[data-channel="email"] button');
  const opened = await lastOf(sent, (m) => m.type === 'open_url');
  assert.equal(opened.url, `mailto:support@brindlewick.example?subject=Brindlewick%20%C2%B7%20Bug&body=---%0D%0A${encodeURIComponent(SUMMARY)}`);

  await page.click('[data-channel="summary"] button');
  // The row lights and says "Copied" together, for 1.8 s: both are read in one look.
  await page.waitForFunction(() => document.querySelector('[data-channel="summary"].bw-fb-channel-highlighted button')
    ?.textContent === 'Copied');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), SUMMARY);
  await page.close();
});

test('a build without a service or a support address: no Send, the e-mail tab greyed, and it says so', async () => {
  const cases = [
    { sends: false, support: '', send: false, emailTab: false },
    { sends: false, support: 'support@brindlewick.example', send: false, emailTab: true },
    { sends: true, support: '', send: true, emailTab: false },
  ];
  for (const c of cases) {
    const { page, deliver, problems } = await openFeedback();
    await deliver({ ...ENV, support_email: c.support, sends: c.sends });
    await typeMessage(page, 'Closing the terminal played nothing.');
    const name = `sends=${c.sends} support=${c.support !== ''}`;
    assert.equal(!!(await page.$('[data-action="send"]')), c.send, name);
    assert.equal(await page.$eval('.bw-fb-footer', (el) => el.textContent.includes('This build sends no feedback.')), !c.sends, name);
    assert.equal(await page.$eval('[data-tab="channels"]', (b) => b.disabled), !c.emailTab, name);
    await page.click('[data-tab="channels"]');
    await settle(page);
    assert.equal(await page.$eval('[data-tab="channels"]', (b) => b.getAttribute('aria-selected')), String(c.emailTab), name);
    assert.equal(!!(await page.$('[data-channel="email"]')), c.emailTab, name);
    assert.deepEqual(problems, [], name);
    await page.close();
  }
});

// The states its pictures show (feedback.test.mjs, with BW_WEB_PICTURES), each reached as there
// and read for a page error.
test('the pictured states open without a page error: direct, e-mail, failed, without a service and sent', async () => {
  const typed = (page) => typeMessage(page, 'Closing the terminal played nothing the first time.');
  const sendAnswered = (outcome) => async (page, deliver) => {
    await typeMessage(page, 'More confetti, please.');
    await page.click('[data-action="send"]');
    await deliver({ type: 'feedback_result', outcome });
  };
  const cases = [
    ['direct', 'light', async (page) => typed(page), '.bw-fb-tabbar'],
    ['email', 'dark', async (page) => page.click('[data-tab="channels"]'), '[data-channel="email"]'],
    ['failed', 'light', sendAnswered('offline'), '.bw-fb-failure'],
    ['no-service', 'light', async (page, deliver) => {
      await deliver({ ...ENV, support_email: '', sends: false });
      await typed(page);
    }, '.bw-fb-footer'],
    ['sent', 'light', sendAnswered('ok'), '.bw-fb-sent'],
  ];
  for (const [name, appearance, steps, shows] of cases) {
    const { page, deliver, problems } = await openFeedback('', hostState('full', { settings: { appearance } }));
    await deliver(ENV);
    await steps(page, deliver);
    await settle(page);
    assert.ok(await page.$(shows), `${name}: no ${shows}`);
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), appearance, name);
    assert.deepEqual(problems, [], name);
    await page.close();
  }
});
