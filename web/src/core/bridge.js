// Messages between the page and the host. Inside the program the page posts JSON text to the
// WebKit message handler "bw" and the host delivers its messages by calling
// window.__bwHostMessage(object). A test may install window.__bwTestBridge first (a function that
// receives every sent object); a plain browser falls back to the development host.
const listeners = new Map();

const webkitHandler = globalThis.webkit?.messageHandlers?.bw;
const testBridge = globalThis.__bwTestBridge;

export const inHost = Boolean(webkitHandler || testBridge);

let devHost = null;
// Messages sent before the development host has loaded.
const pending = [];

export function send(type, payload = {}) {
  const message = { ...payload, type };
  if (webkitHandler) webkitHandler.postMessage(JSON.stringify(message));
  else if (testBridge) testBridge(message);
  else if (devHost) devHost.receive(message);
  else pending.push(message);
}

export function on(type, listener) {
  let set = listeners.get(type);
  if (!set) listeners.set(type, (set = new Set()));
  set.add(listener);
  return () => set.delete(listener);
}

export function dispatch(message) {
  if (message === null || typeof message !== 'object' || Array.isArray(message)) return;
  for (const key of [message.type, '*']) {
    const set = listeners.get(key);
    if (!set) continue;
    for (const fn of [...set]) {
      try {
        fn(message);
      } catch (e) {
        console.error(e);
      }
    }
  }
}

// The host calls this with an already parsed object (a JSON literal in the evaluated script).
globalThis.__bwHostMessage = dispatch;

if (!inHost) {
  import('../dev/mock.js').then((m) => {
    devHost = m.createDevHost(dispatch);
    for (const message of pending.splice(0)) devHost.receive(message);
  }).catch((e) => console.error('development host unavailable', e));
}
