// The pages without a browser, for tests that read only what a page says: its texts, names and
// tips after a state is delivered. Each page opens in a DOM of its own (jsdom) at the same address,
// from the same bundle the program serves, with the same stand-in host and the same delivered
// states as the browser harness (browser.mjs). Nothing is laid out or drawn here: sizes read as
// zero, so what a page does by measuring (a text that does not fit, a drawn canvas) is for the
// browser tests.
import { before, after } from 'node:test';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Script } from 'node:vm';
import { JSDOM, VirtualConsole } from 'jsdom';
import { build } from 'esbuild';
import { startServer, assetRoot } from './server.mjs';
import { fullState, startClockAt, standInHost, WAIT_LIMIT_MS } from './browser.mjs';

const LOCALES = fileURLToPath(new URL('../../../locales/', import.meta.url));

// A static server for the pages' files (as usePages starts), and pages opened against it.
export function useDomPages(overlay = {}) {
  const env = {};
  before(async () => {
    env.server = await startServer({ overlay: { 'i18n/en.json': join(LOCALES, 'en.json'), ...overlay } });
    env.origin = env.server.origin;
  });
  after(() => env.server?.close());
  env.open = (options) => openDomPage(env.origin, options);
  env.modules = (paths, options) => openModules(env.origin, paths, options);
  return env;
}

// What the engine lacks besides layout, stood in with what a page without layout would get:
// observers that report a zero size once, canvases that draw nowhere, scrolling that goes nowhere.
function standInEngine(window, media) {
  const noop = () => {};
  window.matchMedia = (query) => ({
    matches: media.some(({ name, value }) => new RegExp(`\\(\\s*${name}\\s*:\\s*${value}\\s*\\)`).test(query)),
    media: query, addEventListener: noop, removeEventListener: noop, addListener: noop, removeListener: noop,
  });
  window.ResizeObserver = class {
    constructor(callback) {
      this.callback = callback;
      this.watched = new Set();
    }
    observe(target) {
      this.watched.add(target);
      window.setTimeout(() => {
        if (this.watched.has(target)) this.callback([{ target, contentRect: target.getBoundingClientRect() }], this);
      }, 0);
    }
    unobserve(target) {
      this.watched.delete(target);
    }
    disconnect() {
      this.watched.clear();
    }
  };
  // Any drawing call is taken and does nothing; measured text is empty, a gradient or pattern
  // takes its stops and paints nothing.
  const context = () => new Proxy({}, {
    get: (target, key) => (key in target ? target[key] : key === 'measureText' ? () => ({ width: 0 })
      : key === 'getImageData' ? (x, y, w, h) => ({ width: w, height: h, data: new Uint8ClampedArray(w * h * 4) })
        : /^create\w*(Gradient|Pattern)$/.test(key) ? () => ({ addColorStop: noop, setTransform: noop }) : noop),
    set: (target, key, value) => {
      target[key] = value;
      return true;
    },
  });
  window.HTMLCanvasElement.prototype.getContext = context;
  window.OffscreenCanvas = class {
    constructor(width, height) {
      Object.assign(this, { width, height });
    }
    getContext() {
      return context();
    }
  };
  const rect = () => new window.DOMRect(0, 0, 0, 0);
  window.Range.prototype.getClientRects = () => [];
  window.Range.prototype.getBoundingClientRect = rect;
  window.DOMRect ??= class {
    constructor(x = 0, y = 0, width = 0, height = 0) {
      Object.assign(this, { x, y, width, height, left: x, top: y, right: x + width, bottom: y + height });
    }
  };
  window.scrollTo = window.scrollBy = noop;
  window.Element.prototype.scrollTo = window.Element.prototype.scrollBy = window.Element.prototype.scrollIntoView = noop;
  window.document.elementFromPoint = () => null;
  // Nothing animates without a renderer.
  window.document.getAnimations = () => [];
  window.Element.prototype.getAnimations = () => [];
  window.PointerEvent ??= window.MouseEvent;
  // The pointer events' handler properties: the pages' framework names the event it listens to by
  // the property it finds, and would listen for "PointerEnter" instead of "pointerenter".
  for (const type of ['pointerover', 'pointerenter', 'pointerdown', 'pointermove', 'pointerup', 'pointercancel', 'pointerout',
    'pointerleave', 'gotpointercapture', 'lostpointercapture']) {
    if (!(`on${type}` in window.HTMLElement.prototype)) {
      Object.defineProperty(window.HTMLElement.prototype, `on${type}`, { value: null, writable: true, configurable: true });
    }
  }
  // An identifier in a selector: a leading digit as its code point, any other special character
  // behind a backslash.
  window.CSS ??= {
    escape: (value) => String(value).replace(/^[0-9]|[^\w-]/g, (c) => (/[0-9]/.test(c) ? `\\3${c} ` : `\\${c}`)),
    supports: () => false,
  };
  window.structuredClone ??= (value) => window.JSON.parse(JSON.stringify(value));
  window.TextEncoder ??= TextEncoder;
  window.TextDecoder ??= TextDecoder;
  // No cascade either: the pages read computed styles only to measure or to draw. An element's
  // computed style is its own inline style, its direction the nearest one written on the tree.
  window.getComputedStyle = (el) => new Proxy(el.style, {
    get: (style, key) => (key === 'direction' ? el.closest('[dir]')?.getAttribute('dir') ?? 'ltr'
      : typeof style[key] === 'function' ? style[key].bind(style) : style[key]),
  });
  // Without layout, the text an element shows is the text it holds.
  Object.defineProperty(window.HTMLElement.prototype, 'innerText', {
    get() {
      return this.textContent;
    },
    configurable: true,
  });
}

