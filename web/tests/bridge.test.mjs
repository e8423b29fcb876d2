// The page's side of the host bridge: shared buffers handed back to a stand-in host in order with
// the messages, and to the development host a plain browser falls back to. Nothing here is laid
// out or drawn: the bridge's module loads in a DOM of its own (support/dom.mjs).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useDomPages } from './support/dom.mjs';

const env = useDomPages();

// A released buffer is detached by the engine's ArrayBuffer.transfer, which this Node lacks: the
// page's buffers get it from a structured copy that moves their bytes the same way.
function detachable(window) {
  window.ArrayBuffer.prototype.transfer ??= function transfer() {
    return structuredClone(this, { transfer: [this] });
  };
}

// A stand-in host that takes shared-buffer uploads through the test bridge records them among the
// sent messages, so that their order against the messages shows.
test('shared buffers reach a stand-in host before each later message and on release', async () => {
  const { bridge, window, problems, close } = await env.modules({ bridge: '/src/core/bridge.js' }, { setup: () => {
    window.__bwSent = [];
    window.__bwTestBridge = (message) => window.__bwSent.push(JSON.parse(JSON.stringify(message)));
    window.__bwTestBridge.uploadSharedBuffer = (token, action, body) => {
      window.__bwSent.push({ upload: action, token, bytes: [...new Uint8Array(body)] });
      return true;
    };
  } });
  detachable(window);
  const seenTypes = [];
  bridge.on('*', (m) => seenTypes.push(m.type));
  const events = [];
  bridge.onSharedBuffer((e) => events.push(e));
  window.__bwHostMessage({ type: 'shared_buffer', token: 'a1', size: 3, additional: { job_id: 4 } });
  window.__bwHostMessage({ type: 'shared_buffer', token: 'b2', size: 2, additional: null });

  const [a, b] = events;
  const bytes = new window.Uint8Array(a.getBuffer());
  bytes.set([1, 2, 3]);
  bridge.send('frame_ready', { index: 0 });
  bytes.set([4, 5, 6]); // after the send: belongs to the release, not to "frame_ready"
  const first = await a.release();
  const second = await a.close();
  // A buffer the host has closed is released without sending anything.
  window.__bwHostMessage({ type: 'shared_buffer_closed', token: 'b2' });
  const closed = await bridge.releaseBuffer(b.getBuffer());
  assert.deepEqual({ data: a.additionalData, first, second, closed, detached: a.getBuffer().byteLength },
    { data: { job_id: 4 }, first: true, second: false, closed: false, detached: 0 });

  const messages = structuredClone(window.__bwSent.filter((m) => m.upload || m.type === 'frame_ready'));
  assert.deepEqual(messages, [
    { upload: 'write', token: 'a1', bytes: [1, 2, 3] },
    { upload: 'write', token: 'b2', bytes: [0, 0] },
    { type: 'frame_ready', index: 0 },
    { upload: 'release', token: 'a1', bytes: [4, 5, 6] },
  ]);
  // The bridge's own traffic never reaches the page's listeners.
  assert.deepEqual(seenTypes, []);
  assert.deepEqual(problems, []);
  close();
});

test('the development host lends buffers and keeps what the page hands back', async () => {
  // No host of the program's or a test's: the bridge loads the development host.
  const { bridge, window, problems, close } = await env.modules({ bridge: '/src/core/bridge.js' });
  // It comes with a module loaded after the bridge's, or with the error that module gave.
  for (let waited = 0; !window.__bwDevHost && !problems.length; waited += 10) {
    assert.ok(waited < 60_000, 'no development host after a minute');
    await new Promise((r) => setTimeout(r, 10));
  }
  assert.deepEqual(problems, []);
  const released = new Promise((resolve) => {
    bridge.onSharedBuffer((e) => {
      new window.Uint8Array(e.getBuffer()).fill(e.additionalData.fill);
      resolve(e.release());
    });
  });
  const token = window.__bwDevHost.lendBuffer(4, { fill: 9 });
  const ok = await released;
  const kept = window.__bwDevHost.buffers.get(token);
  assert.deepEqual({ ok, bytes: [...kept.bytes], released: kept.released }, { ok: true, bytes: [9, 9, 9, 9], released: true });
  close();
});
