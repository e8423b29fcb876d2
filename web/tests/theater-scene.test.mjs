// The exported ticket in Node: the payload taken from the theater state, drawScene's sway and
// sheen for a still and an animation frame (seen through a context that records what it is
// asked), and the export runner's frame-by-frame exchange with the host.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { load, sent } from './support/modules.mjs';
import { fixtureFile } from './support/server.mjs';

const scene = await load('src/windows/theater/scene.js');
const shared = await load('src/windows/theater/shared.js');
const bridge = await load('src/core/bridge.js');
const i18n = await load('src/core/i18n.js');
const fit = await load('src/core/text-fit.js');
const month = JSON.parse(readFileSync(fixtureFile('theater/month.json'), 'utf8'));

const near = (actual, expected, what, eps = 1e-9) =>
  assert.ok(Math.abs(actual - expected) <= eps, `${what}: ${actual} is not ${expected}`);

// A 2D context that notes transforms and gradients and measures every character as 7 px.
function recordingContext() {
  const calls = [];
  const gradient = (kind, args) => {
    const g = { kind, args, stops: [], addColorStop: (at, colour) => g.stops.push([at, colour]) };
    calls.push(['gradient', g]);
    return g;
  };
  const ctx = {
    calls,
    measureText: (text) => ({ width: [...String(text)].length * 7, fontBoundingBoxAscent: 10 }),
    createLinearGradient: (...args) => gradient('linear', args),
    createRadialGradient: (...args) => gradient('radial', args),
    getImageData: (x, y, w, h) => ({ data: new Uint8ClampedArray(w * h * 4).fill(200) }),
  };
  return new Proxy(ctx, {
    get(target, key) {
      if (key in target) return target[key];
      return (...args) => calls.push([key, ...args]);
    },
    set(target, key, value) {
      calls.push([`=${String(key)}`, value]);
      return true;
    },
  });
}

const payload = scene.makePayload(month);
const transforms = (ctx) => ctx.calls.filter((c) => c[0] === 'transform').map((c) => c.slice(1));
// The sheen: the linear gradient with the pink stop at 0.28.
const sheenOf = (ctx) => ctx.calls.find((c) => c[0] === 'gradient' && c[1].stops.some(([at]) => at === 0.28))[1];

test('the payload is the state at the start of the export', () => {
  assert.equal(payload.theme, shared.THEMES[month.model.theme] ?? shared.THEMES.silver);
  assert.equal(payload.serial, month.summary.serial);
  assert.equal(payload.note, month.model.note_clean);
  assert.equal(payload.showWebsite, month.model.show_website);
  assert.equal(payload.total, i18n.formatNumber(month.summary.total));
  assert.equal(payload.top.length, Math.min(5, month.summary.top.length));
  assert.equal(typeof payload.top[0].title, 'string');
  assert.equal(payload.top[0].count, month.summary.top[0].count);
  assert.equal(payload.activeDays, String(month.summary.active_days));
  assert.equal(payload.peakHour, month.summary.peak_hour_label);
  // The days as the language writes dates, not the host's ISO label.
  assert.equal(payload.range, 'Feb 6\u2009\u2013\u2009Mar 7, 2026');
  // An unknown theme is drawn as silver; at most five rows; an empty state still draws.
  const odd = scene.makePayload({ ...month, model: { ...month.model, theme: 'plum' },
    summary: { ...month.summary, top: Array.from({ length: 7 }, (_, i) => ({ id: `e${i}`, title_key: `E${i}`, count: i })) } });
  assert.equal(odd.theme, shared.THEMES.silver);
  assert.equal(odd.top.length, 5);
  assert.deepEqual(scene.makePayload({}).top, []);
});

