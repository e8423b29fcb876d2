// Messages between the page and the host. Inside the program the page posts JSON text to the
// WebKit message handler "bw" and the host delivers its messages by calling
// window.__bwHostMessage(object). A test may install window.__bwTestBridge first (a function that
// receives every sent object); a plain browser falls back to the development host.
//
// Shared buffers: the host lends the page a buffer of an exact size for large byte payloads
// (frames). Listeners of onSharedBuffer get an event with getBuffer() (an ArrayBuffer of that
// size), additionalData and release() (also close()). The engine cannot share memory with the
// host, so the bridge hands the bytes back itself: before every message the page sends while it
// holds the buffer, and when it releases it. A message therefore always finds the bytes written
// before it on the host, as it would with memory both sides see.
const listeners = new Map();

const webkitHandler = globalThis.webkit?.messageHandlers?.bw;
const testBridge = globalThis.__bwTestBridge;

export const inHost = Boolean(webkitHandler || testBridge);

let devHost = null;
// Messages sent before the development host has loaded.
const pending = [];

// Buffers the page holds, by token.
const heldBuffers = new Map();
const bufferListeners = new Set();
// Buffer events that arrived before any listener.
const unclaimedBuffers = [];
// Uploads and the messages waiting behind them, strictly in order.
let outbox = Promise.resolve();
let outboxLength = 0;

function post(message) {
  if (webkitHandler) webkitHandler.postMessage(JSON.stringify(message));
  else if (testBridge) testBridge(message);
  else if (devHost) devHost.receive(message);
  else pending.push(message);
}

function enqueue(step) {
  outboxLength += 1;
  const done = outbox.then(step).finally(() => {
    outboxLength -= 1;
  });
  outbox = done.catch(() => {});
  return done;
}

// Hands bytes back to the host; resolves to whether the host stored them.
function upload(token, action, body) {
  if (webkitHandler) {
    return fetch(`/__shared-buffer/${token}/${action}`, {
      method: 'POST',
      body,
      cache: 'no-store',
      headers: { 'Content-Type': 'application/octet-stream' },
    }).then((r) => r.status === 204, () => false);
  }
  const target = testBridge ?? devHost;
  if (typeof target?.uploadSharedBuffer !== 'function') return Promise.resolve(false);
  return Promise.resolve(target.uploadSharedBuffer(token, action, body)).then(Boolean, () => false);
}

export function send(type, payload = {}) {
  const message = { ...payload, type };
  if (heldBuffers.size === 0 && outboxLength === 0) {
    post(message);
    return;
  }
  // The copies are taken now: what the page writes after this call belongs to later messages.
  const bodies = [...heldBuffers.values()].map((h) => [h.token, h.buffer.slice(0)]);
  enqueue(async () => {
    for (const [token, body] of bodies) await upload(token, 'write', body);
    post(message);
  }).catch((e) => console.error(e));
}

export function on(type, listener) {
  let set = listeners.get(type);
  if (!set) listeners.set(type, (set = new Set()));
  set.add(listener);
  return () => set.delete(listener);
}

function notify(set, value) {
  for (const fn of [...set]) {
    try {
      fn(value);
    } catch (e) {
      console.error(e);
    }
  }
}

// Listens for buffers lent by the host; returns the function that stops listening.
export function onSharedBuffer(listener) {
  bufferListeners.add(listener);
  for (const event of unclaimedBuffers.splice(0)) notify(bufferListeners, event);
  return () => bufferListeners.delete(listener);
}

// Gives a held buffer back to the host with its bytes. The ArrayBuffer is detached, as a buffer
// the page no longer shares. Resolves to whether the host stored the bytes; a second release,
// or a release after the host closed the buffer, does nothing and resolves to false.
function release(held) {
  if (held.released) return Promise.resolve(false);
  held.released = true;
  heldBuffers.delete(held.token);
  const body = typeof held.buffer.transfer === 'function' ? held.buffer.transfer() : held.buffer.slice(0);
  if (held.closed) return Promise.resolve(false);
  return enqueue(() => upload(held.token, 'release', body));
}

// The shape page code knows from the engine's own shared buffers: releaseBuffer(arrayBuffer).
export function releaseBuffer(buffer) {
  for (const held of heldBuffers.values()) {
    if (held.buffer === buffer) return release(held);
  }
  return Promise.resolve(false);
}

function receiveSharedBuffer(message) {
  const { token, size } = message;
  if (typeof token !== 'string' || !Number.isSafeInteger(size) || size <= 0) return;
  if (heldBuffers.has(token)) return;
  const held = { token, buffer: new ArrayBuffer(size), released: false, closed: false };
  heldBuffers.set(token, held);
  const event = {
    additionalData: message.additional ?? null,
    getBuffer: () => held.buffer,
    release: () => release(held),
    close: () => release(held),
  };
  if (bufferListeners.size === 0) unclaimedBuffers.push(event);
  else notify(bufferListeners, event);
}

function bufferClosed(message) {
  const held = heldBuffers.get(message.token);
  if (!held) return;
  held.closed = true;
  heldBuffers.delete(held.token);
}

export function dispatch(message) {
  if (message === null || typeof message !== 'object' || Array.isArray(message)) return;
  // The bridge's own traffic never reaches the page's listeners.
  if (message.type === 'shared_buffer') return receiveSharedBuffer(message);
  if (message.type === 'shared_buffer_closed') return bufferClosed(message);
  for (const key of [message.type, '*']) {
    const set = listeners.get(key);
    if (set) notify(set, message);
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
