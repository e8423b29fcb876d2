// The guide page without a browser: where the sample and the card go, the effect list's height,
// the heading's reveal units, the timing curve (against the host's own vectors), the sound a
// pick plays, and the demo play hook with its fallbacks and tokens on a hand-moved clock.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import {
  stageGeometry, targetFrame, trayEdge, listHeight, tokenize, readGeometry, pageDimStops, erfc, revealStagger,
} from '../src/windows/onboarding/layout.js';
import {
  bezier, resolveSound, createPlayHook, createFlow, PLAY_FALLBACK_MS, PREPARING_FALLBACK_MS,
} from '../src/windows/onboarding/flow.js';

const WORK = { x: 0, y: 0, w: 1920, h: 1040 };
const VECTORS = JSON.parse(readFileSync(
  fileURLToPath(new URL('../../tests/fixtures/onboarding/cubic_bezier_vectors.json', import.meta.url)), 'utf8'));

// Timers and frames that run only when the test moves the clock.
function fakeClock() {
  let now = 0;
  let seq = 0;
  const timers = new Map();
  return {
    now: () => now,
    setTimeout: (fn, ms) => {
      timers.set(++seq, { at: now + ms, fn });
      return seq;
    },
    clearTimeout: (id) => timers.delete(id),
    frame: (fn) => {
      timers.set(++seq, { at: now + 16, fn });
      return seq;
    },
    cancelFrame: (id) => timers.delete(id),
    async advance(ms) {
      const end = now + ms;
      for (;;) {
        const due = [...timers.entries()].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at || a[0] - b[0]);
        if (!due.length) break;
        const [id, t] = due[0];
        timers.delete(id);
        now = t.at;
        t.fn();
        await Promise.resolve();
        await Promise.resolve();
      }
      now = end;
      await new Promise((r) => setImmediate(r));
    },
  };
}

test('the sample stands in the middle of a 1920 x 1040 work area with the card to its right', () => {
  const g = stageGeometry({ width: 1920, height: 1080, work: WORK, tray: null });
  assert.deepEqual(g.sample, { x: 498, y: 350, w: 520, h: 340 });
  assert.equal(g.demoCardX, 1082);
  assert.deepEqual(g.closeButton, { x: 972, y: 352, w: 46, h: 32 });
  // Right to left, the caption buttons and so the close button stand at the sample's top left.
  const rtl = stageGeometry({ width: 1920, height: 1080, work: WORK, tray: null }, 'left');
  assert.equal(rtl.closeSide, 'left');
  assert.deepEqual(rtl.sample, g.sample);
  assert.deepEqual(rtl.closeButton, { x: 498, y: 352, w: 46, h: 32 });
  // A small work area shrinks the sample and the gap.
  const small = stageGeometry({ width: 1000, height: 700, work: { x: 100, y: 20, w: 1000, h: 600 }, tray: null });
  assert.deepEqual(small.sample, { x: 190, y: 176, w: 440, h: 288 });
  assert.equal(small.demoCardX, 670);
});

test('the host geometry is read only with a size and a work area', () => {
  assert.equal(readGeometry(null), null);
  assert.equal(readGeometry({ width: 10, height: 10 }), null);
  assert.equal(readGeometry({ width: 10, height: null, work: WORK }), null);
  assert.deepEqual(readGeometry({ width: 10, height: 10, work: WORK, tray: { x: 1, y: 2, w: null, h: 4 } }),
    { width: 10, height: 10, work: WORK, tray: null });
});

