// The hidden page that draws the preview stage's sample window for the host: idle, pressed and
// snapshot frames at the exact size, theme and language asked for. Shows nothing itself.
import { on, onSharedBuffer, send } from '../../core/bridge.js';
import { currentLanguage, setLanguage } from '../../core/i18n.js';
import { useEffect } from '../../core/lib.js';
import { frameSizes, readRequest } from './layout.js';
import { renderFrames } from './draw.js';

// The host asks for frames as soon as the page says "ready", before its first state; drawing waits
// until the start-up has set its own theme and language, so the request's win.
let started;
const pageStarted = new Promise((resolve) => (started = resolve));

// One request at a time: each sets the document's theme and language for its drawing.
let queue = Promise.resolve();
const inTurn = (job) => {
  queue = queue.then(job).catch((e) => console.error(`preview stage: ${e?.message ?? e}`));
};

async function draw(request) {
  await pageStarted;
  if (request.lang && request.lang !== currentLanguage()) await setLanguage(request.lang);
  await document.fonts?.ready;
  // Only the attribute the colours are read from: a theme change of the page would also restyle
  // its (never shown) window through the host.
  document.documentElement.dataset.theme = request.dark ? 'dark' : 'light';
  return renderFrames(request);
}

const pixels = (canvas) => canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;

async function fillBuffer(event) {
  try {
    const request = readRequest(event.additionalData);
    if (!request) throw new Error(`unreadable frame request ${JSON.stringify(event.additionalData)}`);
    const sizes = frameSizes(request);
    const buffer = event.getBuffer();
    if (buffer.byteLength !== sizes.totalBytes) {
      throw new Error(`a buffer of ${buffer.byteLength} bytes for frames of ${sizes.totalBytes}`);
    }
    const frames = await draw(request);
    const bytes = new Uint8Array(buffer);
    bytes.set(pixels(frames.idle), 0);
    bytes.set(pixels(frames.pressed), sizes.frameBytes);
    bytes.set(pixels(frames.snapshot), 2 * sizes.frameBytes);
    // The release carries the bytes back; the answer follows it, so the host finds them in place,
    // and a buffer the host has given up on gets no answer.
    if (await event.release()) {
      send('stage_frames_buf', { token: request.token, dark: request.dark, lang: currentLanguage() });
    }
  } finally {
    event.release();
  }
}

async function answerWithImages(message) {
  const request = readRequest(message);
  if (!request) throw new Error(`unreadable frame request ${JSON.stringify(message)}`);
  const frames = await draw(request);
  send('stage_frames', {
    token: request.token,
    dark: request.dark,
    lang: currentLanguage(),
    idle: frames.idle.toDataURL('image/png'),
    pressed: frames.pressed.toDataURL('image/png'),
    snapshot: frames.snapshot.toDataURL('image/png'),
  });
}

onSharedBuffer((event) => inTurn(() => fillBuffer(event)));
on('stage_render', (message) => inTurn(() => answerWithImages(message)));

export default function PreviewStage() {
  useEffect(() => started(), []);
  return null;
}
