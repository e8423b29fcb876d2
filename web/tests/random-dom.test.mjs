// The random window as its presets, composer, manager, menus and weights answer presses and keys:
// what it says and what it sends. Nothing here is measured or drawn: the window opens in a DOM of
// its own (support/dom.mjs). Its height and the settings page keeping its scroll are read where the
// program draws it (PagesLook.Random); its pictures are taken in the browser when asked for
// (random.test.mjs).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useDomPages } from './support/dom.mjs';
import { hostState } from './support/states.mjs';
import { openComposer } from './support/random.mjs';
import { load } from './support/modules.mjs';

const env = useDomPages();
const model = await load('src/windows/random/random-model.js');

const CALM = '6F1C2D3E-4A5B-4C6D-8E7F-90A1B2C3D4E5';
const PARTY = '0B9A8C7D-6E5F-4A3B-9C2D-1E0F2A3B4C5D';
const NEWER = 'D4C3B2A1-F6E5-4B7A-9D8C-5C4B3A2F1E0D';

const openRandom = (state) => env.open({ query: '?win=random', state, viewport: { width: 492, height: 700 } });
const settle = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
const typesSent = async (sent) => (await sent()).map((m) => (m.type === 'window' ? `window:${m.op}` : m.type));
const lastOf = async (sent, type) => (await sent()).filter((m) => m.type === type).at(-1);
const texts = (page, selector) => page.$$eval(selector, (els) => els.map((el) => el.textContent.trim()));
// A right press as the browser's: the buttons' events, then the menu's.
const rightClick = (page, selector) => page.$eval(selector, (el) => {
  for (const type of ['pointerdown', 'mousedown', 'pointerup', 'mouseup', 'contextmenu']) {
    const Kind = type.startsWith('pointer') ? PointerEvent : MouseEvent;
    el.dispatchEvent(new Kind(type, { bubbles: true, cancelable: true, composed: true, button: 2, view: window }));
  }
});
// Keys typed over a field's selected text: the selection goes, the typed text takes its place.
const typeOver = async (page, selector, text) => {
  await page.$eval(selector, (el) => {
    el.select();
    el.value = '';
  });
  await page.type(selector, text);
};

test('window: session, title, a dirty active preset, its actions and the footer', async () => {
  const { page, sent, deliver, problems } = await openRandom(hostState('session'));
  assert.equal(await page.title(), 'Brindlewick · Random Shuffle');
  assert.equal(await page.$eval('.bw-window-header-title', (el) => el.textContent), 'Customize Random Shuffle');
  assert.equal(await page.$eval('[data-variant-pill]', (el) => el.dataset.tip), '9 variants · Weighted');
  assert.ok((await typesSent(sent)).includes('random_session_begin'));

  assert.deepEqual(await texts(page, '.bw-rv-pill-name'), ['Evening Calm', 'Party Mix', 'Old Favourites', 'From a newer version']);
  const calm = `[data-preset="${CALM}"]`;
  // The pill's tooltip is the whole name, which a long one needs; its dot says it is unsaved.
  assert.equal(await page.$eval(calm, (el) => el.dataset.tip), 'Evening Calm');
  assert.equal(await page.$eval(`${calm} [data-dirty]`, (el) => el.dataset.tip), 'Unsaved changes');
  assert.ok(await page.$(`[data-preset="${NEWER}"].bw-rv-pill-unusable`));
  // Counts are the stored variants the catalogue knows; the weight badge counts custom weights.
  assert.deepEqual(await texts(page, `[data-preset="${PARTY}"] .bw-rv-pill-count, [data-preset="${NEWER}"] .bw-rv-pill-count`), ['4', '1']);
  assert.deepEqual(await texts(page, '[data-weight-count]'), ['1']);
  assert.deepEqual(await texts(page, '.bw-rw-footer button'), ['Cancel', 'Save & Done']);

  await page.click('[data-action="discard"]');
  assert.deepEqual(await lastOf(sent, 'preset_apply'), { type: 'preset_apply', id: CALM });
  await page.click('[data-action="save-preset"]');
  assert.ok((await typesSent(sent)).includes('preset_update_active'));
  // An unusable pill is only marked, and a second click unmarks it.
  await page.click(`[data-preset="${NEWER}"]`);
  assert.ok(await page.$(`[data-preset="${NEWER}"].bw-rv-pill-on`));
  await page.click(`[data-preset="${NEWER}"]`);
  assert.ok(await page.$(`[data-preset="${NEWER}"].bw-rv-pill-unusable`));
  assert.equal((await sent()).filter((m) => m.type === 'preset_apply').length, 1);

  // Shown again and focused: a new session check and a clipboard check.
  await deliver({ type: 'window_shown' });
  await page.evaluate(() => window.dispatchEvent(new Event('focus')));
  const types = await typesSent(sent);
  assert.equal(types.filter((t) => t === 'random_session_begin').length, 2);
  assert.ok(types.includes('clipboard_check'));

  await page.click('[data-action="save"]');
  assert.deepEqual((await typesSent(sent)).slice(-2), ['random_save', 'window:close']);
  assert.deepEqual(problems, []);
  await page.close();
});

