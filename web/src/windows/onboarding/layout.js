// Where the guide's pieces go, in CSS pixels of the page window (its top-left is 0, 0): the
// sample window and the card beside it, the card's place per step and tray edge, the height of
// the effect list, the heading's word-by-word reveal and the numbers of the stage light and the
// page's own dim. No document here, so the tests run it as it is.

export const SAMPLE_MAX = { w: 520, h: 340 };
export const CARD_WIDTH = Object.freeze({ full: 340, consent: 440, paused: 300 });
const CLOSE_BUTTON = { w: 46, h: 32 };

const finite = (v) => Number.isFinite(v);
// An element's place in page pixels as {x, y, w, h}.
export const boxOf = (r) => ({ x: r.left, y: r.top, w: r.width, h: r.height });
const rectOf = (r) => (r && [r.x, r.y, r.w, r.h].every(finite) ? { x: r.x, y: r.y, w: r.w, h: r.h } : null);

// The host's geometry, read: none without a usable size and work area.
export function readGeometry(g) {
  if (!g || typeof g !== 'object' || !finite(g.width) || !finite(g.height)) return null;
  const work = rectOf(g.work);
  if (!work) return null;
  return { width: g.width, height: g.height, work, tray: rectOf(g.tray) };
}

// The sample window in the middle of the work area with the 340-wide card to its right. Its
// caption buttons stand at the end of the title bar in the writing direction, so in a
// right-to-left language the close button is the top-left corner's: `closeSide` is where it is
// drawn, and what points at it or names it reads it here.
export const closeSideOf = (rtl) => (rtl ? 'left' : 'right');

export function stageGeometry(geometry, closeSide = 'right') {
  const { work } = geometry;
  const sw = Math.round(Math.min(SAMPLE_MAX.w, work.w * 0.44));
  const sh = Math.round(Math.min(SAMPLE_MAX.h, work.h * 0.48));
  const gap = Math.min(64, work.w * 0.04);
  const left = Math.round(work.x + work.w / 2 - (sw + CARD_WIDTH.full + gap) / 2);
  const top = Math.round(work.y + work.h / 2 - sh / 2);
  return {
    ...geometry,
    sample: { x: left, y: top, w: sw, h: sh },
    demoCardX: Math.round(left + sw + gap),
    closeSide,
    closeButton: { x: closeSide === 'left' ? left : left + sw - CLOSE_BUTTON.w, y: top + 2, w: CLOSE_BUTTON.w,
      h: CLOSE_BUTTON.h },
  };
}

// Which edge of the work area the tray icon sits on. A panel that reserves no room leaves its icon
// inside the work area: then the screen edge nearest to the icon, a top or bottom one on a tie
// (a corner of a horizontal panel).
export function trayEdge({ width, height, work, tray }) {
  if (!tray) return 'bottom';
  if (tray.y >= work.y + work.h) return 'bottom';
  if (tray.y + tray.h <= work.y) return 'top';
  if (tray.x >= work.x + work.w) return 'right';
  if (tray.x + tray.w <= work.x) return 'left';
  const w = finite(width) ? width : work.x + work.w;
  const h = finite(height) ? height : work.y + work.h;
  const cx = tray.x + tray.w / 2;
  const cy = tray.y + tray.h / 2;
  const vertical = Math.min(cy, h - cy);
  const horizontal = Math.min(cx, w - cx);
  if (vertical <= horizontal) return cy < h / 2 ? 'top' : 'bottom';
  return cx < w / 2 ? 'left' : 'right';
}

// The card's target rectangle for its measured size, clamped into the work area with a margin.
// `place` is "paused", "demo" (steps 1 and 2), "consent" or "done".
export function targetFrame(place, geometry, w, h) {
  const { work, tray, sample } = geometry;
  const right = work.x + work.w;
  const bottom = work.y + work.h;
  let x;
  let y;
  if (place === 'paused') {
    x = right - 16 - w;
    y = work.y + 16;
  } else if (place === 'demo') {
    x = geometry.demoCardX;
    y = sample.y + sample.h / 2 - h / 2;
  } else if (place === 'consent') {
    x = work.x + work.w / 2 - w / 2;
    y = work.y + work.h / 2 - h / 2;
  } else if (!tray) {
    x = right - 12 - w;
    y = bottom - 14 - h;
  } else {
    const cx = tray.x + tray.w / 2;
    const cy = tray.y + tray.h / 2;
    // Beside the panel, never over it when its icon lies inside the work area.
    switch (trayEdge(geometry)) {
      case 'top': x = cx + 36 - w; y = Math.max(work.y, tray.y + tray.h) + 14; break;
      case 'right': x = Math.min(right, tray.x) - 14 - w; y = cy + 36 - h; break;
      case 'left': x = Math.max(work.x, tray.x + tray.w) + 14; y = cy + 36 - h; break;
      default: x = cx + 36 - w; y = Math.min(bottom, tray.y) - 14 - h;
    }
  }
  const clamp = (v, lo, hi) => Math.max(lo, Math.min(v, hi));
  return {
    x: Math.round(clamp(x, work.x + 12, right - 12 - w)),
    y: Math.round(clamp(y, work.y + 12, bottom - 12 - h)),
    w,
    h,
  };
}

// Where the card goes for the flow as it is.
export function cardPlace(flow) {
  if (flow.paused) return 'paused';
  if (flow.step < 3) return 'demo';
  return flow.consented ? 'done' : 'consent';
}

