import { html, cx, useState, useRef, useLayoutEffect } from '../core/lib.js';
import { styleSheet } from '../core/style.js';
import { isRTL } from '../core/i18n.js';

styleSheet(new URL('./detent-slider.css', import.meta.url));

export const DETENT_STEPS = 20;
const KNOB = 12;
const clampStep = (s) => Math.min(DETENT_STEPS, Math.max(0, Math.round(s)));
const half = (x) => Math.round(x * 2) / 2;

// Step positions from the measured width, at half-pixel precision so 1 px ticks stay sharp.
function useTrackWidth(ref) {
  const [width, setWidth] = useState(0);
  useLayoutEffect(() => {
    const el = ref.current;
    setWidth(el.getBoundingClientRect().width);
    const observer = new ResizeObserver(() => setWidth(el.getBoundingClientRect().width));
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  return width;
}

export function DetentSlider({ step, onChange, accent, label, valueText, volume = false, disabled = false }) {
  const ref = useRef(null);
  const width = useTrackWidth(ref);
  const [dragStep, setDragStep] = useState(null);
  const drag = useRef(null);
  const rtl = isRTL();
  const shown = clampStep(dragStep ?? step ?? 0);
  const span = Math.max(0, width - KNOB);
  const at = (s) => half(KNOB / 2 + (span * s) / DETENT_STEPS);

  const stepAt = (clientX) => {
    const rect = ref.current.getBoundingClientRect();
    let ratio = span > 0 ? (clientX - rect.left - KNOB / 2) / span : 0;
    ratio = Math.min(1, Math.max(0, ratio));
    return clampStep((rtl ? 1 - ratio : ratio) * DETENT_STEPS);
  };

  const onPointerDown = (e) => {
    if (disabled || e.button !== 0) return;
    e.currentTarget.setPointerCapture?.(e.pointerId);
    const s = stepAt(e.clientX);
    drag.current = { pointerId: e.pointerId, step: s };
    setDragStep(s);
    onChange?.(s, true);
  };
  const onPointerMove = (e) => {
    const d = drag.current;
    if (!d || d.pointerId !== e.pointerId) return;
    const s = stepAt(e.clientX);
    if (s === d.step) return;
    d.step = s;
    setDragStep(s);
    onChange?.(s, true);
  };
  const finish = (e) => {
    const d = drag.current;
    if (!d || d.pointerId !== e.pointerId) return;
    drag.current = null;
    setDragStep(null);
    onChange?.(d.step, false);
  };
  const onKeyDown = (e) => {
    if (disabled) return;
    const forward = rtl ? 'ArrowLeft' : 'ArrowRight';
    const back = rtl ? 'ArrowRight' : 'ArrowLeft';
    let delta = 0;
    if (e.key === forward || e.key === 'ArrowUp') delta = 1;
    else if (e.key === back || e.key === 'ArrowDown') delta = -1;
    else return;
    e.preventDefault();
    e.stopPropagation();
    const s = clampStep(shown + delta);
    if (s !== shown) onChange?.(s, false);
  };

  const ticks = [];
  for (let i = 0; i <= DETENT_STEPS; i++) {
    const major = i === 5 || i === 10 || i === 15;
    const on = shown > 0 && i <= shown;
    ticks.push(html`<span key=${i} class=${cx('bw-detent-tick', major && 'bw-detent-tick-major', on && 'bw-detent-tick-on')}
      style=${{ left: `${at(i) - 0.5}px` }}></span>`);
  }
  const style = accent ? { '--bw-detent-accent': accent } : undefined;
  return html`<div ref=${ref}
    class=${cx('bw-detent', volume && 'bw-detent-volume', disabled && 'bw-detent-disabled', drag.current && 'bw-detent-dragging',
      rtl && 'bw-detent-rtl')}
    style=${style} role="slider" tabindex=${disabled ? -1 : 0} aria-label=${label} aria-valuemin="0"
    aria-valuemax=${DETENT_STEPS} aria-valuenow=${shown} aria-valuetext=${valueText} aria-disabled=${disabled ? 'true' : undefined}
    onPointerDown=${onPointerDown} onPointerMove=${onPointerMove} onPointerUp=${finish} onPointerCancel=${finish}
    onKeyDown=${onKeyDown}>
    <div class="bw-detent-inner">
      <span class="bw-detent-track"></span>
      <span class="bw-detent-fill" style=${{ width: `${at(shown) - KNOB / 2}px` }}></span>
      ${ticks}
      <span class="bw-detent-knob" style=${{ transform: `translateX(${at(shown) - KNOB / 2}px)` }}></span>
    </div>
  </div>`;
}