test('clean preset: share with its check mark for 1.5 s, a failed copy shows nothing, Enter closes', async () => {
  const { page, sent, deliver } = await openRandom(hostState('clean'));
  assert.deepEqual(await texts(page, '.bw-rw-footer button'), ['Done']);
  await page.click('[data-action="share"]');
  assert.deepEqual(await lastOf(sent, 'preset_copy'), { type: 'preset_copy', id: CALM });
  await deliver({ type: 'preset_copied', id: CALM, ok: false });
  await settle(page);
  assert.equal(await page.$eval('[data-action="share"]', (b) => b.dataset.tip), 'Copy Share Text');
  const copiedAt = Date.now();
  await deliver({ type: 'preset_copied', id: CALM, ok: true });
  await settle(page);
  assert.equal(await page.$eval('[data-action="share"]', (b) => b.dataset.tip), 'Copied');
  await page.waitForFunction(() => document.querySelector('[data-action="share"]').dataset.tip === 'Copy Share Text');
  assert.ok(Date.now() - copiedAt >= 1400);

  // Enter on a focused control belongs to that control; elsewhere it closes (nothing to save).
  await page.$eval('[data-action="select-all"]', (el) => el.focus());
  await page.keyboard.press('Enter');
  assert.ok(!(await typesSent(sent)).includes('window:close'));
  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.press('Enter');
  const types = await typesSent(sent);
  assert.equal(types.at(-1), 'window:close');
  assert.ok(!types.includes('random_save'));
  await page.close();
});

test('composer: seed choice only above two variants, Enter creates without closing, Escape order', async () => {
  const { page, sent } = await openRandom(hostState('clean'));
  await openComposer(page);
  assert.equal(await page.evaluate(() => document.activeElement.className), 'bw-rv-name-field');
  assert.equal(await page.$eval('[data-action="create"]', (b) => b.disabled), true);
  assert.deepEqual(await texts(page, '[data-seed-option]'), ['From current (8)', 'Start minimal (2)']);
  await page.click('[data-seed-option="minimal"]');
  await page.type('.bw-rv-name-field', '  Late Night  ');
  await page.keyboard.press('Enter');
  assert.deepEqual(await lastOf(sent, 'preset_save_new'), { type: 'preset_save_new', name: 'Late Night', start_minimal: true });
  assert.ok(!(await typesSent(sent)).includes('window:close'));
  assert.equal(await page.$('[data-composer]'), null);

  // Escape: an open popover first, then the composer, and only then the window.
  await page.click('[data-action="new"]');
  await page.click('[data-speed="tv"]');
  assert.ok(await page.$('[data-popover="speed"]'));
  // Each Escape quickly after the one before, as a user's would: the closed popover's listener
  // is still there until the next paint.
  await page.keyboard.press('Escape');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('[data-popover="speed"]') && !document.querySelector('[data-composer]'));
  await settle(page);
  assert.ok(!(await typesSent(sent)).includes('window:close'));
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => window.__bwSent.at(-1)?.op === 'close');
  assert.equal((await typesSent(sent)).at(-1), 'window:close');
  await page.close();

  // Exactly two variants: no seed choice, and the preset starts from the current selection.
  const two = hostState('clean', { random: { variant_count: 2 } });
  const second = await openRandom(two);
  await openComposer(second.page);
  assert.equal(await second.page.$('[data-seed]'), null);
  await second.page.type('.bw-rv-name-field', 'Pair');
  await second.page.click('[data-action="create"]');
  assert.deepEqual(await lastOf(second.sent, 'preset_save_new'), { type: 'preset_save_new', name: 'Pair', start_minimal: false });
  await second.page.close();
});

