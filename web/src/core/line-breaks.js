// Where a line may break in Japanese and Chinese, which set no spaces: between phrases, never
// inside a word ("閉じてくだ" over "さい"). Every text a page puts in an element gets a <wbr> at
// each phrase's end (core/lib.js), and the page keeps all other runs whole
// (`word-break: keep-all`, base.css). A <wbr> is no character: the words a user copies, and the
// text a page or a test reads back, stay as written. A phrase is a word as Intl.Segmenter gives it, with the kana
// that go on from it in Japanese (its dictionary cuts "ください" into "くだ" and "さい", and
// "シャッフル" into single kana) and the hiragana ending or particle after it; punctuation stays
// with what is before it.
import { currentLanguage } from './i18n.js';

const CJK = /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}]/u;
const CJK_START = /^[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}]/u;
// A line may break after a phrase's last character, its closing punctuation, and after "＆" and "・".
const CJK_END = /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}ー、。，．！？：；」』）】〉》＆・&]$/u;
const HIRAGANA = /^[\p{Script=Hiragana}ー]+$/u;
const KATAKANA = /^[\p{Script=Katakana}ー]+$/u;

export const breaksBetweenPhrases = (language = currentLanguage()) => /^(ja|zh)\b/.test(language ?? '');

const segmenters = new Map();
function segmenter(language) {
  if (!segmenters.has(language)) {
    let s = null;
    try {
      s = new Intl.Segmenter(language, { granularity: 'word' });
    } catch {
      s = null;
    }
    segmenters.set(language, s);
  }
  return segmenters.get(language);
}

// The phrases of `text`, joined again they give it back.
export function phraseRuns(text, language = currentLanguage()) {
  const s = String(text ?? '');
  const words = breaksBetweenPhrases(language) && CJK.test(s) ? segmenter(language) : null;
  if (!words) return [s];
  const runs = [];
  let prev = null;
  for (const seg of words.segment(s)) {
    const t = seg.segment;
    const goesOn = language.startsWith('ja') && prev?.isWordLike && seg.isWordLike
      && (HIRAGANA.test(t) || (KATAKANA.test(t) && KATAKANA.test(prev.segment)));
    const starts = runs.length && seg.isWordLike && CJK_START.test(t) && CJK_END.test(runs[runs.length - 1]) && !goesOn;
    if (!runs.length || starts) runs.push(t);
    else runs[runs.length - 1] += t;
    prev = seg;
  }
  return runs;
}

const cache = new Map();
// The phrases of `text` where its lines may break between them; null where a line breaks as the
// language's own rules say (a spaced language, a text without Japanese or Chinese letters).
export function phraseBreakRuns(text, language = currentLanguage()) {
  if (typeof text !== 'string' || !breaksBetweenPhrases(language) || !CJK.test(text)) return null;
  const key = `${language}|${text}`;
  let runs = cache.get(key);
  if (runs === undefined) {
    runs = phraseRuns(text, language);
    if (runs.length < 2) runs = null;
    if (cache.size > 4000) cache.clear();
    cache.set(key, runs);
  }
  return runs;
}