export function cardWidth(flow) {
  if (flow.paused) return CARD_WIDTH.paused;
  return flow.step === 3 && !flow.consented ? CARD_WIDTH.consent : CARD_WIDTH.full;
}

// The effect list's height: its content (plus its border) up to what the card has room for.
export function listHeight(contentHeight, workHeight, reduceMotion) {
  const available = workHeight - 24;
  const most = Math.max(220, available - 278 - (reduceMotion ? 145 : 0));
  if (!finite(contentHeight)) return Math.min(320, most);
  return Math.min(contentHeight + 2, most);
}

const CJK = /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Hangul}]/u;
// Marks that never start a line stay with the token before them.
const TRAILING = /[、。，．,.:;!?！？：；）」』】〕〉》・ー〜…‐–—]/u;

// The heading's reveal units: words with their following spaces, and CJK characters one by one,
// closing marks kept with what they close.
export function tokenize(text) {
  const tokens = [];
  let word = '';
  const flush = () => {
    if (word) tokens.push(word);
    word = '';
  };
  for (const ch of String(text ?? '')) {
    if (TRAILING.test(ch) && (tokens.length || word)) {
      if (word) word += ch;
      else tokens[tokens.length - 1] += ch;
    } else if (/\s/u.test(ch)) {
      if (word) word += ch;
      else if (tokens.length) tokens[tokens.length - 1] += ch;
      else word = ch;
    } else if (CJK.test(ch)) {
      flush();
      word = ch;
      flush();
    } else {
      if (word && /\s$/u.test(word)) flush();
      if (!word && tokens.length && CJK.test([...tokens[tokens.length - 1]].pop())) flush();
      word += ch;
    }
  }
  flush();
  return tokens;
}

// Each token's start in the reveal: min(32, 210 / count) apart.
export const REVEAL_TOKEN_MS = 280;
export const revealStagger = (count) => Math.min(32, 210 / Math.max(1, count));

// --- the stage light ---

const TINTS = Object.freeze({
  gold: [[247, 228, 184], [232, 201, 143], [199, 64, 87]],
  included: [[203, 226, 245], [155, 186, 212], [94, 137, 176]],
  launch: [[253, 226, 138], [251, 198, 75], [224, 138, 30]],
  cyber: [[165, 230, 255], [86, 204, 248], [14, 165, 233]],
  mirage: [[247, 198, 255], [235, 140, 250], [192, 38, 211]],
});
export const beamTint = (name) => TINTS[name] ?? TINTS.gold;

const grow = (r, dx, dy) => ({ x: r.x - dx, y: r.y - dy, w: r.w + 2 * dx, h: r.h + 2 * dy });

// What the beam lights: the sample's close button, the hovered tile or the button in focus.
// `frames` are the measured screen rectangles of the card's marked elements.
export function spotlightTarget(focus, geometry, frames, hover) {
  if (focus === 'closeButton') return { rect: grow(geometry.closeButton, 4, 3), tint: 'gold', tight: 0 };
  if (focus === 'card') return hover ? { rect: hover.rect, tint: hover.pack ?? 'gold', tight: 1 } : null;
  const own = focus === 'primaryButton' ? frames.consent : focus === 'tray' ? frames.done : null;
  return own ? { rect: grow(own, 4, 3), tint: 'gold', tight: 0 } : null;
}

// The cone's numbers for a focus f and tightness t in 0..1 (see stage.js for the drawing).
export function beamShape(rect, f, t) {
  return {
    sourceHalf: 15 - 3 * t,
    bottomHalf: Math.max(rect.w * (0.5 - 0.06 * t), (22 - 4 * t) * f),
    sag: rect.h * (0.68 - 0.08 * t),
    alphaTop: 0.24 + 0.04 * f + 0.025 * t,
    alphaMid: 0.08 + 0.025 * f + 0.015 * t,
    alphaEnd: 0.03 + 0.02 * f + 0.01 * t,
    coreTop: 0.13 + 0.035 * f + 0.02 * t,
    coreMid: 0.045 + 0.018 * f + 0.012 * t,
    poolPad: [8 - 4 * t, 5 - 2.5 * t],
    poolAlpha: 0.07 + 0.045 * f + 0.015 * t,
    glow: [28 - 4 * t, 8 - 1.5 * t],
    band: 44 - 6 * t,
    blur: 9 - 2 * t,
  };
}

// --- the page's dim on the last step ---

// erfc by the rational approximation of Abramowitz and Stegun (7.1.26).
export function erfc(x) {
  const z = Math.abs(x);
  const t = 1 / (1 + 0.3275911 * z);
  const y = t * (0.254829592 + t * (-0.284496736 + t * (1.421413741 + t * (-1.453152027 + t * 1.061405429))))
    * Math.exp(-z * z);
  return x >= 0 ? y : 2 - y;
}

export const dimMask = (r) => 0.5 * erfc((r - 30) / (6 * Math.SQRT2));

// 25 stops of the dim around the tray icon: at radius 48 x i / 24, alpha level x (1 - 0.97 x
// light x mask(r)).
export function pageDimStops(level, light) {
  return Array.from({ length: 25 }, (_, i) => {
    const r = (48 * i) / 24;
    return { r, alpha: level * (1 - 0.97 * light * dimMask(r)) };
  });
}