test('the done card stands by the tray icon on the taskbar edge the icon is on', () => {
  const cases = [
    // edge, tray, expected card frame for 340 x 200
    ['bottom', { x: 1860, y: 1052, w: 24, h: 24 }, { x: 1568, y: 826 }],
    ['top', { x: 1700, y: 2, w: 24, h: 24 }, { x: 1408, y: 54 }],
    ['right', { x: 1900, y: 500, w: 20, h: 20 }, { x: 1526, y: 346 }],
    ['left', { x: 0, y: 400, w: 20, h: 20 }, { x: 64, y: 246 }],
    ['bottom', null, { x: 1568, y: 826 }],
  ];
  const works = { bottom: WORK, top: { x: 0, y: 40, w: 1920, h: 1040 }, right: { x: 0, y: 0, w: 1880, h: 1080 },
    left: { x: 50, y: 0, w: 1870, h: 1080 } };
  for (const [edge, tray, frame] of cases) {
    const geometry = stageGeometry({ width: 1920, height: 1080, work: works[edge], tray });
    if (tray) assert.equal(trayEdge(geometry), edge);
    assert.deepEqual(targetFrame('done', geometry, 340, 200), { ...frame, w: 340, h: 200 }, `${edge} ${tray ? '' : 'no tray'}`);
  }
  // A panel that reserves no room: its icon lies inside the work area, by the nearest screen edge.
  const full = { x: 0, y: 0, w: 1920, h: 1080 };
  const inside = [
    ['top', { x: 1884, y: 4, w: 24, h: 24 }, { x: 1568, y: 42 }],
    ['bottom', { x: 1860, y: 1050, w: 24, h: 24 }, { x: 1568, y: 836 }],
    ['right', { x: 1890, y: 500, w: 24, h: 24 }, { x: 1536, y: 348 }],
    ['left', { x: 4, y: 300, w: 24, h: 24 }, { x: 42, y: 148 }],
  ];
  for (const [edge, tray, frame] of inside) {
    const geometry = stageGeometry({ width: 1920, height: 1080, work: full, tray });
    assert.equal(trayEdge(geometry), edge, `${edge} inside the work area`);
    assert.deepEqual(targetFrame('done', geometry, 340, 200), { ...frame, w: 340, h: 200 }, `${edge} inside the work area`);
  }
  // Clamped into the work area, 12 from its edges.
  const corner = stageGeometry({ width: 1920, height: 1080, work: WORK, tray: { x: 1900, y: 1052, w: 24, h: 24 } });
  assert.deepEqual(targetFrame('done', corner, 340, 200), { x: 1568, y: 826, w: 340, h: 200 });
  const g = stageGeometry({ width: 1920, height: 1080, work: WORK, tray: null });
  assert.deepEqual(targetFrame('demo', g, 340, 300), { x: 1082, y: 370, w: 340, h: 300 });
  assert.deepEqual(targetFrame('consent', g, 440, 600), { x: 740, y: 220, w: 440, h: 600 });
  assert.deepEqual(targetFrame('paused', g, 300, 60), { x: 1604, y: 16, w: 300, h: 60 });
  // A card taller than the work area keeps its top margin.
  assert.equal(targetFrame('consent', g, 440, 2000).y, 12);
});

test('the effect list is as tall as its content up to the room the card has', () => {
  const cases = [
    // content, work height, reduced motion -> height
    [null, 1040, false, 320],
    [400, 1040, false, 402],
    [900, 1040, false, 738],        // 1040 - 24 - 278
    [900, 1040, true, 593],         // 145 less for the motion note
    [900, 400, false, 220],         // never below 220
    [null, 480, false, 220],
    [100, 1040, false, 102],
  ];
  for (const [content, work, reduced, height] of cases) {
    assert.equal(listHeight(content, work, reduced), height, `${content} ${work} ${reduced}`);
  }
});

test('headings reveal word by word and CJK characters one by one', () => {
  const cases = [
    ['Close the window on the left', ['Close ', 'the ', 'window ', 'on ', 'the ', 'left']],
    ['That’s a brindlewick.', ['That’s ', 'a ', 'brindlewick.']],
    ['关闭左边的窗口。', ['关', '闭', '左', '边', '的', '窗', '口。']],
    ['选择 Brindlewick 效果', ['选', '择 ', 'Brindlewick ', '效', '果']],
    ['ウィンドウを閉じる', ['ウ', 'ィ', 'ン', 'ド', 'ウ', 'を', '閉', 'じ', 'る']],
    ['창을 닫으세요', ['창', '을 ', '닫', '으', '세', '요']],
    ['', []],
  ];
  for (const [text, tokens] of cases) assert.deepEqual(tokenize(text), tokens, text);
  assert.equal(revealStagger(3), 32);
  assert.equal(revealStagger(10), 21);
});

