// The first-run guide's steps as the host starts them and as keys and presses move them on: what
// the guide asks of the host, what each step offers and says, and what it sends back. Nothing here
// is measured or drawn: the guide opens in a DOM of its own (support/dom.mjs). Where the card and
// the sample stand, what hovers and what is drawn is judged in WebKitGTK (PagesLook.Guide,
// GuidePointer).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useDomPages } from './support/dom.mjs';
import { initOf, openGuide as openWith, typesOf, lastOf, until, phaseIs, stepIs } from './support/guide.mjs';

const env = useDomPages();

const openGuide = (options) => openWith(env.open, options);

test('the guide starts with the host and asks for the dim and the stage; a second init changes nothing', async () => {
  for (const appearance of ['light', 'dark']) {
    const { page, sent, deliver, problems } = await openGuide({ appearance });
    await phaseIs(page, 'ready');
    const types = await typesOf(sent);
    assert.ok(types.indexOf('onboarding_ready') < types.indexOf('onboarding_mode'));
    assert.deepEqual(await lastOf(sent, 'onboarding_mode'), { type: 'onboarding_mode', mode: 'stage' });
    assert.ok(types.includes('onboarding_tray'));
    assert.deepEqual(await lastOf(sent, 'onboarding_dim'),
      { type: 'onboarding_dim', darkness: 0.74, ms: 420, curve: [0.42, 0, 0.58, 1] });
    assert.deepEqual((await sent()).filter((m) => m.type === 'window' && m.op === 'title').at(-1),
      { type: 'window', op: 'title', title: 'Brindlewick Setup' });
    await deliver(initOf({ step: 3, consented: true }));
    assert.equal(await page.$eval('[data-phase]', (el) => el.dataset.step), '1');
    assert.ok(await page.$('[data-try-pill]'));
    assert.deepEqual(problems, []);
    await page.close();
  }
});

test('consent: Escape waits for an answer, the first run offers Quit, the usage switch and the details answer, Enter agrees', async () => {
  for (const appearance of ['light', 'dark']) {
    const { page, sent, problems } = await openGuide({ appearance, init: initOf({ step: 3, can_capture: false }) });
    await until(page, () => document.querySelector('[data-action="agree"]'));
    await page.keyboard.press('Escape');
    assert.ok(!(await typesOf(sent)).includes('onboarding_complete'));
    assert.ok(await page.$('[data-action="quit"]'));
    assert.equal(await page.$('[data-action="exit"]'), null);
    await page.click('[data-usage-switch]');
    assert.deepEqual(await lastOf(sent, 'onboarding_set_usage_stats'), { type: 'onboarding_set_usage_stats', on: false });
    await page.click('[data-usage-switch]');
    await page.click('[data-disclosure]');
    assert.equal(await page.$$eval('[data-detail-row]', (rows) => rows.length), 9);
    await page.click('[data-disclosure]');
    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press('Enter');
    await until(page, () => document.querySelector('[data-action="done"]'));
    assert.equal((await typesOf(sent)).filter((t) => t === 'onboarding_consent').length, 1);
    assert.ok(await page.$('[data-zero-capture]'));
    assert.deepEqual(problems, []);
    await page.close();
  }
});

test('Done and Escape finish; a replay offers Exit Guide; capture on shows no zero-capture callout', async () => {
  const { page, sent } = await openGuide({ init: initOf({ step: 3, consented: true }) });
  await until(page, () => document.querySelector('[data-action="done"]'));
  assert.equal(await page.$('[data-zero-capture]'), null);
  await page.keyboard.press('Escape');
  assert.deepEqual(await lastOf(sent, 'onboarding_complete'), { type: 'onboarding_complete', then: 'none' });
  await page.close();

  const replay = await openGuide({ init: initOf({ step: 1, replay: true }) });
  await phaseIs(replay.page, 'ready');
  assert.ok(await replay.page.$('[data-action="exit-guide"]'));
  await replay.page.keyboard.press('Escape');  // skip the demo
  await until(replay.page, () => document.querySelector('[data-action="exit"]'));
  assert.equal(await replay.page.$('[data-action="quit"]'), null);
  await replay.page.click('[data-action="exit"]');
  assert.ok((await typesOf(replay.sent)).includes('onboarding_dismiss'));
  await replay.page.close();
});

test('reduced motion shows the note and sends no play; Ctrl+Q quits', async () => {
  const reduced = await openGuide({ init: initOf({ reduce_motion: true }) });
  await phaseIs(reduced.page, 'ready');
  assert.ok(await reduced.page.$('[data-motion-note]'));
  assert.equal(await reduced.page.$('[data-sound-row]'), null);
  await reduced.page.click('[data-motion-note] .bw-ob-link');
  assert.ok((await typesOf(reduced.sent)).includes('onboarding_open_motion_settings'));
  await reduced.page.click('[data-sample] [data-caption="close"]');
  await stepIs(reduced.page, 2);
  assert.ok(!(await typesOf(reduced.sent)).includes('onboarding_play'));
  await reduced.page.keyboard.down('Control');
  await reduced.page.keyboard.press('q');
  await reduced.page.keyboard.up('Control');
  assert.ok((await typesOf(reduced.sent)).includes('onboarding_quit'));
  await reduced.page.close();
});
