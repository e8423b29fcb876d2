// Geometry of the stage drawer: its outline with the caret, and where the caret points.
const R = 8;
const CARET_W = 11;
const CARET_H = 5.5;

const n = (v) => String(Math.round(v * 100) / 100);

// SVG path of the drawer outline for a box of w x h, inset on every side (half the stroke).
export function drawerPath(w, h, inset, fraction) {
  const r = R - inset;
  const left = inset;
  const right = w - inset;
  const top = CARET_H + inset;
  const bottom = h - inset;
  const rounded = (from) => `${from}L${n(right - r)} ${n(top)}Q${n(right)} ${n(top)} ${n(right)} ${n(top + r)}`
    + `L${n(right)} ${n(bottom - r)}Q${n(right)} ${n(bottom)} ${n(right - r)} ${n(bottom)}`
    + `L${n(left + r)} ${n(bottom)}Q${n(left)} ${n(bottom)} ${n(left)} ${n(bottom - r)}`
    + `L${n(left)} ${n(top + r)}Q${n(left)} ${n(top)} ${n(left + r)} ${n(top)}Z`;
  if (w <= 2 * R + CARET_W + 8 || h <= CARET_H + 2 * R) return rounded(`M${n(left + r)} ${n(top)}`);
  const half = CARET_W / 2;
  const x = Math.min(Math.max(left + (right - left) * fraction, left + r + half + 4), right - r - half - 4);
  const tip = inset;
  // The tip is rounded over 1 px: the sides rise one to one, so 0.5 px either side is 0.5 px lower.
  const caret = `L${n(x - half)} ${n(top)}L${n(x - 0.5)} ${n(tip + 0.5)}Q${n(x)} ${n(tip)} ${n(x + 0.5)} ${n(tip + 0.5)}`
    + `L${n(x + half)} ${n(top)}`;
  return rounded(`M${n(left + r)} ${n(top)}${caret}`);
}

// The caret's place over the column of the target tile (rows of two), mirrored right to left.
export function caretFraction(index, rtl = false) {
  const leftColumn = (index % 2 === 0) !== rtl;
  return leftColumn ? 0.25 : 0.75;
}

// Rows of two effects, with the drawer after the row that holds the target.
export function tileRows(effects, target) {
  const rows = [];
  for (let i = 0; i < effects.length; i += 2) rows.push(effects.slice(i, i + 2));
  const at = target === null ? -1 : rows.findIndex((row) => row.includes(target));
  return { rows, drawerAfter: at };
}