// Runs `fn` (a function written for page.evaluate) in the page's own global scope.
const inPage = (window, fn, args) => window.eval(`(${fn})`)(...args);

async function until(window, fn, args, limit = WAIT_LIMIT_MS) {
  const end = Date.now() + limit;
  for (;;) {
    const value = await inPage(window, fn, args);
    if (value) return value;
    if (Date.now() > end) throw new Error(`waited ${limit} ms for ${String(fn).slice(0, 120)}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// What the page hands back, as the browser's page hands it: a copy made in this realm, so that it
// compares equal to the test's own arrays and objects. Elements and functions stay as they are.
function copied(value) {
  try {
    return structuredClone(value);
  } catch {
    return value;
  }
}

// As much of the browser page's interface as the reading tests use, on the DOM page.
function pageOf(window) {
  const element = (selector) => {
    const el = window.document.querySelector(selector);
    if (!el) throw new Error(`no element matches ${selector}`);
    return el;
  };
  const mouse = (el, type) => el.dispatchEvent(new (type.startsWith('pointer') ? window.PointerEvent : window.MouseEvent)(type,
    { bubbles: true, cancelable: true, composed: true, button: 0, view: window }));
  // Keys as pressed on the focused element (the page when nothing holds the focus), with the
  // modifiers held down.
  const held = new Set();
  const key = (type, name) => {
    const target = window.document.activeElement ?? window.document.body;
    target.dispatchEvent(new window.KeyboardEvent(type, { key: name, bubbles: true, cancelable: true, composed: true,
      ctrlKey: held.has('Control'), shiftKey: held.has('Shift'), altKey: held.has('Alt'), metaKey: held.has('Meta') }));
  };
  const keyboard = {
    async down(name) {
      held.add(name);
      key('keydown', name);
    },
    async up(name) {
      held.delete(name);
      key('keyup', name);
    },
    async press(name) {
      key('keydown', name);
      key('keyup', name);
      await new Promise((resolve) => setTimeout(resolve, 0));
    },
  };
  return {
    keyboard,
    $: async (selector) => window.document.querySelector(selector),
    evaluate: async (fn, ...args) => copied(await inPage(window, fn, args)),
    waitForFunction: (fn, { timeout } = {}, ...args) => until(window, fn, args, timeout),
    title: async () => window.document.title,
    waitForSelector: (selector) => until(window, (s) => document.querySelector(s), [selector]),
    $eval: async (selector, fn, ...args) => copied(await inPage(window, fn, [element(selector), ...args])),
    $$eval: async (selector, fn, ...args) => copied(await inPage(window, fn, [[...window.document.querySelectorAll(selector)], ...args])),
    async click(selector) {
      const el = element(selector);
      for (const type of ['pointerdown', 'mousedown', 'pointerup', 'mouseup', 'click']) mouse(el, type);
      await new Promise((resolve) => setTimeout(resolve, 0));
    },
    // The pointer comes over the element, as a pointer moved onto it; a control shown on hover
    // then comes.
    async hover(selector) {
      const el = element(selector);
      for (const type of ['pointerover', 'pointerenter', 'mouseover', 'mouseenter', 'pointermove', 'mousemove']) mouse(el, type);
      await new Promise((resolve) => setTimeout(resolve, 0));
    },
    async focus(selector) {
      element(selector).focus();
    },
    // An option chosen in a drop-down: its value changes, then input and change follow.
    async select(selector, value) {
      const el = element(selector);
      el.value = value;
      for (const type of ['input', 'change']) el.dispatchEvent(new window.Event(type, { bubbles: true }));
      await new Promise((resolve) => setTimeout(resolve, 0));
    },
    // Each character as typed: the field's value grows and an input event follows.
    async type(selector, text) {
      const el = element(selector);
      el.focus();
      for (const ch of text) {
        el.value += ch;
        el.dispatchEvent(new window.InputEvent('input', { bubbles: true, data: ch, inputType: 'insertText' }));
      }
      await new Promise((resolve) => setTimeout(resolve, 0));
    },
    close: async () => window.close(),
  };
}

// A request to the test's own server. That server runs on this process's event loop, which the
// DOM's pages may hold for seconds on a busy machine: a connection's time-out or a kept-alive
// socket closed meanwhile then fails a request the server never saw. Such a request is sent
// again; the failure of the last try says why.
async function localFetch(url, init) {
  for (let attempt = 1; ; attempt += 1) {
    try {
      return await fetch(url, init);
    } catch (e) {
      if (!(e instanceof TypeError)) throw e;
      if (attempt === 3) {
        throw new TypeError(`${url}: ${e.message} (${e.cause?.code ?? e.cause?.message ?? 'no cause given'})`, { cause: e });
      }
    }
  }
}

// The pages' bundles as scripts for the DOM (it runs no module scripts), made and compiled once
// per page: each DOM page runs the one compiled script in its own global scope.
const bundles = new Map();
function pageScript(origin, name) {
  if (!bundles.has(name)) {
    const made = localFetch(`${origin}/app/${name}.js`).then(async (r) => {
      if (!r.ok) throw new Error(`no bundle for the page "${name}"`);
      const { outputFiles } = await build({ stdin: { contents: await r.text(), loader: 'js' }, format: 'iife', write: false,
        logLevel: 'error', target: 'es2022' });
      return new Script(outputFiles[0].text, { filename: `${origin}/app/${name}.js` });
    });
    // A bundle that could not be made fails the pages waiting for it, not every page after them.
    made.catch(() => bundles.delete(name));
    bundles.set(name, made);
  }
  return bundles.get(name);
}

// The page's time zone is the process's while it is open: one page at a time.
let zoneOwner = null;

function domWindow(origin, address, media) {
  const problems = [];
  const virtualConsole = new VirtualConsole();
  virtualConsole.on('error', (...args) => problems.push(args.map(String).join(' ')));
  // The DOM's own complaints: a script's uncaught error is the page's; a style rule it cannot
  // parse or a feature it lacks is not.
  virtualConsole.on('jsdomError', (e) => {
    if (e.type === 'unhandled exception') problems.push(String(e.detail ?? e));
  });
  const dom = new JSDOM('<!doctype html><html lang="en"><head><meta charset="utf-8"><title>Brindlewick</title></head>'
    + '<body><div id="app"></div></body></html>', { url: `${origin}${address}`, runScripts: 'outside-only',
    pretendToBeVisual: true, virtualConsole });
  const { window } = dom;
  standInEngine(window, media);
  // The page's requests go to the same server, by their address on the page's origin.
  window.fetch = (input, init) => localFetch(new URL(String(input?.url ?? input), window.location.href), init);
  window.Response ??= Response;
  return { window, problems, context: dom.getInternalVMContext() };
}

// Waits until the page has drawn a frame and run what waits for one: a page's effects run after its
// frame, so a dialog or menu just shown hears its keys only from then on.
export const framePassed = (page) => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));

// Opens a page as browser.mjs's openPage does (the same options) and waits until it has rendered.
export async function openDomPage(origin, { query = '', state = fullState(), viewport = { width: 900, height: 700 },
  media = [], first = null, uploads = false, replies = {}, now = null, timezone = null, setup = null } = {}) {
  const win = new URLSearchParams(query).get('win') || 'panel';
  const script = await pageScript(origin, win);
  const { window, problems, context } = domWindow(origin, `/index.html${query}`, media);
  Object.assign(window, { innerWidth: viewport.width, innerHeight: viewport.height, outerWidth: viewport.width,
    outerHeight: viewport.height });
  const zone = process.env.TZ;
  if (timezone) {
    zoneOwner = window;
    process.env.TZ = timezone;
  }
  const rejected = (reason) => problems.push(String(reason?.stack ?? reason));
  process.on('unhandledRejection', rejected);
  if (setup) inPage(window, setup, []);
  if (now !== null) inPage(window, startClockAt, [now]);
  inPage(window, standInHost, [state, first, uploads, replies]);
  script.runInContext(context);
  const page = pageOf(window);
  const close = page.close;
  page.close = async () => {
    process.off('unhandledRejection', rejected);
    if (zoneOwner === window) {
      zoneOwner = null;
      if (zone === undefined) delete process.env.TZ;
      else process.env.TZ = zone;
    }
    await close();
  };
  await page.waitForFunction(() => window.__bwSent.some((m) => m.type === 'window' && m.op === 'rendered')).catch((e) => {
    throw new Error(`${e.message}; the page's errors: ${problems.join('\n') || 'none'}`);
  });
  return {
    page,
    problems,
    // Copies made here, as the browser's are: the page's own objects are of its own realm.
    sent: async () => structuredClone(await page.evaluate(() => window.__bwSent)),
    deliver: (message) => page.evaluate((m) => window.__bwHostMessage(m), message),
  };
}

