import { html, cx, useRef, useState, useLayoutEffect } from '../core/lib.js';
import { styleSheet } from '../core/style.js';
import { isRTL } from '../core/i18n.js';

styleSheet(new URL('./segmented.css', import.meta.url));

// The thumb under the selected option of a sliding control, measured from the option and moved
// without animation the first time; measured again on resize and whenever `deps` change.
export function useSlidingThumb(ref, deps, selector = '[aria-checked="true"]') {
  const [thumb, setThumb] = useState(null);
  const placed = useRef(false);
  useLayoutEffect(() => {
    const root = ref.current;
    const measure = () => {
      const el = root.querySelector(selector);
      if (!el) return setThumb(null);
      setThumb({ left: el.offsetLeft, width: el.offsetWidth, animate: placed.current });
      placed.current = true;
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(root);
    return () => observer.disconnect();
  }, deps);
  return thumb;
}

export function SegmentedControl({ options = [], value, onChange, label }) {
  const ref = useRef(null);
  const labels = options.map((o) => o.label).join('\u0000');
  const thumb = useSlidingThumb(ref, [value, labels]);

  const select = (index) => {
    const option = options[(index + options.length) % options.length];
    if (option && option.value !== value) onChange?.(option.value);
    ref.current?.querySelectorAll('[role="radio"]')[(index + options.length) % options.length]?.focus();
  };
  const onKeyDown = (e) => {
    const current = options.findIndex((o) => o.value === value);
    const next = isRTL() ? 'ArrowLeft' : 'ArrowRight';
    const prev = isRTL() ? 'ArrowRight' : 'ArrowLeft';
    if (e.key !== next && e.key !== prev) return;
    e.preventDefault();
    e.stopPropagation();
    select(current + (e.key === next ? 1 : -1));
  };

  return html`<div ref=${ref} class="bw-segmented" role="radiogroup" aria-label=${label} onKeyDown=${onKeyDown}>
    ${thumb && html`<span class=${cx('bw-segmented-thumb', thumb.animate && 'bw-segmented-thumb-animate')}
      style=${{ transform: `translateX(${thumb.left}px)`, width: `${thumb.width}px` }}></span>`}
    ${options.map((o) => {
      const selected = o.value === value;
      return html`<button type="button" key=${String(o.value)} role="radio" aria-checked=${selected ? 'true' : 'false'}
        tabindex=${selected ? 0 : -1} class=${cx('bw-segmented-option', selected && 'bw-segmented-selected')}
        onClick=${() => !selected && onChange?.(o.value)}>${o.label}</button>`;
    })}
  </div>`;
}
