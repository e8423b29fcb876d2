import { html, cx, useRef, useLayoutEffect } from '../core/lib.js';
import { shrinkRatio, WRAP_FLOOR } from '../core/text-fit.js';

// Whether the text runs past the element's content box: a line wider than it, or a line below its
// last (one that a clamp leaves out). Measured on the lines themselves: an engine that sizes a
// clamped box to its shown lines reports no scroll height for the lines it leaves out.
function overflows(el) {
  const r = el.getBoundingClientRect();
  const s = getComputedStyle(el);
  const px = (v) => parseFloat(v) || 0;
  const left = r.left + px(s.borderLeftWidth) + px(s.paddingLeft);
  const right = r.right - px(s.borderRightWidth) - px(s.paddingRight);
  const bottom = r.bottom - px(s.borderBottomWidth) - px(s.paddingBottom);
  const range = document.createRange();
  range.selectNodeContents(el);
  return [...range.getClientRects()].some((line) => line.width > 0
    && (line.right > right + 0.5 || line.left < left - 0.5 || (line.top + line.bottom) / 2 > bottom));
}

// A wrapped text whose longest word is still wider than its box, or that needs more than its two
// lines: smaller, so that no word is cut at a random letter and no words are clamped away.
function shrinkWrapped(el, base) {
  let size = base;
  for (let i = 0; i < 16 && overflows(el) && size > base * WRAP_FLOOR; i++) {
    size = Math.max(base * WRAP_FLOOR, size * 0.94);
    el.style.fontSize = `${size}px`;
  }
  if (overflows(el)) el.classList.add('bw-fit-break');
}

// Shrinks a text that is wider than its box, down to `min` of its size (the rule of
// core/text-fit.js, which the canvas scenes follow too); with `wrap`, a text that
// would need to go below that keeps its size and wraps to two clamped lines instead, broken
// between words. `title` (a text the user typed, which may still
// not fit) shows whole in the page's bubble. A `figure` (a count) goes below `min` rather than be cut.
export function FitText({ children, min = 0.85, class: className, tag = 'span', elRef, wrap = false, figure = false,
  title }) {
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
      if (box > 0 && (text > box + 0.5 || overflows(el))) {
        const fitted = shrinkRatio(Math.max(text, box + 1), box, min);
        let ratio = fitted ?? box / Math.max(text, box + 1);
        if (wrap && fitted === null) {
          el.classList.add('bw-fit-wrap');
          shrinkWrapped(el, base);
        } else {
          el.style.fontSize = `${Math.max(min, ratio) * base}px`;
          for (let i = 0; i < 6 && overflows(el) && ratio > min; i++) {
            ratio = Math.max(min, ratio * 0.97);
            el.style.fontSize = `${ratio * base}px`;
          }
          if (wrap && overflows(el)) {
            el.style.fontSize = '';
            el.classList.add('bw-fit-wrap');
            shrinkWrapped(el, base);
          } else if (figure && fitted === null) {
            // A figure is never cut: smaller still, with room for ink that reaches past its advance.
            ratio = (0.97 * box) / Math.max(text, box + 1);
            el.style.fontSize = `${ratio * base}px`;
            for (let i = 0; i < 6 && overflows(el); i++) {
              ratio *= 0.97;
              el.style.fontSize = `${ratio * base}px`;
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

  return html`<${tag} ref=${ref} class=${cx('bw-fit', className)} data-fit="" title=${title}>${children}</${tag}>`;
}

