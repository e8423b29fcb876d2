import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startAll } from './support/setup.mjs';
import { openPage } from './support/browser.mjs';

let env;
before(async () => (env = await startAll()));
after(async () => env?.close());

// A stand-in host that takes shared-buffer uploads through the test bridge records them among the
// sent messages, so that their order against the messages shows.
test('shared buffers reach a stand-in host before each later message and on release', async () => {
  const { page, sent, deliver, problems } = await openPage(env.browser, env.origin, { query: '?win=test-probe' });
  await page.evaluate(() => {
    window.__bwTestBridge.uploadSharedBuffer = (token, action, body) => {
      window.__bwSent.push({ upload: action, token, bytes: [...new Uint8Array(body)] });
      return true;
    };
    window.__seenTypes = [];
    window.__bw.bridge.on('*', (m) => window.__seenTypes.push(m.type));
    window.__events = [];
    window.__bw.bridge.onSharedBuffer((e) => window.__events.push(e));
  });
  await deliver({ type: 'shared_buffer', token: 'a1', size: 3, additional: { job_id: 4 } });
  await deliver({ type: 'shared_buffer', token: 'b2', size: 2, additional: null });
  const outcome = await page.evaluate(async () => {
    const [a, b] = window.__events;
    const bytes = new Uint8Array(a.getBuffer());
    bytes.set([1, 2, 3]);
    window.__bw.bridge.send('frame_ready', { index: 0 });
    bytes.set([4, 5, 6]); // after the send: belongs to the release, not to "frame_ready"
    const first = await a.release();
    const second = await a.close();
    // A buffer the host has closed is released without sending anything.
    window.__bwHostMessage({ type: 'shared_buffer_closed', token: 'b2' });
    const closed = await window.__bw.bridge.releaseBuffer(b.getBuffer());
    return { data: a.additionalData, first, second, closed, detached: a.getBuffer().byteLength };
  });
  assert.deepEqual(outcome, { data: { job_id: 4 }, first: true, second: false, closed: false, detached: 0 });

  const messages = (await sent()).filter((m) => m.upload || m.type === 'frame_ready');
  assert.deepEqual(messages, [
    { upload: 'write', token: 'a1', bytes: [1, 2, 3] },
    { upload: 'write', token: 'b2', bytes: [0, 0] },
    { type: 'frame_ready', index: 0 },
    { upload: 'release', token: 'a1', bytes: [4, 5, 6] },
  ]);
  // The bridge's own traffic never reaches the page's listeners.
  assert.deepEqual(await page.evaluate(() => window.__seenTypes), []);
  assert.deepEqual(problems, []);
  await page.close();
});

test('the development host lends buffers and keeps what the page hands back', async () => {
  const page = await env.browser.newPage();
  await page.goto(`${env.origin}/index.html?win=test-probe`);
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
  const result = await page.evaluate(async () => {
    const released = new Promise((resolve) => {
      window.__bw.bridge.onSharedBuffer((e) => {
        new Uint8Array(e.getBuffer()).fill(e.additionalData.fill);
        resolve(e.release());
      });
    });
    const token = window.__bwDevHost.lendBuffer(4, { fill: 9 });
    const ok = await released;
    const kept = window.__bwDevHost.buffers.get(token);
    return { ok, bytes: [...kept.bytes], released: kept.released };
  });
  assert.deepEqual(result, { ok: true, bytes: [9, 9, 9, 9], released: true });
  await page.close();
});
