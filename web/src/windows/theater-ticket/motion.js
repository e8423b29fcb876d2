// The ticket's motion as numbers: where it stands at each instant of its eject, return and fades,
// how the slot and the spark light up, the glint's sweep, and how the ticket tilts towards the
// pointer or sways by itself. Pure, so both the page and the tests read the same poses.
import { EASE, cubicBezier, spring } from '../theater/shared.js';

// The canvas, the ticket on it (its top edge is the slot line) and the slot's centre.
export const CANVAS = Object.freeze({ width: 900, height: 360 });
export const TICKET = Object.freeze({ x: 82, y: 80.5, width: 736, height: 199 });
export const SLOT_CENTRE = Object.freeze({ x: 450, y: 80.5 });

export const MOTION = Object.freeze({
  tucked: { scale: 0.96, tilt: -22, y: -214 },
  settled: { scale: 1, tilt: 0, y: 0 },
  returnCatch: { scale: 1.006, tilt: 4.5, y: 10 },
  returned: { scale: 0.955, tilt: -21, y: -226 },
});

export const SLOT = Object.freeze({
  hidden: { opacity: 0, scaleX: 0.35 },
  lit: { opacity: 1, scaleX: 1 },
  closing: { opacity: 0, scaleX: 0.75 },
  snapping: { opacity: 0, scaleX: 0.03 },
});

// The signature line's reveal: opacity, vertical offset, blur, scale from the left, hairline.
export const REVEAL = Object.freeze({
  idle: { opacity: 0.88, y: 0, blur: 0, scale: 1, hairline: 0.16 },
  rollingOut: { opacity: 0.14, y: -3.5, blur: 2.2, scale: 0.975, hairline: 0.42 },
  stagingIn: { opacity: 0, y: 6, blur: 2.2, scale: 0.975, hairline: 0.42 },
});

export const CURVES = Object.freeze({
  settle: spring(0.5, 0.76),
  catch: cubicBezier(0.22, 1, 0.36, 1),
  return: cubicBezier(0.55, 0.04, 0.88, 0.22),
  snap: cubicBezier(0.55, 0.05, 0.85, 0.15),
});

export const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
export const prog = (e, start, duration, curve) => curve(clamp((e - start) / duration, 0, 1));

// Every number of `a` moved towards `b` by p (p may overshoot).
export function mix(a, b, p) {
  const out = {};
  for (const key of Object.keys(a)) out[key] = a[key] + (b[key] - a[key]) * p;
  return out;
}

const SPARK_OFF = Object.freeze({ opacity: 0, scale: 0.25 });
const NO_GLINT = Object.freeze({ visible: false, progress: 0, reversed: false });

function frame(pose, { opacity = 1, slot = SLOT.hidden, spark = SPARK_OFF, glint = NO_GLINT, clip = false, done = false } = {}) {
  return { ...pose, opacity, slot, spark, glint, clip, done };
}

function ejectFrame(e) {
  const pose = e < 56 ? MOTION.tucked : mix(MOTION.tucked, MOTION.settled, CURVES.settle((e - 56) / 1000));
  const opacity = e < 56 ? 0 : prog(e, 56, 65, EASE.easeOut);
  let slot = SLOT.hidden;
  if (e >= 16 && e < 401) slot = mix(SLOT.hidden, SLOT.lit, prog(e, 16, 140, EASE.stage));
  else if (e >= 401 && e < 681) slot = mix(SLOT.lit, SLOT.closing, prog(e, 401, 220, EASE.stage));
  const glint = e >= 256 && e < 681
    ? { visible: true, progress: -1.2 + 3.6 * prog(e, 256, 520, EASE.stage), reversed: false }
    : NO_GLINT;
  return frame(pose, { opacity, slot, glint, clip: e < 681, done: e > 1400 });
}

