// How a text too wide for its box is fitted, on every surface the program draws words on: the
// pages' elements (components/fit-text.js) and the exported ticket's canvas (theater/scene.js).
// First smaller, down to a floor (`min` of its size); then, where it may, over two lines broken
// between words, smaller again down to the wrap floor; a text that still does not fit (a figure,
// one long word) only gets smaller. Nothing is ever cut short: a number is never shortened.

import { breaksBetweenPhrases, phraseRuns } from './line-breaks.js';

export const FIT_MIN = 0.85;
// Below this share of its size a wrapped text would be too small to read.
export const WRAP_FLOOR = 0.6;
export const MAX_LINES = 2;

// The size ratio for a text `natural` wide in a box `box` wide: 1 when it fits, the ratio when
// the text fits at `min` of its size or more, else null: the text wraps (or, where it may not,
// gets smaller still).
export function shrinkRatio(natural, box, min = FIT_MIN) {
  if (!(box > 0) || natural <= box + 0.5) return 1;
  const ratio = box / natural;
  return ratio >= min ? ratio : null;
}

const CJK = /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}]/u;
const CJK_END = /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}、。，．！？」』）】]$/u;
const segmenters = new Map();
function wordSegmenter(language) {
  if (!segmenters.has(language)) {
    let s = null;
    try {
      s = new Intl.Segmenter(language || undefined, { granularity: 'word' });
    } catch {
      s = null;
    }
    segmenters.set(language, s);
  }
  return segmenters.get(language);
}

// The pieces a line may break between: after a space, and between two words of a script written
// without spaces (Japanese, Chinese); never inside a word, and marks stay with the word before.
export function breakPieces(text, language) {
  const s = String(text ?? '');
  // Japanese and Chinese break between phrases, as the pages' texts do (core/line-breaks.js).
  if (breaksBetweenPhrases(language)) {
    return s.split(/(?<=\s)/u).flatMap((run) => phraseRuns(run, language));
  }
  const segmenter = wordSegmenter(language);
  const segments = segmenter ? [...segmenter.segment(s)].map((x) => ({ text: x.segment, word: x.isWordLike }))
    : s.split(/(\s+)/u).filter(Boolean).map((t) => ({ text: t, word: !/^\s+$/u.test(t) }));
  const pieces = [];
  let prev = null;
  for (const seg of segments) {
    const space = /^\s+$/u.test(seg.text);
    const breakBefore = prev !== null && !space
      && (/\s$/u.test(prev.text) || (seg.word && CJK_END.test(prev.text) && CJK.test(seg.text)));
    if (!pieces.length || !breakBefore) {
      if (pieces.length) pieces[pieces.length - 1] += seg.text;
      else pieces.push(seg.text);
    } else pieces.push(seg.text);
    prev = seg;
  }
  return pieces;
}

// The pieces set greedily on lines no wider than `width` (a piece wider than that on its own line).
function setLines(pieces, measure, width) {
  const lines = [];
  let line = '';
  for (const piece of pieces) {
    const next = line + piece;
    if (line && measure(next.trimEnd()) > width + 0.5) {
      lines.push(line.trimEnd());
      line = piece.trimStart();
    } else line = next;
  }
  if (line.trim()) lines.push(line.trimEnd());
  return lines;
}

// A text fitted to a box `width` wide (and, if given, `height` tall): its size and its lines.
// `measure(text, size)` is the text's width at that size, `lineHeight(size)` the distance of two
// lines; `wrap` false keeps it on one line.
export function fitLines(text, { measure, size, width, height = Infinity, lineHeight = (s) => s * 1.2, min = FIT_MIN,
  wrap = true, language = '' }) {
  const full = String(text ?? '');
  const fitsHeight = (s, n) => n * lineHeight(s) <= height + 0.5;
  const natural = measure(full, size);
  const ratio = shrinkRatio(natural, width, min);
  if (ratio !== null && fitsHeight(size * ratio, 1)) {
    // Widths do not scale exactly with the size (ink is measured in whole pixels): checked.
    let s = size * ratio;
    for (let i = 0; i < 8 && ratio < 1 && measure(full, s) > width + 0.5; i++) s *= 0.98;
    return { size: s, lines: [full] };
  }
  const pieces = wrap ? breakPieces(full, language) : [full];
  if (pieces.length > 1) {
    const floor = size * WRAP_FLOOR;
    for (let s = size; ; s = Math.max(floor, s * 0.94)) {
      const lines = setLines(pieces, (t) => measure(t, s), width);
      if (lines.length <= MAX_LINES && fitsHeight(s, lines.length) && lines.every((l) => measure(l, s) <= width + 0.5)) {
        return { size: s, lines };
      }
      if (s <= floor) break;
    }
  }
  // Nothing else fits it: smaller, never shorter.
  let s = Math.min(size, natural > 0 ? (size * width) / natural : size, (size * height) / lineHeight(size));
  for (let i = 0; i < 8 && (measure(full, s) > width + 0.5 || !fitsHeight(s, 1)); i++) s *= 0.97;
  return { size: s, lines: [full] };
}
