// Start-up of every page: load its page module, shake hands with the host, wait for the first
// state, then render once styles, theme and language are in place.
import { send, on } from './core/bridge.js';
import { windowName } from './core/host.js';
import { firstState, subscribe, prepareState } from './core/store.js';
import { setAppearance, isDark, onThemeChange } from './core/theme.js';
import { setLanguage, currentLanguage, prefetchEnglish } from './core/i18n.js';
import { stylesReady } from './core/style.js';
import { html, render, useState, useEffect } from './core/lib.js';

// A state that names another language waits for its tables, so the page and every text in it
// change language in the one render that brings that state.
prepareState((message) => {
  const code = message.resolved_language;
  if (code && code !== currentLanguage()) return setLanguage(code);
  return null;
});

function App({ Page }) {
  const [look, setLook] = useState(() => ({ language: currentLanguage(), dark: isDark() }));
  useEffect(() => {
    // The whole page renders again only when its language or its light or dark look changed.
    const refresh = () => setLook((prev) => (prev.language === currentLanguage() && prev.dark === isDark() ? prev
      : { language: currentLanguage(), dark: isDark() }));
    const stopTheme = onThemeChange(refresh);
    const stopState = subscribe((state) => {
      setAppearance(state.settings?.appearance);
      refresh();
    });
    return () => {
      stopTheme();
      stopState();
    };
  }, []);
  return Page ? html`<${Page} language=${look.language} dark=${look.dark} />` : null;
}

// A window waiting for its page is shown once the page has drawn a frame at the window's size:
// two animation frames after a layout, the frame of the first has been drawn. Reported after the
// first render, after every change of the viewport or of the window's metrics (the tray panel's
// card moves with its anchor), when the window is being hidden, and whenever the page becomes
// visible again (a hidden window that is opened again draws unseen first); a change while waiting
// starts again.
function reportPaintedFrames() {
  let generation = 0;
  const report = () => {
    const mine = ++generation;
    requestAnimationFrame(() => requestAnimationFrame(() => {
      if (mine !== generation) return;
      send('window', { op: 'painted', width: globalThis.innerWidth, height: globalThis.innerHeight });
    }));
  };
  globalThis.addEventListener('resize', report);
  on('window_metrics', report);
  // A window being hidden waits for the frame its page draws then (see useWindowHidden).
  on('window_hidden', report);
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible') report();
  });
  report();
}

function measuredElement(app) {
  return document.querySelector('[data-panel-root]') ?? app.firstElementChild ?? document.body;
}

// The headings' serif font is asked for at once, not when the first layout finds text in it: its
// text stays invisible until the font is in (font-display: block), and the first frame the window
// shows would lack every heading.
function loadSerif() {
  return document.fonts?.load('700 1em "Bodoni Moda"').catch(() => []) ?? Promise.resolve([]);
}

// The body paints the page colour once the page is ready. A page that draws nothing yet (the
// guide waits for its host's data) stays unready meanwhile: its window, over the whole screen,
// would show a blank page in the light colour before its first frame.
function markReadyOnceDrawn(app, Page) {
  const mark = () => (document.documentElement.dataset.ready = 'true');
  if (!Page || app.firstElementChild) {
    mark();
    return;
  }
  const observer = new MutationObserver(() => {
    if (!app.firstElementChild) return;
    observer.disconnect();
    mark();
  });
  observer.observe(app, { childList: true });
}

// `loadPage` gives the page's component (null for none).
export async function start(loadPage) {
  const serif = loadSerif();
  prefetchEnglish();
  const Page = await loadPage();
  send('ready', { win: windowName });
  const state = await firstState;
  setAppearance(state.settings?.appearance);
  await setLanguage(state.resolved_language);
  await stylesReady();
  await serif;

  const app = document.getElementById('app');
  render(html`<${App} Page=${Page} />`, app);
  markReadyOnceDrawn(app, Page);

  send('window', { op: 'theme', dark: isDark() });
  onThemeChange(({ dark }) => send('window', { op: 'theme', dark }));

  requestAnimationFrame(() => {
    const rect = measuredElement(app).getBoundingClientRect();
    send('window', { op: 'rendered', width: Math.ceil(rect.width), height: Math.ceil(rect.height) });
  });
  reportPaintedFrames();
}