test('the timing curve meets the host\'s vectors', () => {
  for (const c of VECTORS.cases) {
    c.x.forEach((x, i) => assert.ok(Math.abs(bezier(c.curve, x) - c.y[i]) <= VECTORS.tolerance,
      `${c.name} at ${x}: ${bezier(c.curve, x)} vs ${c.y[i]}`));
  }
  assert.equal(bezier([0, 0, 1, 1], 1.5), 1);
  assert.equal(bezier([0, 0, 1, 1], -1), 0);
});

test('the page dim leaves a soft hole around the tray icon', () => {
  const stops = pageDimStops(0.6, 1);
  assert.equal(stops.length, 25);
  assert.equal(stops[0].r, 0);
  assert.equal(stops[24].r, 48);
  assert.ok(stops[0].alpha < 0.6 * 0.04, `${stops[0].alpha}`);
  assert.ok(Math.abs(stops[24].alpha - 0.6) < 1e-3);
  assert.ok(Math.abs(stops[15].alpha - 0.6 * (1 - 0.97 * 0.5)) < 1e-6);  // r = 30: half the mask
  assert.deepEqual(pageDimStops(0.6, 0).map((s) => s.alpha), Array(25).fill(0.6));
  assert.ok(Math.abs(erfc(0) - 1) < 1e-7 && Math.abs(erfc(1) - 0.157299) < 1e-6 && Math.abs(erfc(-1) - 1.842701) < 1e-6);
});

const CATALOG = {
  tv: [{ id: 'default', sounds: ['crt-off', 'click'], default_sound: 'crt-off' }],
  portal: [{ id: 'vortex', sounds: ['swirl', 'chime'], default_sound: 'swirl' },
    { id: 'astral', sounds: ['stars', 'chime'], default_sound: 'stars' }],
};
const catalogHooks = (stored = {}) => ({
  styleOptions: (id) => (CATALOG[id]?.length > 1 ? CATALOG[id].map((s) => ({ id: s.id, title: s.id, sounds: s.sounds })) : []),
  effectSounds: (id) => CATALOG[id]?.[0]?.sounds ?? [],
  effectDefaultSound: (id) => CATALOG[id]?.[0]?.default_sound ?? 'click',
  defaultSound: (id, style) => stored[style ? `${id}.${style}` : id] ?? null,
});

test('a pick plays the remembered sound, else the settings\' one, else the first offered', () => {
  const cases = [
    // name, memory, stored, effect, style -> sound
    ['first offered', {}, {}, 'portal', 'astral', 'stars'],
    ['settings', {}, { 'portal.astral': 'chime' }, 'portal', 'astral', 'chime'],
    ['remembered wins', { 'portal:astral': 'stars' }, { 'portal.astral': 'chime' }, 'portal', 'astral', 'stars'],
    ['remembered but not offered', { 'portal:astral': 'swirl' }, {}, 'portal', 'astral', 'stars'],
    ['settings not offered', {}, { 'portal.vortex': 'stars' }, 'portal', 'vortex', 'swirl'],
    ['one-style effect', { tv: 'click' }, {}, 'tv', null, 'click'],
    ['unknown style: the first style\'s sounds', {}, {}, 'portal', 'nope', 'swirl'],
    ['no sounds at all', {}, {}, 'mystery', null, 'click'],
  ];
  for (const [name, memory, stored, effect, style, sound] of cases) {
    assert.equal(resolveSound(catalogHooks(stored), memory, effect, style), sound, name);
  }
});

function playHarness({ reduced = false } = {}) {
  const clock = fakeClock();
  const sent = [];
  const statics = [];
  const hook = createPlayHook({
    send: (type, body) => sent.push({ type, ...body }),
    reduceMotion: () => reduced,
    setStatic: (on) => statics.push(on),
    afterFrames: (n, fn) => clock.setTimeout(fn, n * 16),
    sampleRect: () => ({ x: 498, y: 350, w: 520, h: 340 }),
    clock,
  });
  const events = [];
  const play = (reuse = false) => hook.play('tv', 'default', 'crt-off', true, reuse, () => events.push('started'))
    .then(() => events.push('done'));
  return { clock, sent, statics, hook, events, play };
}