function returnFrame(e) {
  let pose = MOTION.settled;
  if (e >= 38 && e < 105) {
    pose = mix(MOTION.settled, MOTION.returnCatch, prog(e, 38, 68, CURVES.catch));
  } else if (e >= 105) {
    const caught = mix(MOTION.settled, MOTION.returnCatch, CURVES.catch(67 / 68));
    pose = mix(caught, MOTION.returned, prog(e, 105, 230, CURVES.return));
  }
  const opacity = 1 - prog(e, 275, 60, EASE.easeIn);
  const slot = e < 305
    ? mix(SLOT.hidden, SLOT.lit, prog(e, 0, 105, CURVES.catch))
    : mix(SLOT.lit, SLOT.snapping, prog(e, 305, 115, CURVES.snap));
  let spark = SPARK_OFF;
  if (e >= 305 && e < 350) {
    const p = prog(e, 305, 45, EASE.easeOut);
    spark = { opacity: 0.95 * p, scale: 0.25 + 1.1 * p };
  } else if (e >= 350) {
    const p = prog(e, 350, 70, EASE.easeIn);
    spark = { opacity: 0.95 * (1 - p), scale: 1.35 - 1.1 * p };
  }
  const glint = e >= 105 && e < 300
    ? { visible: true, progress: 1.45 - 2.1 * prog(e, 105, 195, EASE.easeInOut), reversed: true }
    : NO_GLINT;
  return frame(pose, { opacity, slot, spark, glint, clip: e >= 38, done: e > 440 });
}

// The ticket at `e` ms into its timeline: mode "waiting", "eject", "fade-in", "return",
// "fade-out" or "still". With reduced motion the ticket only ever fades.
export function ticketFrame(mode, e, reduceMotion = false) {
  if (mode === 'waiting') return frame(MOTION.tucked, { opacity: 0 });
  if (mode === 'still' || (reduceMotion && mode === 'eject')) return frame(MOTION.settled, { done: true });
  if (mode === 'fade-in' || mode === 'fade-out') {
    const p = EASE.easeOut(Math.min(1, e / 160));
    return frame(MOTION.settled, { opacity: mode === 'fade-in' ? p : 1 - p, done: e > 180 });
  }
  const f = mode === 'eject' ? ejectFrame(e) : returnFrame(e);
  if (!reduceMotion) return f;
  return frame(MOTION.settled, { opacity: f.opacity, done: f.done });
}

// The pointer over the ticket as 0 to 1 on each axis, from canvas coordinates.
export function hoverPoint(x, y) {
  return { x: clamp((x - TICKET.x) / TICKET.width, 0, 1), y: clamp((y - TICKET.y) / TICKET.height, 0, 1) };
}

// The ticket's own sway at `seconds`.
export function autoMotion(seconds) {
  const s = seconds * 1.4;
  return {
    rx: 7.5 * Math.sin(s),
    ry: 11.5 * Math.cos(0.85 * s),
    light: { x: 0.5 + 0.28 * Math.cos(0.85 * s), y: 0.4 + 0.22 * Math.sin(s) },
  };
}

// Tilt (degrees about X and Y) and the light point for the pointer and the sway.
export function tiltFor({ hover = null, auto = false, reduceMotion = false, seconds = 0 }) {
  if (reduceMotion) return { rx: 0, ry: 0, light: null, tilting: false };
  if (auto) {
    const sway = autoMotion(seconds);
    return { rx: sway.rx, ry: sway.ry, light: hover ?? sway.light, tilting: true };
  }
  if (hover) return { rx: (0.5 - hover.y) * 14, ry: (hover.x - 0.5) * 18, light: hover, tilting: true };
  return { rx: 0, ry: 0, light: null, tilting: false };
}

// The contact and main shadows under the tilted ticket.
export function shadowFilter({ rx, ry, tilting }) {
  const contact = `drop-shadow(0 1.5px 7px rgba(0, 0, 0, ${tilting ? 0.16 : 0.11}))`;
  const x = (-0.85 * ry).toFixed(2);
  const y = ((tilting ? 13 : 10) + 0.42 * rx).toFixed(2);
  const main = `drop-shadow(${x}px ${y}px ${tilting ? 56 : 48}px rgba(0, 0, 0, ${tilting ? 0.24 : 0.19}))`;
  return `${contact} ${main}`;
}
