// Framed pages that grow with their content: header + content + the 1 px line + footer, asked of
// the host as the window height within the page's limits. The middle scrolls only when the
// content does not fit. The classes lay such a window out:
//   bw-framed (the window) > bw-framed-fixed (header), bw-framed-scroll[data-scrolling] (middle),
//   bw-framed-line, bw-framed-fixed (footer)
import { useState, useLayoutEffect, useRef } from '../core/lib.js';
import { host } from '../core/host.js';
import { styleSheet } from '../core/style.js';

styleSheet(new URL('./framed-window.css', import.meta.url));

export const HEADER_HEIGHT = 41;

export function availableHeight() {
  const h = globalThis.screen?.availHeight;
  return typeof h === 'number' && h > 0 ? h : 800;
}

// The height a page asks for: `round` of the parts' sum, within [min, max].
export function fittedHeight({ header, content, footer }, { min = 0, max = Infinity, round = Math.ceil } = {}) {
  const total = (header || HEADER_HEIGHT) + content + 1 + footer;
  return { total, target: Math.min(max, Math.max(min, round(total))) };
}

// refs: {header, content, footer}; the content is measured by its scroll height, so it may sit in
// a clipped scroll area. limits() is read at every measurement (the screen can change). With
// `deps` undefined the observers are set up again after every render, for pages whose measured
// elements come and go.
export function useFitHeight(refs, limits, deps) {
  const [scrolling, setScrolling] = useState(false);
  // The last height asked for, kept across set-ups so a new observer does not repeat a request.
  const lastRequest = useRef(null);
  useLayoutEffect(() => {
    const { header, content, footer } = refs;
    if (!content.current || !footer.current) return undefined;
    const measure = () => {
      if (!content.current || !footer.current) return;
      const { total, target } = fittedHeight({
        header: header.current?.getBoundingClientRect().height,
        content: content.current.scrollHeight,
        footer: footer.current.getBoundingClientRect().height,
      }, limits());
      if (lastRequest.current === null || Math.abs(target - lastRequest.current) > 0.5) {
        lastRequest.current = target;
        host.resize(undefined, target);
      }
      setScrolling(total > target + 0.5);
    };
    const observer = new ResizeObserver(measure);
    observer.observe(content.current);
    observer.observe(footer.current);
    measure();
    return () => observer.disconnect();
  }, deps);
  return scrolling;
}