test('the play hook sends after two frames of the still look and follows the host by token', async () => {
  const h = playHarness();
  h.play();
  assert.deepEqual(h.sent, []);
  assert.deepEqual(h.statics, [true]);
  await h.clock.advance(32);
  assert.deepEqual(h.sent, [{ type: 'onboarding_play', effect: 'tv', style: 'default', sound: 'crt-off', play_sound: true,
    rect: { x: 498, y: 350, w: 520, h: 340 }, play_token: 1, reuse_snapshot: false }]);
  h.hook.onStarted({ play_token: 9 });  // another token: ignored
  assert.deepEqual(h.events, []);
  h.hook.onStarted({ play_token: 1 });
  h.hook.onPlayed({});  // no token: the pending play's
  await h.clock.advance(0);
  assert.deepEqual(h.events, ['started', 'done']);
  assert.equal(h.statics.at(-1), false);
  // Replies after the end, or with no play pending, change nothing.
  h.hook.onPlayed({ play_token: 1 });
  await h.clock.advance(PLAY_FALLBACK_MS);
  assert.deepEqual(h.events, ['started', 'done']);

  // A second play while one is pending takes over: the first one's replies count for nothing.
  h.play(true);
  assert.equal(h.sent.at(-1).play_token, 2);
  assert.equal(h.sent.at(-1).reuse_snapshot, true);  // at once, no still look
  h.play(true);
  h.hook.onPlayed({ play_token: 2 });
  await h.clock.advance(0);
  assert.deepEqual(h.events, ['started', 'done']);
  h.hook.onPlayed({ play_token: 3 });
  await h.clock.advance(0);
  assert.deepEqual(h.events, ['started', 'done', 'done']);
});

test('a host that never answers ends the play after 12 s, or 16 s once it said it is preparing', async () => {
  const h = playHarness();
  h.play();
  await h.clock.advance(PLAY_FALLBACK_MS - 1);
  assert.deepEqual(h.events, []);
  await h.clock.advance(1);
  assert.deepEqual(h.events, ['started', 'done']);

  h.play();
  await h.clock.advance(5000);
  h.hook.onPreparing({ play_token: 2 });
  assert.equal(h.statics.at(-1), false);
  await h.clock.advance(PREPARING_FALLBACK_MS - 1);
  assert.deepEqual(h.events, ['started', 'done']);
  await h.clock.advance(1);
  assert.deepEqual(h.events, ['started', 'done', 'started', 'done']);

  // A cancel forgets the play without ending it, and says so to the host.
  h.play();
  h.hook.cancelPlay();
  assert.equal(h.sent.at(-1).type, 'onboarding_cancel_play');
  await h.clock.advance(PREPARING_FALLBACK_MS);
  assert.equal(h.events.length, 4);
  assert.equal(h.sent.filter((m) => m.type === 'onboarding_play').length, 2);  // the cancelled one never went
});

test('with reduced motion the play hook sends nothing and the flow still moves on', async () => {
  const h = playHarness({ reduced: true });
  await h.play();
  assert.deepEqual(h.events, ['started', 'done']);
  assert.deepEqual(h.sent, []);

  const clock = fakeClock();
  const sent = [];
  let flow;
  const hook = createPlayHook({ send: (type, body) => sent.push({ type, ...body }), reduceMotion: () => flow.reduceMotion,
    setStatic: () => {}, afterFrames: (n, fn) => clock.setTimeout(fn, 16 * n), sampleRect: () => null, clock });
  flow = createFlow({ step: 1, reduceMotion: true, clock, hooks: { ...catalogHooks(), play: hook.play,
    cancelPlay: hook.cancelPlay, setDarkness: (level, ms, curve) => sent.push({ type: 'onboarding_dim', darkness: level, ms, curve }),
    defaultStyleRaw: () => null, canCapture: () => true, requestTray: () => {} } });
  flow.start();
  await clock.advance(0);
  assert.equal(flow.phase, 'ready');
  assert.deepEqual(sent, [{ type: 'onboarding_dim', darkness: 0.74, ms: 0, curve: [0.42, 0, 0.58, 1] }]);
  flow.closeSample();
  flow.closeSample();  // twice: still one demo
  await clock.advance(0);
  await clock.advance(149);
  assert.equal(flow.step, 1);
  await clock.advance(1);
  assert.equal(flow.step, 2);
  assert.equal(flow.focus, 'card');
  assert.ok(!sent.some((m) => m.type === 'onboarding_play'));
});