test('manager and context menu: move ends, rename, delete confirmation', async () => {
  const { page, sent } = await openRandom(hostState('clean'));
  await page.click('[data-action="manage"]');
  assert.equal(await page.$eval('.bw-rv-manager-title', (el) => el.textContent), 'Manage Presets (4)');
  // Copied, as the page's own arrays are of its realm.
  const moves = structuredClone(await page.$$eval('[data-manager-row]', (rows) => rows.map((r) => [
    r.querySelector('[data-action="move-up"]').disabled, r.querySelector('[data-action="move-down"]').disabled])));
  assert.deepEqual(moves, [[true, false], [false, false], [false, false], [false, true]]);
  await page.click(`[data-manager-row="${PARTY}"] [data-action="move-up"]`);
  assert.deepEqual(await lastOf(sent, 'preset_move'), { type: 'preset_move', id: PARTY, delta: -1 });

  await page.click(`[data-manager-row="${PARTY}"] [data-action="rename"]`);
  await page.waitForFunction((row) => document.activeElement?.matches(`[data-manager-row="${row}"] .bw-rv-name-field`), {}, PARTY);
  await typeOver(page, `[data-manager-row="${PARTY}"] .bw-rv-name-field`, ' Confetti Night ');
  await page.keyboard.press('Enter');
  assert.deepEqual(await lastOf(sent, 'preset_rename'), { type: 'preset_rename', id: PARTY, name: 'Confetti Night' });

  await page.click(`[data-manager-row="${PARTY}"] [data-action="delete"]`);
  assert.ok(!(await typesSent(sent)).includes('preset_delete'));
  await page.click(`[data-manager-row="${PARTY}"] [data-action="confirm-delete"]`);
  assert.deepEqual(await lastOf(sent, 'preset_delete'), { type: 'preset_delete', id: PARTY });

  // The context menu deletes without asking and offers Apply only for usable presets.
  await rightClick(page, `[data-preset="${NEWER}"]`);
  assert.deepEqual(await texts(page, '.bw-rv-menu-item'), ['Copy Share Text', 'Rename', 'Duplicate', 'Delete']);
  await page.keyboard.press('Escape');
  await rightClick(page, `[data-preset="${PARTY}"]`);
  assert.deepEqual(await texts(page, '.bw-rv-menu-item'), ['Apply', 'Copy Share Text', 'Rename', 'Duplicate', 'Delete']);
  const deletes = (await sent()).filter((m) => m.type === 'preset_delete').length;
  await page.click('.bw-rv-menu-danger');
  assert.equal((await sent()).filter((m) => m.type === 'preset_delete').length, deletes + 1);
  assert.equal(await page.$('.bw-rv-menu'), null);
  await page.close();
});

