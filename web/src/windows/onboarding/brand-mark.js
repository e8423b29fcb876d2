// The app logo with the letter-by-letter word mark, in the sample window's hero size and the
// card's compact size. A trigger above 0 replays the reveal after its delay; a click replays it.
import { html, cx, useState, useEffect, useRef } from '../../core/lib.js';
import { AppLogo } from '../../components/app-logo.js';
import { WORDMARK } from '../../panel/brand.js';

export const BRAND_METRICS = Object.freeze({
  hero: { icon: 46, slide: 36, spacing: 11, font: 28, offset: 12, blur: 4, base: 0.04, stagger: 0.04, text: 0.3,
    iconMs: 340 },
  compact: { icon: 22, slide: 20, spacing: 7, font: 13.5, offset: 9, blur: 3, base: 0.028, stagger: 0.034, text: 0.28,
    iconMs: 340 },
});

const CLICK_REPLAY_MS = 24;

export function BrandMark({ size = 'compact', trigger = 0, delay = 0, still = false, class: className }) {
  const m = BRAND_METRICS[size] ?? BRAND_METRICS.compact;
  // 0: waiting for the first reveal; then the number of the reveal running.
  const [run, setRun] = useState(still ? 1 : 0);
  const timer = useRef(0);
  const replayAfter = (ms) => {
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setRun((r) => r + 1), ms);
  };
  useEffect(() => {
    if (trigger > 0) replayAfter(delay);
    return () => clearTimeout(timer.current);
  }, [trigger]);
  useEffect(() => () => clearTimeout(timer.current), []);
  const vars = {
    '--bw-ob-brand-slide': `${m.slide}px`, '--bw-ob-brand-gap': `${m.spacing}px`, '--bw-ob-brand-font': `${m.font}px`,
    '--bw-ob-brand-offset': `${m.offset}px`, '--bw-ob-brand-blur': `${m.blur}px`, '--bw-ob-brand-text': `${m.text}s`,
    '--bw-ob-brand-icon': `${m.iconMs}ms`,
  };
  const shown = still || run > 0;
  return html`<span class=${cx('bw-ob-brand', `bw-ob-brand-${size}`, still && 'bw-ob-brand-still',
    !shown && 'bw-ob-brand-waiting', className)} style=${vars} data-brand-run=${String(run)}
    onClick=${() => !still && replayAfter(CLICK_REPLAY_MS)}>
    <span class="bw-ob-brand-icon" key=${`icon-${run}`}><${AppLogo} size=${m.icon} /></span>
    <span class="bw-ob-brand-word" dir="ltr" aria-label=${WORDMARK}>
      ${[...WORDMARK].map((ch, i) => html`<span key=${`${run}-${i}`} class="bw-ob-brand-letter" aria-hidden="true"
        style=${{ animationDelay: `${(m.base + i * m.stagger).toFixed(3)}s` }}>${ch}</span>`)}
    </span>
  </span>`;
}
