import { useState, useRef, useLayoutEffect } from '../core/lib.js';

function overflows(title, wrapOK) {
  if (title.scrollWidth > title.clientWidth + 0.5) return true;
  if (title.scrollHeight > title.clientHeight + 4) return true;
  if (wrapOK) return false;
  // A title that FitText had to shrink, or whose text broke onto a second line.
  const fitted = title.matches('[data-fit]') ? title : title.querySelector('[data-fit]');
  if (fitted && fitted.style.fontSize) return true;
  const range = document.createRange();
  range.selectNodeContents(title);
  const tops = [...range.getClientRects()].map((r) => r.top);
  return tops.length > 1 && Math.max(...tops) - Math.min(...tops) > 4;
}

// Lays a row out in its full form and falls back to the compact form when a title does not fit;
// the full form is tried again once the row is wider than where it failed, or the key changes.
export function useCompactFallback(rowRef, titleRef, key, { wrapOK = false } = {}) {
  const [compact, setCompact] = useState(false);
  const failedAt = useRef(null);
  const lastKey = useRef(key);

  useLayoutEffect(() => {
    const row = rowRef.current;
    if (!row) return undefined;
    const check = () => {
      const width = row.getBoundingClientRect().width;
      if (compact) {
        if (failedAt.current === null || width > failedAt.current + 0.5) setCompact(false);
        return;
      }
      const titles = [titleRef.current].flat().filter(Boolean);
      if (titles.some((t) => overflows(t, wrapOK))) {
        failedAt.current = width;
        setCompact(true);
      }
    };
    if (lastKey.current !== key) {
      lastKey.current = key;
      failedAt.current = null;
      if (compact) {
        setCompact(false);
        return undefined;
      }
    }
    check();
    const observer = new ResizeObserver(check);
    observer.observe(row);
    return () => observer.disconnect();
  }, [compact, key, wrapOK]);

  return compact;
}