test('a still has no sway and its sheen at 0.64; frame 9 of 36 sways at phase 0.25', () => {
  assert.equal(scene.framePhase(0, 1), null);
  assert.equal(scene.framePhase(9, 36), 0.25);
  assert.equal(scene.framePhase(0, 36), 0);

  const still = recordingContext();
  scene.drawScene(still, 1440, 540, payload, null);
  assert.deepEqual(transforms(still), [[1, 0, 0, 1, 0, 0]]);
  const s = sheenOf(still).args;
  near(s[0], -600 + 948 * (0.64 - 0.36), 'sheen start');
  near(s[2], -600 + 948 * (0.64 + 0.36), 'sheen end');
  // The ticket is scaled to the canvas: min(1440 / 1380, 540 / 500).
  assert.deepEqual(still.calls.find((c) => c[0] === 'scale').slice(1), [1440 / 1380, 1440 / 1380]);

  const sway = recordingContext();
  scene.drawScene(sway, 960, 420, payload, scene.framePhase(9, 36));
  const [[a, b, c, d, e, f]] = transforms(sway);
  // tiltY = 0.085, tiltX = cos(π/2) × 0.045 ≈ 0.
  near(a, 1 - 0.085 * 0.42, 'a');
  near(b, 0, 'b', 1e-12);
  near(c, 0.085 * 0.24, 'c');
  near(d, 1, 'd', 1e-12);
  assert.deepEqual([e, f], [0, 0]);
  near(sheenOf(sway).args[0], -600 + 948 * (0.94 - 0.36), 'sheen start at c = 0.94');
  // The shadow follows the sway.
  near(sway.calls.find((call) => call[0] === '=shadowOffsetX')[1], -0.085 * 140, 'shadow');
});

test('the runner draws one frame per acknowledgement and lets the buffer go at the end', async () => {
  const canvases = [];
  const stop = scene.installExportRunner({
    getState: () => month,
    makeCanvas: (w, h) => {
      const ctx = recordingContext();
      canvases.push({ w, h, ctx });
      return { getContext: (kind, options) => (assert.equal(kind, '2d'), assert.equal(options.willReadFrequently, true), ctx) };
    },
  });
  const settle = () => new Promise((r) => setTimeout(r, 0));
  const ofType = (type) => sent.filter((m) => m.type === type);
  sent.length = 0;
  bridge.dispatch({ type: 'shared_buffer', token: 'a'.repeat(64), size: 4 * 3 * 4,
    additional: { job_id: 7, kind: 'gif', width: 4, height: 3, frames: 3 } });
  await settle();
  assert.deepEqual(canvases.map(({ w, h }) => [w, h]), [[4, 3]]);
  assert.deepEqual(ofType('theater_export_frame_ready'), [{ type: 'theater_export_frame_ready', job_id: 7, index: 0 }]);
  // Another job's acknowledgement draws nothing; this job's draws the next frame, up to the last.
  bridge.dispatch({ type: 'theater_export_frame_ack', job_id: 6, index: 0 });
  for (const index of [0, 1, 2]) bridge.dispatch({ type: 'theater_export_frame_ack', job_id: 7, index });
  await settle();
  assert.deepEqual(ofType('theater_export_frame_ready').map((m) => m.index), [0, 1, 2]);
  const phases = transforms(canvases[0].ctx).map(([, , c]) => c / 0.24 / 0.085);
  near(phases[1], Math.sin((2 * Math.PI) / 3), 'frame 1 of 3 sways at a third of the loop');
  bridge.dispatch({ type: 'theater_export_end', job_id: 7 });
  await settle();
  bridge.dispatch({ type: 'theater_export_frame_ack', job_id: 7, index: 0 });
  await settle();
  assert.equal(ofType('theater_export_frame_ready').length, 3, 'nothing is drawn after the end');

  // Without a state the page gives the job up.
  stop();
  const stopEmpty = scene.installExportRunner({ getState: () => null, makeCanvas: () => assert.fail('no canvas') });
  bridge.dispatch({ type: 'shared_buffer', token: 'b'.repeat(64), size: 16, additional: { job_id: 8, width: 2, height: 2, frames: 1 } });
  await settle();
  assert.deepEqual(ofType('theater_export_abort'), [{ type: 'theater_export_abort', job_id: 8, message: 'no state' }]);
  stopEmpty();
});

