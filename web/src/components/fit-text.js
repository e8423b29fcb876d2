import { cx, useRef, useLayoutEffect, h } from '../core/lib.js';

// Below this share of its size a wrapped text would be too small to read: only then may a word
// break at any letter.
const WRAP_FLOOR = 0.6;

// A wrapped text whose longest word is still wider than its box (the language hyphenates it
// nowhere, or no dictionary is installed), or that needs more than its two lines: smaller, so
// that no word is cut at a random letter and no words are clamped away.
function shrinkWrapped(el, base) {
  const overflows = () => el.scrollWidth > el.clientWidth + 0.5 || el.scrollHeight > el.clientHeight + 0.5;
  let size = base;
  for (let i = 0; i < 12 && overflows() && size > base * WRAP_FLOOR; i++) {
    size = Math.max(base * WRAP_FLOOR, size * Math.min(0.96, el.clientWidth / el.scrollWidth));
    el.style.fontSize = `${size}px`;
  }
  if (overflows()) el.classList.add('bw-fit-break');
}

// Shrinks a text that is wider than its box, down to `min` of its size; with `wrap`, a text that
// would need to go below that keeps its size and wraps to two clamped lines instead, a long word
// hyphenated where the page's language allows it.
export function FitText({ children, min = 0.85, class: className, tag = 'span', elRef, wrap = false }) {
  const ref = useRef(null);
  const own = useRef({ width: -1, parentWidth: -1 });

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return undefined;
    if (elRef) elRef.current = el;
    const fit = () => {
      el.style.fontSize = '';
      el.classList.remove('bw-fit-wrap', 'bw-fit-break');
      const base = parseFloat(getComputedStyle(el).fontSize);
      const box = el.clientWidth;
      const text = el.scrollWidth;
      if (text > box + 0.5 && box > 0) {
        let ratio = box / text;
        if (wrap && ratio < min) {
          el.classList.add('bw-fit-wrap');
          shrinkWrapped(el, base);
        } else {
          el.style.fontSize = `${Math.max(min, ratio) * base}px`;
          if (el.scrollWidth > el.clientWidth + 0.5) {
            ratio = Math.max(min, ratio * 0.97);
            el.style.fontSize = `${ratio * base}px`;
            if (wrap && el.scrollWidth > el.clientWidth + 0.5) {
              el.style.fontSize = '';
              el.classList.add('bw-fit-wrap');
              shrinkWrapped(el, base);
            }
          }
        }
      }
      own.current = { width: el.getBoundingClientRect().width, parentWidth: el.parentElement?.getBoundingClientRect().width ?? -1 };
    };
    fit();
    // Size changes below half a pixel are the echo of our own fitting.
    const observer = new ResizeObserver(() => {
      const w = el.getBoundingClientRect().width;
      const pw = el.parentElement?.getBoundingClientRect().width ?? -1;
      if (Math.abs(w - own.current.width) < 0.5 && Math.abs(pw - own.current.parentWidth) < 0.5) return;
      fit();
    });
    observer.observe(el);
    if (el.parentElement) observer.observe(el.parentElement);
    return () => observer.disconnect();
  });

  return h(tag, { ref, class: cx('bw-fit', className), 'data-fit': '' }, children);
}

