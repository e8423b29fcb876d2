// The theater pages' arithmetic in Node: the face gradient, the barcode, the timing curves, the
// ticket's poses along its eject and return, and its tilt under the pointer.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { load } from './support/modules.mjs';

const shared = await load('src/windows/theater/shared.js');
const motion = await load('src/windows/theater-ticket/motion.js');
const face = await load('src/windows/theater/ticket-face.js');

const near = (actual, expected, what, eps = 1e-6) =>
  assert.ok(Math.abs(actual - expected) <= eps, `${what}: ${actual} is not ${expected}`);

test('the face gradient runs at right angles to the diagonal', () => {
  const { THEMES, faceGradient } = shared;
  assert.equal(faceGradient(THEMES.gold, 581, 199), 'linear-gradient(108.91deg, #F7D98B 0%, #E7B95C 50%, #C88C38 100%)');
  assert.equal(faceGradient(THEMES.noir, 10, 10), 'linear-gradient(135.00deg, #373238 0%, #242024 50%, #161316 100%)');
  assert.equal(faceGradient(THEMES.silver, 1440, 0), 'linear-gradient(90.00deg, #EEF2F7 0%, #D5DDE8 50%, #AEB9C9 100%)');
  // An unknown theme id is drawn as silver; dark faces get a gold pill.
  assert.equal(shared.themeOf('purple'), THEMES.silver);
  assert.equal(shared.pillColor(THEMES.noir), 'rgba(242, 195, 107, 0.18)');
  assert.equal(shared.pillColor(THEMES.gold), 'rgba(255, 255, 255, 0.34)');
});

test('barcode bars from the serial\'s first 15 bytes', () => {
  const cases = [
    ['BW-661C22', [1, 2, 3, 1, 2, 1, 2, 1, 2]],
    ['', []],
    ['AAAAAAAAAAAAAAAAAAAA', [3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2]],
    ['é', [1, 3]],  // two UTF-8 bytes: 0xC3 and 0xA9
  ];
  for (const [serial, widths] of cases) assert.deepEqual(shared.barcodeWidths(serial), widths, serial);
});

test('timing curves: bisected Béziers and the spring', () => {
  const { EASE, cubicBezier, spring } = shared;
  const curves = [
    [EASE.stage, 0.25, 0.8256223012046189], [EASE.stage, 0.5, 0.971779105385064],
    [EASE.easeOut, 0.5, 0.6846431874404083], [EASE.easeIn, 0.5, 0.3153568125595917],
    [EASE.easeInOut, 0.25, 0.129161930735705], [EASE.easeInOut, 0.5, 0.5],
    [EASE.stage, -1, 0], [EASE.stage, 0, 0], [EASE.stage, 1, 1], [EASE.stage, 7, 1], [EASE.stage, Number.NaN, 0],
    [EASE.linear, 0.3, 0.3], [EASE.linear, 1.4, 1], [EASE.linear, -0.2, 0],
    [cubicBezier(0, 0, 1, 1), 0.37, 0.37],
  ];
  for (const [curve, t, y] of curves) near(curve(t), y, `curve at ${t}`, 1e-7);

  const settle = spring(0.5, 0.76);
  const springs = [[0, 0], [-1, 0], [0.1, 0.4085800069668504], [0.25, 0.9459681680293592],
    [0.5, 1.0129401792823014], [1, 0.9999427518839437]];
  for (const [t, y] of springs) near(settle(t), y, `settle at ${t}`);
  near(spring(1, 1)(0.5), 0.821025553585931, 'critically damped at 0.5');
  // An under-damped spring overshoots, a damped one never does.
  let peak = 0;
  let damped = 0;
  for (let t = 0.001; t < 2; t += 0.001) {
    peak = Math.max(peak, settle(t));
    damped = Math.max(damped, spring(0.5, 1)(t));
  }
  near(peak, 1.0253826, 'overshoot', 1e-6);
  assert.ok(damped <= 1);
});

test('graphemes', () => {
  assert.equal(shared.truncateGraphemes('abcdefghijklmnopqrstuvwxyzABCD'), 'abcdefghijklmnopqrstuvwx');
  assert.equal(shared.truncateGraphemes('e\u0301'.repeat(30)), 'e\u0301'.repeat(24));
  assert.equal(shared.truncateGraphemes('👩‍👩‍👧👏🏽x', 2), '👩‍👩‍👧👏🏽');
});

test('ticket poses along the eject', () => {
  const { ticketFrame, MOTION, SLOT } = motion;
  const f0 = ticketFrame('eject', 0);
  assert.deepEqual([f0.y, f0.tilt, f0.scale, f0.opacity, f0.clip, f0.done], [-214, -22, 0.96, 0, true, false]);
  assert.deepEqual(f0.slot, SLOT.hidden);
  // The slot lights up from 16 ms on the stage curve.
  near(ticketFrame('eject', 86).slot.opacity, 0.971779105385064, 'slot at 86 ms');
  near(ticketFrame('eject', 86).slot.scaleX, 0.35 + 0.65 * 0.971779105385064, 'slot width at 86 ms');
  assert.equal(ticketFrame('eject', 56).opacity, 0);
  assert.equal(ticketFrame('eject', 121).opacity, 1);
  // A quarter second after it starts moving the spring has it nearly out.
  const f306 = ticketFrame('eject', 306);
  near(f306.y, -11.562812041717137, 'y at 306 ms');
  near(f306.scale, 0.9978387267211744, 'scale at 306 ms');
  near(f306.tilt, -1.1887003033540964, 'tilt at 306 ms');
  assert.equal(f306.glint.visible, true);
  assert.equal(f306.glint.reversed, false);
  const f681 = ticketFrame('eject', 681);
  assert.deepEqual([f681.clip, f681.glint.visible, f681.slot], [false, false, SLOT.hidden]);
  const rest = ticketFrame('eject', 1401);
  assert.equal(rest.done, true);
  near(rest.y, 0, 'settled y', 0.01);
  assert.deepEqual(ticketFrame('eject', 5000).spark, { opacity: 0, scale: 0.25 });
  assert.deepEqual(MOTION.settled, { scale: 1, tilt: 0, y: 0 });
});

