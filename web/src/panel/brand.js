// The letter-by-letter word mark and the logo's entrance each time the page is shown.
import { html, cx, useState, useEffect, useRef } from '../core/lib.js';
import { isRTL } from '../core/i18n.js';
import { reduceMotion } from '../core/theme.js';

export const WORDMARK = 'Brindlewick';
const FIRST_DELAY_MS = 30;
const STEP_MS = 36;
const SHOW_AFTER_MS = 55;
const REPLAY_AFTER_MS = 16;

// Start delay of each glyph; right-to-left languages bring the last glyph first.
export function wordmarkDelays(count, rtl) {
  return Array.from({ length: count }, (_, i) => FIRST_DELAY_MS + STEP_MS * (rtl ? count - 1 - i : i));
}

// {logoShown, textRun, replay}: textRun numbers the text reveals (0 = hidden). Concealed, both
// wait hidden for the next presentation.
export function useBrandReveal(presentations, concealed = false) {
  const [look, setLook] = useState({ logoShown: true, textRun: 1 });
  const timer = useRef(0);
  const runs = useRef(1);
  const nextRun = () => (runs.current += 1);
  useEffect(() => {
    clearTimeout(timer.current);
    if (reduceMotion()) {
      setLook({ logoShown: true, textRun: runs.current });
      return undefined;
    }
    setLook({ logoShown: false, textRun: 0 });
    timer.current = setTimeout(() => setLook({ logoShown: true, textRun: nextRun() }), SHOW_AFTER_MS);
    return () => clearTimeout(timer.current);
  }, [presentations]);
  useEffect(() => {
    // Without motion nothing animates in: the header stays as it will show.
    if (!concealed || reduceMotion()) return;
    clearTimeout(timer.current);
    setLook({ logoShown: false, textRun: 0 });
  }, [concealed]);
  const replay = () => {
    if (reduceMotion()) return;
    clearTimeout(timer.current);
    setLook((l) => ({ ...l, textRun: 0 }));
    timer.current = setTimeout(() => setLook((l) => ({ ...l, textRun: nextRun() })), REPLAY_AFTER_MS);
  };
  return { ...look, replay };
}

// Always laid out left to right; each run restarts the glyph animations.
export function BrandWordmarkText({ run = 1, size = 13, class: className }) {
  const rtl = isRTL();
  const glyphs = [...WORDMARK];
  const delays = wordmarkDelays(glyphs.length, rtl);
  const shown = run !== 0;
  return html`<span class=${cx('bw-wordmark', rtl && 'bw-wordmark-rtl', className)} dir="ltr" aria-label=${WORDMARK}
    style=${{ fontSize: `${size}px` }} data-run=${String(run)}>
    ${glyphs.map((g, i) => html`<span key=${`${run}-${i}`} aria-hidden="true"
      class=${cx('bw-wordmark-glyph', shown ? 'bw-wordmark-in' : 'bw-wordmark-hidden')}
      style=${{ animationDelay: `${delays[i]}ms` }}>${g}</span>`)}
  </span>`;
}
