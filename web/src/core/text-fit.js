// How every surface the program draws words on fits a text to its box: the pages' elements
// (components/fit-text.js, with the line breaks core/lib.js marks), the ticket's canvas
// (theater/scene.js) and the preview stage's sample window. One rule:
// - smaller, down to FIT_FLOOR of its size, on one line;
// - else over as many lines as it needs, broken only where the language breaks a line: between
//   words, in Japanese and Chinese between phrases; never inside a word, never between a number
//   and its unit;
// - else at the floor, and the box grows to hold its lines;
// - only a word longer than a whole line, or a box that cannot grow (a picture of fixed size), goes
//   below the floor: smaller, never shorter. Nothing is cut, nothing ends in an ellipsis, no number loses
//   a digit.
import { currentLanguage } from './i18n.js';

// Below this share of its size a text no longer reads as the same kind of text as its neighbours.
export const FIT_FLOOR = 0.85;
// Widths do not scale exactly with the size (glyphs snap to whole pixels): a fitted size is checked
// and taken down by this step until the text fits.
const STEP = 0.97;

// Spaces a line may break at. The no-break spaces (U+00A0, U+2007, U+202F: inside a number, before
// a unit) are none of them.
const BREAK_SPACE = /[ \t\n\r\f\u1680\u2000-\u2006\u2008-\u200A\u205F\u3000]/u;
const ENDS_IN_SPACE = new RegExp(`${BREAK_SPACE.source}$`, 'u');
const CJK = /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}]/u;
const CJK_START = /^[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}]/u;
// Where a Chinese line may break after a word: its last character, its closing punctuation.
const ZH_END = /[\p{Script=Han}、。，．！？：；」』）】〉》＆・&]$/u;
// A Japanese phrase ends in kana written after its word (an ending, a particle) or punctuation:
// never inside a run of kanji, katakana or Latin letters ("アプリ名", "切り替え").
const JA_END = /[\p{Script=Hiragana}、。，．！？：；」』）】〉》＆・&]$/u;
const HIRAGANA = /^[\p{Script=Hiragana}ー]+$/u;
const KATAKANA = /^[\p{Script=Katakana}ー]+$/u;
// Characters a line never begins with; they stay at the end of the line before.
const NO_LINE_START = /^[、。，．,.:;!?！？：；）」』】〕〉》・·ー〜…‐–—%％\p{Pe}\p{Pf}]/u;
// Inside a name: after a hyphen or a dot between two letters ("xfce4-terminal-", "Org.gnome.").
const NAME_BREAK = /(?<=[\p{L}\p{N}][-.])(?=\p{L})/u;
// A number ending a piece with the space after it: its unit comes on the same line ("6 秒").
const NUMBER_BEFORE_SPACE = new RegExp(`\\p{N}${BREAK_SPACE.source}+$`, 'u');

export const breaksBetweenPhrases = (language = currentLanguage()) => /^(ja|zh)\b/.test(language ?? '');

const segmenters = new Map();
function wordSegmenter(language) {
  if (!segmenters.has(language)) {
    let s = null;
    try {
      s = typeof Intl.Segmenter === 'function' ? new Intl.Segmenter(language, { granularity: 'word' }) : null;
    } catch {
      s = null;
    }
    segmenters.set(language, s);
  }
  return segmenters.get(language);
}

// The words of a run without spaces as the engine's dictionary gives them; where it has none, a
// character at a time by script (kanji, katakana, hiragana, others), which the phrase rule joins.
function words(text, language) {
  const s = wordSegmenter(language);
  // A segment of letters or digits is a word: the rule does not hang on how an engine rates its
  // segments.
  if (s) return [...s.segment(text)].map((x) => ({ text: x.segment, word: x.isWordLike || /[\p{L}\p{N}]/u.test(x.segment) }));
  const kind = (ch) => (/\p{Script=Han}/u.test(ch) ? 'han' : /\p{Script=Katakana}|ー/u.test(ch) ? 'kata'
    : /\p{Script=Hiragana}/u.test(ch) ? 'hira' : /[\p{L}\p{N}]/u.test(ch) ? 'latin' : 'mark');
  const out = [];
  for (const ch of text) {
    const last = out[out.length - 1];
    if (last && last.kind === kind(ch) && kind(ch) !== 'mark') last.text += ch;
    else out.push({ text: ch, word: kind(ch) !== 'mark', kind: kind(ch) });
  }
  return out;
}

// The phrases of a Japanese or Chinese text, joined again they give it back. In Japanese the kana
// that go on from a word (the dictionary cuts "ください" into "くだ" and "さい", "シャッフル" into
// single kana) stay with it, and a phrase ends only after kana or punctuation; in Chinese each word
// is a phrase.
export function phraseRuns(text, language = currentLanguage()) {
  const s = String(text ?? '');
  if (!breaksBetweenPhrases(language) || !CJK.test(s)) return [s];
  const ja = language.startsWith('ja');
  const runs = [];
  let prev = null;
  for (const seg of words(s, language)) {
    const t = seg.text;
    const last = runs[runs.length - 1];
    const goesOn = ja && prev?.word && seg.word
      && (HIRAGANA.test(t) || (KATAKANA.test(t) && KATAKANA.test(prev.text)));
    const starts = last !== undefined && seg.word && CJK_START.test(t) && (ja ? JA_END : ZH_END).test(last) && !goesOn;
    if (last === undefined || starts) runs.push(t);
    else runs[runs.length - 1] += t;
    prev = seg;
  }
  return runs;
}