test('ticket poses along the return', () => {
  const { ticketFrame, SLOT } = motion;
  const f0 = ticketFrame('return', 0);
  assert.deepEqual([f0.y, f0.tilt, f0.scale, f0.opacity, f0.clip], [0, 0, 1, 1, false]);
  const caught = ticketFrame('return', 105);
  near(caught.y, 9.99999542476756, 'caught y');
  near(caught.tilt, 4.499997941145402, 'caught tilt');
  assert.equal(caught.clip, true);
  assert.equal(caught.glint.reversed, true);
  near(caught.glint.progress, 1.45, 'glint starts');
  const f220 = ticketFrame('return', 220);
  near(f220.y, -17.047761207086857, 'y at 220 ms');
  near(f220.tilt, 1.5774650945515178, 'tilt at 220 ms');
  const spark = ticketFrame('return', 327.5).spark;
  near(spark.opacity, 0.6504110280683879, 'spark opacity');
  near(spark.scale, 1.0031075061844492, 'spark scale');
  near(ticketFrame('return', 350).spark.opacity, 0.95, 'spark at its brightest');
  near(ticketFrame('return', 420).spark.opacity, 0, 'spark out');
  assert.equal(ticketFrame('return', 335).opacity, 0);
  near(ticketFrame('return', 420).slot.scaleX, SLOT.snapping.scaleX, 'slot snapped shut');
  const end = ticketFrame('return', 441);
  assert.equal(end.done, true);
  near(end.y, -226, 'returned y', 1e-9);
  assert.equal(ticketFrame('return', 440).done, false);
});

test('fades, waiting and reduced motion', () => {
  const { ticketFrame, SLOT } = motion;
  assert.equal(ticketFrame('waiting', 99999).opacity, 0);
  near(ticketFrame('fade-in', 80).opacity, 0.6846431874404083, 'fade in half way');
  near(ticketFrame('fade-out', 80).opacity, 1 - 0.6846431874404083, 'fade out half way');
  assert.equal(ticketFrame('fade-in', 160).opacity, 1);
  assert.equal(ticketFrame('fade-in', 180).done, false);
  assert.equal(ticketFrame('fade-in', 181).done, true);
  assert.equal(ticketFrame('still', 0).opacity, 1);
  for (const [mode, e] of [['eject', 86], ['eject', 306], ['return', 220], ['return', 327.5]]) {
    const f = ticketFrame(mode, e, true);
    assert.deepEqual([f.y, f.tilt, f.scale, f.clip, f.glint.visible, f.slot, f.spark.opacity],
      [0, 0, 1, false, false, SLOT.hidden, 0], `${mode} at ${e} with reduced motion`);
  }
  assert.equal(ticketFrame('eject', 0, true).opacity, 1);  // the still ticket
});

test('tilt and light under the pointer, and the sway', () => {
  const { hoverPoint, tiltFor, autoMotion, shadowFilter } = motion;
  const corner = hoverPoint(82, 80.5);
  assert.deepEqual(corner, { x: 0, y: 0 });
  const tilt = tiltFor({ hover: corner });
  assert.deepEqual([tilt.rx, tilt.ry, tilt.light, tilt.tilting], [7, -9, corner, true]);
  assert.deepEqual(hoverPoint(0, 400), { x: 0, y: 1 });
  const centre = tiltFor({ hover: hoverPoint(450, 180) });
  near(centre.rx, 0, 'rx at the centre', 1e-9);
  near(centre.ry, 0, 'ry at the centre', 1e-9);
  // With the sway on, the pointer moves only the light.
  const swaying = tiltFor({ hover: corner, auto: true, seconds: 2 });
  const sway = autoMotion(2);
  assert.deepEqual([swaying.rx, swaying.ry, swaying.light], [sway.rx, sway.ry, corner]);
  near(sway.rx, 7.5 * Math.sin(2.8), 'sway rx');
  assert.deepEqual(tiltFor({ auto: true, seconds: 2 }).light, sway.light);
  assert.deepEqual(tiltFor({ hover: corner, reduceMotion: true }), { rx: 0, ry: 0, light: null, tilting: false });
  assert.equal(shadowFilter({ rx: 7, ry: -9, tilting: true }),
    'drop-shadow(0 1.5px 7px rgba(0, 0, 0, 0.16)) drop-shadow(7.65px 15.94px 56px rgba(0, 0, 0, 0.24))');
  assert.equal(shadowFilter({ rx: 0, ry: 0, tilting: false }),
    'drop-shadow(0 1.5px 7px rgba(0, 0, 0, 0.11)) drop-shadow(0.00px 10.00px 48px rgba(0, 0, 0, 0.19))');
  // The foil turns with the light.
  assert.equal(face.foilAngle(null), -45);
  assert.equal(face.foilAngle({ x: 1, y: 1 }), 60);
});
