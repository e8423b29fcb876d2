// Line breaks by phrase in Japanese labels. Japanese sets no spaces, so a browser may break a label
// between any two kana ("ランダムシャッフ" over a lone "ル"). A label drawn with `Phrased` breaks
// only where a phrase ends (after the kana that close one before a new word, and after "＆" and
// "・"); its element keeps every other run whole (`word-break: keep-all`, base.css).
import { html, withPhraseBreaks } from './lib.js';
import { currentLanguage } from './i18n.js';

const HIRAGANA = /\p{Script=Hiragana}/u;
const AFTER_MARK = new Set(['＆', '・', '&']);

export const breaksByPhrase = (language = currentLanguage()) => language === 'ja';

// The label cut where a line may break; one piece when there is no such place.
export function phrasePieces(text, language = currentLanguage()) {
  if (!breaksByPhrase(language) || typeof text !== 'string') return [text];
  const chars = [...text];
  const pieces = [];
  let piece = '';
  chars.forEach((c, i) => {
    piece += c;
    const next = chars[i + 1];
    if (next === undefined || /\s/u.test(next) || /\s/u.test(c)) return;
    // Kana that follow a word close its phrase (particles, endings) once a new word starts.
    // A lone leading kana is a prefix ("お", "ご"), not a phrase.
    const closesPhrase = HIRAGANA.test(c) && !HIRAGANA.test(next) && !/\p{P}/u.test(next) && next !== 'ー'
      && piece.length > 1;
    if (AFTER_MARK.has(c) || closesPhrase) {
      pieces.push(piece);
      piece = '';
    }
  });
  if (piece) pieces.push(piece);
  return pieces;
}

export function Phrased({ text }) {
  const pieces = phrasePieces(text);
  // A label returned whole is no element's child: it is marked where its lines may break here.
  if (pieces.length === 1) return withPhraseBreaks(pieces[0]);
  return pieces.map((p, i) => (i === 0 ? p : html`<wbr />${p}`));
}
