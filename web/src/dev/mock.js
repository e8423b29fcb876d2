// Development host for a plain browser: answers "ready" with a sample state and logs the rest.
// Shared buffers can be lent from the console with __bwDevHost.lendBuffer(size, additionalData);
// the bytes the page hands back are kept in __bwDevHost.buffers. Never loaded inside the program.
const SAMPLE_STATE = {
  type: 'state',
  app_version: '1.7.1',
  build: 110,
  channel: 'release',
  resolved_language: new URLSearchParams(location.search).get('lang') || 'en',
  settings: { appearance: new URLSearchParams(location.search).get('appearance') || 'system', volume: 10 },
  supported_languages: [{ code: 'en', name: 'English' }],
  catalog: [],
};

export function createDevHost(deliver) {
  const buffers = new Map();
  const host = {
    buffers,
    receive(message) {
      console.debug('[dev host] page sent', message);
      if (message.type === 'ready') setTimeout(() => deliver(structuredClone(SAMPLE_STATE)), 0);
    },
    lendBuffer(size, additionalData = null) {
      const token = crypto.randomUUID().replaceAll('-', '');
      buffers.set(token, { size, bytes: new Uint8Array(size), released: false });
      deliver({ type: 'shared_buffer', token, size, additional: additionalData });
      return token;
    },
    closeBuffer(token) {
      if (buffers.delete(token)) deliver({ type: 'shared_buffer_closed', token });
    },
    // The same checks as the program's host: a live token and exactly the buffer's length.
    uploadSharedBuffer(token, action, body) {
      const buffer = buffers.get(token);
      if (!buffer || buffer.released || body.byteLength !== buffer.size) return false;
      buffer.bytes = new Uint8Array(body);
      if (action === 'release') buffer.released = true;
      console.debug('[dev host] buffer', action, token, body.byteLength);
      return true;
    },
  };
  globalThis.__bwDevHost = host;
  return host;
}
