// The random window's derived values and pure geometry, run in Node: the weight context with each
// key's chance, the weights' stepper, labels and lines, where its floating layers go, the
// clipboard card's titles and the composer's seed choice.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { load } from './support/modules.mjs';
import { hostState } from './support/states.mjs';

const rm = await load('src/windows/random/random-model.js');
const pm = await load('src/panel/model.js');

test('weight context: totals, custom count, chances of checked keys only', () => {
  const state = hostState('clean');
  const c = rm.weightContext(state);
  const context = { total: c.total, custom: c.custom, maxProb: c.maxProb, probs: state.random.selected.map((k) => [k, c.prob(k)]),
    outside: c.prob('scan.sweep') };
  // The host's own total agrees with the page's.
  assert.equal(context.total, hostState('clean').random.total_weight);
  assert.equal(context.custom, hostState('clean').random.custom_weight_count);
  const sum = context.probs.reduce((a, [, p]) => a + p, 0);
  assert.ok(Math.abs(sum - 1) < 1e-9, `${sum}`);
  assert.equal(context.outside, 0);
  assert.equal(context.maxProb, Math.max(...context.probs.map(([, p]) => p)));

  const ctx = (random, weights = {}) => rm.weightContext({ random, settings: { variant_weights: weights } });
  const empty = ctx({ selected: [], variants: [] });
  // A weighted key that is not among the stored texts counts toward the total but has no chance.
  const odd = ctx({ selected: ['tv', 'mower'], variants: ['tv', 'MOWER'] }, { tv: 12 });
  const flat = ctx({ selected: ['tv', 'mower', 'scan.sweep', 'scan.drift'], variants: ['tv', 'mower', 'scan.sweep', 'scan.drift'] });
  const edges = { empty: [empty.total, empty.maxProb, empty.prob('tv')], odd: [odd.total, odd.custom, odd.prob('tv'), odd.prob('mower')],
    flat: [flat.maxProb, flat.prob('scan.drift')] };
  assert.deepEqual(edges, { empty: [0, 0.01, 0], odd: [16, 1, 0.75, 0], flat: [0.25, 0.25] });
});

test('weights: stepper stops and ends, labels, tiers, "~1 in N closes"', () => {
  const { steppedWeight, chanceLine, oneIn } = rm;
  const result = {
    steps: [[1, -1], [1, 1], [2, -1], [4, 1], [4, -1], [5, 1], [5, -1], [3, 1], [33, -1], [32, 1], [40, 1], [40, -1]]
      .map(([w, d]) => steppedWeight(w, d)),
    labels: [1, 2, 4, 6, 5, 40].map((w) => `${pm.weightText(w)} ${pm.weightTier(w)}`),
    percents: [0, 0.125, 1 / 3, 1].map(pm.shareText),
    oneIn: [0.3, 0.25, 0.01, 0.9, 0.004].map(oneIn),
    lines: [chanceLine(0.04, true), chanceLine(0, false)],
  };
  assert.deepEqual(result, {
    steps: [null, 2, 1, 6, 2, 6, 2, 4, 20, 40, null, 32],
    labels: ['0.25× Rare', '0.5× Low', '1× Default', '1.5× Slight', '1.25× Default', '10× Dominant'],
    percents: ['0%', '12.5%', '33.3%', '100.0%'],
    oneIn: [3, 4, 100, 1, 250],
    lines: ['~1 in 25 closes', 'Unchecked · takes effect when selected'],
  });
});

test('popover side, clipboard titles and the composer\'s seed choice', () => {
  const { popoverPlacement, clipboardTitle, offersSeedChoice, contextMenuPlacement } = rm;
  const view = { width: 492, height: 600 };
  const rect = (left, top) => ({ left, top, width: 40, height: 20, bottom: top + 20, right: left + 40 });
  const result = {
    fits: popoverPlacement(rect(200, 300), { width: 256, height: 148 }, view),
    exact: popoverPlacement(rect(200, 424), { width: 256, height: 148 }, view).side,
    over: popoverPlacement(rect(200, 425), { width: 256, height: 148 }, view),
    leftEdge: popoverPlacement(rect(0, 10), { width: 248, height: 120 }, view).left,
    rightEdge: popoverPlacement(rect(470, 10), { width: 248, height: 120 }, view).left,
    menu: [contextMenuPlacement(480, 590, view), contextMenuPlacement(30, 40, view)],
    titles: [
      clipboardTitle({ action: 'import_new', name: 'Night', existing_name: null }),
      clipboardTitle({ action: 'update_existing', name: 'Night', existing_name: 'Night' }),
      clipboardTitle({ action: 'update_existing', name: 'Night', existing_name: 'Day' }),
    ],
    seeds: [['new', 2], ['new', 3], ['saveAs', 9], ['new', 0]].map(([m, n]) => offersSeedChoice(m, n)),
  };
  assert.deepEqual(result, {
    fits: { side: 'below', left: 92, top: 328 },
    exact: 'below',
    over: { side: 'above', left: 92, bottom: 183 },
    leftEdge: 8,
    rightEdge: 236,
    menu: [{ left: 292, top: 380 }, { left: 30, top: 40 }],
    titles: ['Preset in Clipboard: “Night”', 'Update in Clipboard: “Night”', 'Update “Day” → “Night”'],
    seeds: [false, true, false, false],
  });
});