// A 2D context that measures a text as 0.6 of its font size a character and notes each text drawn
// with the box it was fitted to.
function measuringContext() {
  const drawn = [];
  let size = 10;
  const measure = (text) => {
    const width = [...String(text)].length * size * 0.6;
    return { width, actualBoundingBoxLeft: 0, actualBoundingBoxRight: width, fontBoundingBoxAscent: size * 0.8,
      fontBoundingBoxDescent: size * 0.2 };
  };
  const ctx = {
    drawn,
    measureText: measure,
    set font(f) {
      size = Number(/([\d.]+)px/.exec(f)[1]);
    },
    fillText(text, x, y) {
      drawn.push({ text, x, y, size, width: measure(text).width, box: ctx.bwTextBox && { ...ctx.bwTextBox } });
    },
    createLinearGradient: () => ({ addColorStop() {} }),
    createRadialGradient: () => ({ addColorStop() {} }),
  };
  return new Proxy(ctx, {
    get: (target, key) => (key in target ? target[key] : () => {}),
    set: (target, key, value) => {
      if (key === 'font') target.font = value;
      else target[key] = value;
      return true;
    },
  });
}

// The signature field takes 24 characters; a longer note (from elsewhere) is drawn whole, smaller
// than its floor where the picture leaves it no room.
const FIELD_NOTE = 24;

test('every text of the exported ticket is drawn whole inside its box at its size or down to its floor, long names and seven-digit counts too', () => {
  const names = ['Flamme des Abgrunds im Morgengrauen', 'Ein sehr langer Effektname', 'Kurz', 'Zerknülltes Papier',
    'Zielscheibenexplosion'];
  const ticket = (note, website) => scene.makePayload({
    ...month,
    model: { ...month.model, note_clean: note, show_website: website },
    summary: { ...month.summary, total: 3164640, title_key: 'Regisseurin des ganzen Hauses bis zum Morgengrauen',
      period_label_key: 'Jahreskarte für das ganze Theater',
      top: names.map((title, i) => ({ id: `e${i}`, title_key: title, count: 2716464 - i * 100000 })) },
  });
  const cases = [
    [ticket('Eine sehr lange Widmung, die nicht auf eine Zeile passt, ganz und gar nicht', true), [1440, 540, null]],
    [ticket('Wunderbare Widmungszeile', true), [960, 420, 0.25]],
    [ticket('', false), [1280, 720, 0.5]],
    [ticket('Wunderbare Widmungszeile', false), [1440, 540, null]],
  ];
  for (const [p, [w, h, phase]] of cases) {
    const ctx = measuringContext();
    scene.drawScene(ctx, w, h, p, phase);
    const boxes = new Map();
    assert.deepEqual(ctx.drawn.filter((d) => d.text.includes('…')).map((d) => d.text), [], 'texts cut short');
    for (const d of ctx.drawn) {
      assert.ok(d.box, `"${d.text}" is drawn with its box`);
      const where = `"${d.text}" at ${w}x${h}`;
      assert.ok(d.x >= d.box.x - 0.5 && d.x + d.width <= d.box.x + d.box.w + 0.5, `${where} runs out of its box`);
      assert.ok(d.y - d.size * 0.8 >= d.box.y - 0.5 && d.y + d.size * 0.2 <= d.box.y + d.box.h + 0.5,
        `${where} stands outside its box`);
      assert.ok(d.box.size > 0, `${where}: its box notes the size it was laid out for`);
      const key = JSON.stringify(d.box);
      boxes.set(key, [...(boxes.get(key) ?? []), d.text]);
      if (p.note.length > FIELD_NOTE && d.box.text.includes(p.note)) continue;
      assert.ok(d.size >= d.box.size * fit.FIT_FLOOR - 0.01, `${where} is drawn at ${d.size} px, below the floor of ${d.box.size}`);
    }
    // Each text whole, over one line or two broken between words (the spine letter by letter).
    const bare = (text) => text.replace(/\s+/g, '');
    for (const [key, lines] of boxes) assert.equal(bare(lines.join('')), bare(JSON.parse(key).text));
    const shown = [...boxes.values()].map((lines) => lines.join(' '));
    for (const text of [p.total, p.title, ...p.top.map((r) => r.title), i18n.formatNumber(2716464)]) {
      assert.ok(shown.includes(text), `"${text}" is drawn`);
    }
  }
});
