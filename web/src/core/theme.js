// Light/dark and reduced motion, written onto the document element for the style sheets.
const darkQuery = globalThis.matchMedia?.('(prefers-color-scheme: dark)');
const motionQuery = globalThis.matchMedia?.('(prefers-reduced-motion: reduce)');
const listeners = new Set();

let mode = 'system';
let dark = false;
let reduce = false;

function apply() {
  const nextDark = mode === 'dark' || (mode === 'system' && Boolean(darkQuery?.matches));
  const nextReduce = Boolean(motionQuery?.matches);
  const root = document.documentElement;
  root.dataset.theme = nextDark ? 'dark' : 'light';
  root.dataset.reduceMotion = nextReduce ? 'true' : 'false';
  if (nextDark === dark && nextReduce === reduce) return;
  dark = nextDark;
  reduce = nextReduce;
  for (const fn of [...listeners]) fn({ dark, reduceMotion: reduce });
}

export function setAppearance(next) {
  mode = next === 'light' || next === 'dark' ? next : 'system';
  apply();
}

export const isDark = () => dark;
export const reduceMotion = () => reduce;

export function onThemeChange(fn) {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

darkQuery?.addEventListener('change', apply);
motionQuery?.addEventListener('change', apply);