test('clipboard card: titles and buttons for an update and an import', async () => {
  const cases = [
    ['offer-update', 'Update “Party Mix 2” → “Party Mix”', ['Ignore', 'Save as New', 'Update'],
      ['clipboard_dismiss', 'clipboard_save_as_new', 'clipboard_import']],
    ['offer-import', 'Preset in Clipboard: “Old Favourites”', ['Ignore', 'Import'], ['clipboard_dismiss', 'clipboard_import']],
  ];
  for (const [name, title, buttons, types] of cases) {
    const { page, sent } = await openRandom(hostState(name));
    assert.equal(await page.$eval('.bw-rv-clipboard-title', (el) => el.textContent), title, name);
    assert.deepEqual(await texts(page, '.bw-rv-clipboard button'), buttons, name);
    await page.$$eval('.bw-rv-clipboard button', (bs) => bs.forEach((b) => b.click()));
    assert.deepEqual((await sent()).filter((m) => m.type.startsWith('clipboard_') && m.type !== 'clipboard_check').map((m) => m.type), types);
    await page.close();
  }
  const { page } = await openRandom(hostState('dismissed'));
  assert.equal(await page.$('.bw-rv-clipboard'), null);
  await page.close();
});

test('weight mode: probability card, disabled stepper ends, the popover and its line', async () => {
  // No custom weights: the card appears only with weight mode, with a disabled reset.
  const flat = hostState('clean', { random: { weights: {}, custom_weight_count: 0 }, settings: { variant_weights: {} } });
  const first = await openRandom(flat);
  assert.equal(await first.page.$('[data-probability]'), null);
  await first.page.click('[data-action="weight-mode"]');
  assert.equal(await first.page.$eval('.bw-rv-prob-sub', (el) => el.textContent), 'All equal 1×');
  assert.equal(await first.page.$eval('[data-action="reset-weights"]', (b) => b.disabled), true);
  assert.equal(await first.page.$('[data-extremes]'), null);
  await first.page.close();

  const state = hostState('clean', { settings: { variant_weights: { ...hostState('clean').settings.variant_weights, 'chroma.orbit': 40 } },
    random: { weights: { ...hostState('clean').random.weights, 'chroma.orbit': 40 } } });
  const { page, sent, problems } = await openRandom(state);
  assert.ok(await page.$('[data-probability]'), 'custom weights show the card without weight mode');
  assert.equal(await page.$eval('[data-action="weight-mode"]', (b) => b.textContent.trim()), `Weights · ${state.random.custom_weight_count}`);
  await page.click('[data-action="weight-mode"]');
  await page.click('[data-effect="chroma"] .bw-rv-disclosure');
  const step = (key, which) => page.$eval(`[data-mixer="${key}"] [data-step="${which}"]`, (b) => b.disabled);
  assert.equal(await step('confetti.paper', 'down'), true, '0.25× cannot go lower');
  assert.equal(await step('confetti.paper', 'up'), false);
  assert.equal(await step('chroma.orbit', 'up'), true, '10× cannot go higher');
  assert.ok(await page.$('[data-mixer="confetti.paper"] .bw-rv-rare'), 'a rare weight shows amber');
  await page.click('[data-mixer="tv"] [data-step="up"]');
  assert.deepEqual(await lastOf(sent, 'random_set_weight'), { type: 'random_set_weight', key: 'tv', weight: 6, editing: false });

  await page.click('[data-mixer="tv"] [data-step="value"]');
  const line = await page.$eval('[data-chance]', (el) => el.textContent);
  const prob = model.weightContext(state).prob('tv');
  assert.equal(line, `Default · ~1 in ${Math.round(1 / prob)} closes`);
  await page.$eval('.bw-rv-stops', (el) => el.focus());
  await page.keyboard.press('ArrowRight');
  assert.deepEqual(await lastOf(sent, 'random_set_weight'), { type: 'random_set_weight', key: 'tv', weight: 6, editing: false });
  await page.click('[data-popover="weight"] [data-mark="20"]');
  assert.deepEqual(await lastOf(sent, 'random_set_weight'), { type: 'random_set_weight', key: 'tv', weight: 20, editing: false });
  // A press outside closes the popover (here on the window's own background), once it is drawn and
  // listens for one; the group pill sends the pack weight and closes.
  await settle(page);
  await page.click('.bw-rw-content');
  assert.equal(await page.$('.bw-rv-floating'), null);
  await page.click('[data-pack="included"] [data-group-pill]');
  await page.click('[data-popover="group"] [data-mark="8"]');
  assert.deepEqual(await lastOf(sent, 'random_set_pack_weight'), { type: 'random_set_pack_weight', pack: 'included', weight: 8 });
  assert.equal(await page.$('.bw-rv-floating'), null);
  assert.deepEqual(problems, []);
  await page.close();
});