// The pieces a line may break between, joined again they give the text back: after a space, after
// a hyphen or a dot inside a name, between phrases in Japanese and Chinese. A number keeps its unit,
// and a mark that may not begin a line stays with the piece before it.
export function breakPieces(text, language = currentLanguage()) {
  const s = String(text ?? '');
  const raw = [];
  let run = '';
  for (const ch of s) {
    if (run && ENDS_IN_SPACE.test(run) && !BREAK_SPACE.test(ch)) {
      raw.push(run);
      run = '';
    }
    run += ch;
  }
  if (run) raw.push(run);
  const pieces = [];
  for (const spaced of raw) {
    for (const phrase of phraseRuns(spaced, language)) {
      for (const piece of phrase.split(NAME_BREAK)) {
        const last = pieces[pieces.length - 1];
        if (last !== undefined && (NO_LINE_START.test(piece) || NUMBER_BEFORE_SPACE.test(last))) {
          pieces[pieces.length - 1] += piece;
        } else pieces.push(piece);
      }
    }
  }
  return pieces;
}

const marksCache = new Map();
// The pieces of `text` where a page must mark its breaks itself (core/lib.js): where they differ
// from an engine's own breaks at spaces (phrases, after a hyphen or a dot inside a name, a number
// with its unit). Null where the
// engine's own breaks are the rule's.
export function pageBreakPieces(text, language = currentLanguage()) {
  if (typeof text !== 'string' || text.length < 2) return null;
  if (!CJK.test(text) && !/[\p{L}\p{N}][-.]\p{L}/u.test(text) && !/\p{N}[ \u3000]/u.test(text)) return null;
  const key = `${language}|${text}`;
  let pieces = marksCache.get(key);
  if (pieces === undefined) {
    pieces = breakPieces(text, language);
    if (pieces.length < 2 && !JOINED_SPACE.test(pieces[0] ?? '')) pieces = null;
    if (marksCache.size > 4000) marksCache.clear();
    marksCache.set(key, pieces);
  }
  return pieces;
}

// A piece an engine would break inside by its own rules, which a page keeps on one line: one
// holding a space a line may not break at (a number and its unit), or Japanese or Chinese letters
// (an engine breaks between any two of them, whatever `word-break` says).
const JOINED_SPACE = new RegExp(`${BREAK_SPACE.source}(?!${BREAK_SPACE.source}*$)`, 'u');
export const keptWhole = (piece) => JOINED_SPACE.test(piece) || CJK.test(piece);

// The size and shape a text takes: `attempt(size, wrapped, grows)` lays it out at that size, on one
// line or wrapped at its breaks (`grows`: its box takes the height its lines need) and says
// whether it fits and by how much it is too wide or tall (`over`, 1 or more). The first that fits
// is the answer; every surface goes through the same sizes.
export function fitBy(size, attempt, { wrap = true } = {}) {
  const floor = size * FIT_FLOOR;
  let a = attempt(size, false, false);
  if (a.fits) return a;
  for (let s = Math.max(floor, size / a.over); ; s = Math.max(floor, s * STEP)) {
    a = attempt(s, false, false);
    if (a.fits || s <= floor) break;
  }
  if (a.fits) return a;
  if (wrap) {
    for (let s = size; ; s = Math.max(floor, s * STEP)) {
      a = attempt(s, true, false);
      if (a.fits || s <= floor) break;
    }
    if (a.fits) return a;
  }
  a = attempt(floor, wrap, true);
  // A word longer than a whole line, or a box that cannot grow: smaller, never shorter.
  for (let s = floor / a.over, i = 0; !a.fits && i < 40 && s > 0; s *= STEP, i++) a = attempt(s, wrap, true);
  return a;
}

// The pieces set greedily on lines no wider than `width` (a piece wider than that on its own line).
function setLines(pieces, measure, width) {
  const lines = [];
  let line = '';
  for (const piece of pieces) {
    const next = line + piece;
    if (line && measure(next.trimEnd()) > width + 0.5) {
      lines.push(line.trimEnd());
      line = piece;
    } else line = next;
  }
  if (line.trim()) lines.push(line.trimEnd());
  return lines;
}

// A text fitted to a box `width` wide by the rule above, for a surface that draws its own lines: its
// size and its lines. `measure(text, size)` is a text's width at that size,
// `lineHeight(size)` the distance of two lines. `height`, where given, is a box that cannot grow;
// with `grow` it is the box's height until the text needs more at the floor, which it then takes.
export function fitLines(text, { measure, size, width, height = Infinity, lineHeight = (s) => s * 1.2, wrap = true,
  grow = false, language = currentLanguage() }) {
  const full = String(text ?? '');
  const pieces = breakPieces(full, language);
  const fitted = fitBy(size, (s, wrapped, grows) => {
    const lines = wrapped ? setLines(pieces, (t) => measure(t, s), width) : [full];
    const widest = Math.max(0, ...lines.map((l) => measure(l, s)));
    const tall = lines.length * lineHeight(s);
    const roomy = grows && (grow || !Number.isFinite(height)) ? Infinity : height;
    const over = Math.max(1, widest / Math.max(width, 1e-6), tall / Math.max(roomy, 1e-6));
    return { size: s, lines, fits: widest <= width + 0.5 && tall <= roomy + 0.5, over };
  }, { wrap });
  return { size: fitted.size, lines: fitted.lines };
}

// A canvas line drawn by `draw` for a text fitted to the box { x, y, w, h } at `size`, in the
// coordinates it is drawn in: while it is drawn the box rides on the context as `bwTextBox`, with the
// whole text and the size it was laid out for, for a look at what was drawn against where and how
// large it was meant to go.
export function drawInBox(ctx, { x, y, w, h, text, size }, draw) {
  ctx.bwTextBox = { x, y, w, h, text: String(text ?? ''), size };
  try {
    draw();
  } finally {
    ctx.bwTextBox = null;
  }
}
