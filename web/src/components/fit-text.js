import { html, cx, useRef, useLayoutEffect } from '../core/lib.js';
import { fitBy } from '../core/text-fit.js';

// How far the text's lines reach past the element's content box sideways, as a share of its width
// (1: within it).
function overshoot(el) {
  const r = el.getBoundingClientRect();
  const s = getComputedStyle(el);
  const px = (v) => parseFloat(v) || 0;
  const left = r.left + px(s.borderLeftWidth) + px(s.paddingLeft);
  const right = r.right - px(s.borderRightWidth) - px(s.paddingRight);
  const width = Math.max(right - left, 1e-6);
  const range = document.createRange();
  range.selectNodeContents(el);
  let over = 1;
  for (const line of range.getClientRects()) {
    if (!(line.width > 0)) continue;
    const reach = Math.max(line.right - left, right - line.left);
    if (line.right > right + 0.5 || line.left < left - 0.5) over = Math.max(over, reach / width);
  }
  return Math.max(over, el.scrollWidth > el.clientWidth + 0.5 ? el.scrollWidth / Math.max(el.clientWidth, 1e-6) : 1);
}

// A text fitted to its box by the program's one rule (core/text-fit.js): smaller within the floor,
// then over as many lines as it needs, broken where the language breaks a line (core/lib.js marks
// the breaks the engine would not make itself), and the box grows to hold them; a word longer than
// a whole line only gets smaller. `wrap` false keeps a one-line label (a tab, a period button) on
// its line: it only gets smaller. `title` (a text the user typed) shows whole in the page's bubble.
export function FitText({ children, class: className, tag = 'span', elRef, wrap = true, title }) {
  const ref = useRef(null);
  const own = useRef({ width: -1, parentWidth: -1 });

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return undefined;
    if (elRef) elRef.current = el;
    const fit = () => {
      el.style.fontSize = '';
      el.classList.remove('bw-fit-wrap', 'bw-fit-line');
      const base = parseFloat(getComputedStyle(el).fontSize);
      if (el.clientWidth > 0 && base > 0) {
        fitBy(base, (size, wrapped) => {
          el.style.fontSize = size === base ? '' : `${size}px`;
          el.classList.toggle('bw-fit-wrap', wrapped);
          el.classList.toggle('bw-fit-line', !wrapped);
          const over = overshoot(el);
          return { fits: over <= 1, over };
        }, { wrap });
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