// On the settings page's random route, Enter in a new preset's name does what Create does: one
// request, the host's new preset shown active, no unsaved changes. That the page stays where it
// was is read where it is laid out (PagesLook.Random).
test('settings page composer: Enter and Create end alike', async () => {
  const clean = hostState('clean');
  const created = { ...clean.random.presets[0], id: 'A1B2C3D4-0000-4000-8000-000000000001', name: 'Late Night' };
  const answered = hostState('clean', { random: { presets: [...clean.random.presets, created], active_preset_id: created.id,
    active_dirty: false, has_changes: false } });
  const outcome = async (how) => {
    const { page, sent, problems } = await env.open({ query: '?win=settings&route=random', state: clean,
      viewport: { width: 1000, height: 720 }, replies: { preset_save_new: [answered] } });
    await openComposer(page);
    await page.type('.bw-rv-name-field', 'Late Night');
    if (how === 'enter') await page.keyboard.press('Enter');
    else await page.click('[data-action="create"]');
    await page.waitForSelector(`[data-preset="${created.id}"]`);
    await settle(page);
    const result = {
      requests: (await sent()).filter((m) => m.type.startsWith('preset_') || m.type.startsWith('random_save')),
      active: await page.$eval(`[data-preset="${created.id}"]`, (el) => el.getAttribute('aria-pressed')),
      composer: Boolean(await page.$('[data-composer]')),
      unsaved: await page.$eval('[data-unsaved]', (el) => el.dataset.unsaved),
      problems,
    };
    await page.close();
    return result;
  };
  const create = await outcome('create');
  assert.deepEqual(create, { requests: [{ type: 'preset_save_new', name: 'Late Night', start_minimal: false }], active: 'true',
    composer: false, unsaved: 'hidden', problems: [] });
  assert.deepEqual(await outcome('enter'), create);
});

// The states random.test.mjs takes pictures of, with BW_WEB_PICTURES, open here without a page
// error. The random view as the settings page embeds it stands for the pictures' embedding page.
test('the pictured states: presets, a dirty preset, the clipboard card, weight mode, embedded', async () => {
  const cases = [
    ['presets', '?win=random', hostState('dismissed')],
    ['dirty', '?win=random', hostState('session', { settings: { appearance: 'dark' } })],
    ['clipboard', '?win=random', hostState('offer-update')],
    ['weights', '?win=random', hostState('clean', { settings: { appearance: 'dark' } }), async (page) => {
      await page.click('[data-action="weight-mode"]');
      await page.click('[data-mixer="prism.iris"] [data-step="value"]');
      await page.waitForSelector('[data-popover="weight"]');
    }],
    ['embedded', '?win=settings&route=random', hostState('clean', { settings: { sound_enabled: false } })],
  ];
  for (const [name, query, state, steps] of cases) {
    const { page, problems } = await env.open({ query, state, viewport: { width: 492, height: 900 } });
    await page.waitForSelector('.bw-rv-row');
    if (steps) await steps(page);
    await settle(page);
    assert.deepEqual(problems, [], name);
    await page.close();
  }
});
