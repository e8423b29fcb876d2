// Window commands to the host and the window state it reports.
import { send, on } from './bridge.js';
import { useState, useEffect } from './lib.js';
import { t } from './i18n.js';
import { WINDOW_TITLES } from './window-titles.js';

const params = new URLSearchParams(globalThis.location?.search ?? '');
export const windowParams = Object.fromEntries(params.entries());
export const windowName = windowParams.win || 'panel';

const windowOp = (op, extra = {}) => send('window', { ...extra, op });

export const host = {
  close: () => windowOp('close'),
  minimize: () => windowOp('minimize'),
  toggleMaximize: () => windowOp('toggle_maximize'),
  resize: (width, height, instant = false) => windowOp('resize', { width, height, instant }),
  startDrag: () => windowOp('drag'),
  setTitle: (title) => windowOp('title', { title }),
  open: (win, params = {}) => send('open_window', { win, params }),
  openUrl: (url) => send('open_url', { url }),
  quit: () => send('quit'),
};

// The window's title, one of WINDOW_TITLES by its name, in the page's language: set again whenever
// its text changes (a new language included). Every page window names itself through this alone.
export function useWindowTitle(name) {
  const title = t(WINDOW_TITLES[name]);
  useEffect(() => {
    document.title = title;
    host.setTitle(title);
  }, [title]);
}

let windowState = { maximized: false, maxHeight: null, bleed: null, anchor: 'bottom' };
const stateListeners = new Set();

function setWindowState(next) {
  windowState = next;
  for (const fn of [...stateListeners]) fn(windowState);
}

export function getWindowState() {
  return windowState;
}

const sameBleed = (a, b) =>
  a === b || (a && b && a.left === b.left && a.top === b.top && a.right === b.right && a.bottom === b.bottom);

on('window_state', (m) => {
  const maximized = Boolean(m.maximized);
  if (maximized !== windowState.maximized) setWindowState({ ...windowState, maximized });
});

on('window_metrics', (m) => {
  const maxHeight = typeof m.maxHeight === 'number' ? m.maxHeight : null;
  const b = m.bleed;
  const bleed = b && typeof b === 'object'
    ? { left: Number(b.left) || 0, top: Number(b.top) || 0, right: Number(b.right) || 0, bottom: Number(b.bottom) || 0 }
    : null;
  const anchor = m.anchor === 'top' ? 'top' : 'bottom';
  if (maxHeight === windowState.maxHeight && anchor === windowState.anchor && sameBleed(bleed, windowState.bleed)) return;
  setWindowState({ ...windowState, maxHeight, bleed, anchor });
});

export function useWindowState() {
  const [state, setState] = useState(windowState);
  useEffect(() => {
    stateListeners.add(setState);
    setState(windowState);
    return () => stateListeners.delete(setState);
  }, []);
  return state;
}

// The page's own viewport, followed as its window is resized; 0 where there is none.
export function useViewportSize() {
  const read = () => ({ width: globalThis.innerWidth ?? 0, height: globalThis.innerHeight ?? 0 });
  const [size, setSize] = useState(read);
  useEffect(() => {
    const onResize = () => setSize(read());
    globalThis.addEventListener('resize', onResize);
    return () => globalThis.removeEventListener('resize', onResize);
  }, []);
  return size;
}

export function useWindowShown(fn) {
  useEffect(() => on('window_shown', (m) => fn(m)), [fn]);
}

// The host hides the window; it may wait for the next frame before the window goes.
export function useWindowHidden(fn) {
  useEffect(() => on('window_hidden', (m) => fn(m)), [fn]);
}

export function useEscToClose(enabled = true) {
  useEffect(() => {
    if (!enabled) return undefined;
    const onKey = (e) => {
      if (e.key === 'Escape' && !e.defaultPrevented) host.close();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [enabled]);
}

export function reportContentHeight(element) {
  let last = -1;
  const observer = new ResizeObserver(() => {
    const height = Math.ceil(element.getBoundingClientRect().height);
    if (height === last) return;
    last = height;
    host.resize(undefined, height);
  });
  observer.observe(element);
  return () => observer.disconnect();
}

// Copies text to the clipboard; false when neither way reached it.
export async function copyText(text) {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    // Pages served from the program's own scheme may not reach the asynchronous clipboard.
    const area = document.createElement('textarea');
    area.value = text;
    area.setAttribute('readonly', '');
    area.style.position = 'fixed';
    area.style.opacity = '0';
    document.body.append(area);
    area.select();
    let done = false;
    try {
      done = document.execCommand('copy');
    } catch {
      done = false;
    }
    area.remove();
    return done;
  }
}