// The pages' own modules (absolute paths on the origin, as the pages name them) loaded together
// into a DOM of their own: an object of their namespaces by the given keys, the DOM's `window`,
// the errors its console took (`problems`), and `close`. `setup` is a function run in the page
// before the modules load, as openDomPage's (a module may read a host it finds only at its load).
export async function openModules(origin, paths, { setup = null } = {}) {
  const root = assetRoot();
  const entries = Object.entries(paths);
  const { outputFiles } = await build({
    stdin: { contents: entries.map(([key, path], i) => `import * as m${i} from ${JSON.stringify(path)};\n`
      + `globalThis.__modules ??= {}; globalThis.__modules[${JSON.stringify(key)}] = m${i};`).join('\n'),
    resolveDir: root, loader: 'js' },
    bundle: true, format: 'iife', write: false, logLevel: 'error', loader: { '.css': 'empty' },
    plugins: [{ name: 'staged', setup(b) {
      b.onResolve({ filter: /^\/[^/]/ }, (a) => ({ path: join(root, a.path) }));
    } }],
  });
  const { window, problems } = domWindow(origin, '/index.html', []);
  if (setup) inPage(window, setup, []);
  window.eval(outputFiles[0].text);
  return { ...window.__modules, window, problems, close: () => window.close() };
}
