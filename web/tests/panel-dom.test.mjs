// The tray panel without a browser: what it says for each host state it is looked at in, the
// commands its controls send, the tab it builds later and its shortcuts. Its heights, scrolling,
// slider drags and keyboard walk need layout and stay in panel.test.mjs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useDomPages } from './support/dom.mjs';
import { copying } from './support/dom-copies.mjs';
import { panelState } from './support/panel-state.mjs';
import { PANEL_LOOKS } from './support/panel-looks.mjs';

const BLEED = { left: 44, top: 34, right: 44, bottom: 52 };
const env = useDomPages();

async function openPanel(over = {}) {
  const opened = copying(await env.open({ query: '?win=panel', state: panelState(over),
    viewport: { width: 308 + BLEED.left + BLEED.right, height: 1500 } }));
  await opened.deliver({ type: 'window_metrics', maxHeight: 1400, bleed: BLEED, anchor: 'bottom' });
  return opened;
}
// Two frames on: whatever a change set going has rendered.
const frames = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

test('each looked-at state: its theme, the current pack\'s tag, the notes and the random presets', async () => {
  // One page for all of them, each state delivered by the host in turn.
  const { page, problems, deliver } = await openPanel();
  for (const [name, over] of PANEL_LOOKS) {
    await deliver(panelState(over));
    await frames(page);
    const facts = await page.evaluate(() => ({
      tag: document.querySelector('[data-current-tag]')?.textContent.trim() ?? null,
      notes: [...document.querySelectorAll('[data-note]')].map((n) => n.dataset.note),
      pills: [...document.querySelectorAll('.bw-preset-pill:not(.bw-preset-customize)')].map((p) => [p.textContent.trim(),
        p.getAttribute('aria-pressed'), p.disabled]),
      theme: document.documentElement.dataset.theme,
    }));
    assert.deepEqual(problems, [], name);
    if (name === 'dark') assert.equal(facts.theme, 'dark');
    if (name === 'collapsed') assert.equal(facts.tag, 'Velvet Bloom');
    if (name === 'notes') {
      assert.deepEqual(facts.notes, ['edition', 'update', 'motion']);
      assert.ok(await page.$('.bw-setup-card'));
      assert.match(await page.$eval('[data-note="motion"]', (n) => n.textContent), /desktop settings/);
    }
    if (name === 'random') {
      assert.deepEqual(facts.pills, [['Calm', 'false', false], ['Party mix', 'true', false], ['Lonely', 'false', true]]);
      assert.equal(await page.$eval('.bw-now-title', (n) => n.textContent.trim()), 'Party mix · 9 variants');
    }
  }
  await page.close();
});

test('the library\'s controls: a tile chooses its effect, a pack\'s header folds the pack', async () => {
  const { page, sent } = await openPanel({ settings: { collapsed_packs: ['cyber', 'mirage'] } });
  const before = (await sent()).length;
  await page.click('[data-effect="scan"]');
  await page.click('[data-pack="launch"] .bw-pack-header');
  const commands = (await sent()).slice(before).filter((m) => m.type !== 'window');
  assert.deepEqual(commands, [{ type: 'choose_effect', effect: 'scan' }, { type: 'toggle_pack_collapsed', pack: 'launch' }]);
  await page.close();
});

test('the tab not shown is built once the window has shown, or at once when it is switched to', async () => {
  const built = (page) => page.evaluate(() => ['effects', 'general']
    .map((id) => document.querySelector(`[data-pane="${id}"]`).childElementCount > 0));
  const shown = await openPanel();
  assert.deepEqual(await built(shown.page), [true, false]);
  await shown.deliver({ type: 'window_shown' });
  await shown.page.waitForFunction(() => document.querySelector('[data-pane="general"]').childElementCount > 0);
  assert.deepEqual(await built(shown.page), [true, true]);
  assert.deepEqual(shown.problems, []);
  await shown.page.close();

  const switched = await openPanel();
  await switched.page.click('[data-tab="general"]');
  await frames(switched.page);
  assert.deepEqual(await built(switched.page), [true, true]);
  assert.ok(await switched.page.$('[data-pane="general"] [data-item="general.language"]'));
  await switched.page.close();
});

test('Ctrl+T plays the test animation and Escape closes the panel', async () => {
  const { page, sent } = await openPanel({ settings: { collapsed_packs: ['launch', 'cyber', 'mirage'], effect: 'tv' } });
  const before = (await sent()).length;
  await page.keyboard.down('Control');
  await page.keyboard.press('t');
  await page.keyboard.up('Control');
  await page.keyboard.press('Escape');
  assert.deepEqual((await sent()).slice(before), [{ type: 'play_test' }, { type: 'window', op: 'close' }]);
  await page.close();
});
