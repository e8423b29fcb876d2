// Menus and popovers of the random view: one open at a time, closed by a press outside any of
// them, by Escape (which they consume) and when the window loses focus.
import { html, cx, useState, useEffect, useRef, useCallback } from '../../core/lib.js';

// A press outside that closed a layer must not reopen it from the control it landed on.
const REOPEN_GUARD_MS = 400;

export function useFloatingLayer() {
  const [layer, setLayer] = useState(null);
  const closedBy = useRef({ id: null, at: 0 });
  useEffect(() => {
    if (!layer) return undefined;
    // These listeners stay until the effects after the next paint run: a layer that has closed
    // must not take a second quick Escape meant for what is under it.
    let closed = false;
    const close = () => {
      closed = true;
      setLayer(null);
    };
    const onDown = (e) => {
      if (closed || (e.target instanceof Element && e.target.closest('.bw-rv-floating'))) return;
      closedBy.current = { id: layer.id, at: performance.now() };
      close();
    };
    const onKey = (e) => {
      if (closed || e.key !== 'Escape') return;
      e.preventDefault();
      e.stopPropagation();
      close();
    };
    const onBlur = close;
    document.addEventListener('pointerdown', onDown, true);
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('blur', onBlur);
    return () => {
      document.removeEventListener('pointerdown', onDown, true);
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('blur', onBlur);
    };
  }, [layer]);
  const open = useCallback((next) => {
    const closed = closedBy.current;
    if (closed.id === next.id && performance.now() - closed.at < REOPEN_GUARD_MS) return;
    setLayer(next);
  }, []);
  const close = useCallback(() => setLayer(null), []);
  return { layer, open, close };
}

export const viewport = () => ({ width: window.innerWidth, height: window.innerHeight });

export function Floating({ place, width, kind, class: className, label, children }) {
  const style = {
    left: `${place.left}px`,
    ...(place.top !== undefined ? { top: `${place.top}px` } : { bottom: `${place.bottom}px` }),
    ...(width ? { width: `${width}px` } : {}),
  };
  return html`<div class=${cx('bw-rv-floating', `bw-rv-${kind}`, className)} style=${style} data-side=${place.side}
    role=${kind === 'menu' ? 'menu' : 'dialog'} aria-label=${label}>${children}</div>`;
}

export function MenuItem({ onClick, disabled, danger, children }) {
  return html`<button type="button" role="menuitem" class=${cx('bw-rv-menu-item', danger && 'bw-rv-menu-danger')}
    disabled=${disabled} onClick=${onClick}>${children}</button>`;
}
