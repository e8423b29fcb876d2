// The hidden preview-stage page's frames as pictures, for a person to look at: taken in headless
// Chromium only when BW_WEB_PICTURES is set, driven as the host drives it (a buffer of the exact
// size with the frame request as its additional data), each theme, size, scale and language, in
// Arabic and in the smallest windows, and saved as PNG files (BW_SHOT_DIR) with no page error.
// What the frames hold, pixel by pixel, and the texts of the smallest windows are read in WebKitGTK,
// which draws them for the program (tests/pages_look_test.cpp, PagesLook.PreviewStage and
// PagesLook.PreviewStageFramesAsTheProgramTakesThem).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { usePicturePages, PICTURES_SKIPPED, SHOTS } from './support/pages.mjs';
import { fixtureFile } from './support/server.mjs';
import { openPage } from './support/browser.mjs';

const env = usePicturePages({ 'i18n/ja.json': fixtureFile('i18n/ja.json') });

const request = (over = {}) => ({
  type: 'stage_render', token: 7, width: 600, height: 375, scale: 1, margin: 34, dark: false, lang: 'en', ...over,
});
const bufferSize = ({ width, height, margin }) => 2 * (width + 2 * margin) * (height + 2 * margin) * 4 + width * height * 4;
const lend = (token, additional, size = bufferSize(additional)) => ({ type: 'shared_buffer', token, size, additional });

async function openStage() {
  const opened = await openPage(env.browser, env.origin, { query: '?win=preview-stage', uploads: true });
  return {
    ...opened,
    answer: (type, token) => opened.page.waitForFunction((ty, to) => window.__bwSent.find((m) => m.type === ty && m.token === to),
      {}, type, token).then((h) => h.jsonValue()),
  };
}

// Installs, in the page, helpers that cut the last released buffer of a token into its frames and
// make a PNG of a frame.
const FRAME_TOOLS = () => {
  window.__frames = (token, { width, height, margin }) => {
    const upload = window.__uploads.filter((u) => u.token === token && u.action === 'release').at(-1);
    const fw = width + 2 * margin;
    const fh = height + 2 * margin;
    const S = fw * fh * 4;
    const frame = (offset, w, h) => ({ w, h, data: upload.bytes.subarray(offset, offset + w * h * 4) });
    return { idle: frame(0, fw, fh), pressed: frame(S, fw, fh), snapshot: frame(2 * S, width, height) };
  };
  window.__png = (f) => {
    const canvas = document.createElement('canvas');
    canvas.width = f.w;
    canvas.height = f.h;
    canvas.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(f.data), f.w, f.h), 0, 0);
    return canvas.toDataURL('image/png');
  };
};

async function saveFrames(page, token, req, name) {
  const urls = await page.evaluate((to, r) => {
    const f = window.__frames(to, r);
    return { idle: window.__png(f.idle), pressed: window.__png(f.pressed), snapshot: window.__png(f.snapshot) };
  }, token, req);
  for (const [kind, url] of Object.entries(urls)) {
    writeFileSync(join(SHOTS, `preview-stage-${name}-${kind}.png`), Buffer.from(url.split(',')[1], 'base64'));
  }
}

test('frames in each theme, size, scale and language, in Arabic and in the smallest windows', async (t) => {
  if (!env) return t.skip(PICTURES_SKIPPED);
  const { page, deliver, answer, problems } = await openStage();
  await page.evaluate(FRAME_TOOLS);
  const cases = [
    ['regular-light', request()],
    ['regular-dark', request({ token: 11, dark: true })],
    ['compact-light', request({ token: 12, width: 440, height: 275 })],
    ['compact-dark', request({ token: 13, width: 440, height: 275, dark: true })],
    ['japanese-light', request({ token: 14, lang: 'ja' })],
    ['japanese-dark', request({ token: 15, lang: 'ja', dark: true })],
    ['compact-japanese-dark', request({ token: 16, width: 440, height: 275, lang: 'ja', dark: true })],
    ['scale-150-light', request({ token: 17, width: 900, height: 563, scale: 1.5, margin: 51 })],
    ['arabic-light', request({ token: 42, lang: 'ar' })],
  ];
  // The smallest window the program asks for (no room beside the page) and the smallest beside a
  // page, in the languages with the longest texts and the longest titles.
  let token = 60;
  for (const [width, height] of [[240, 150], [300, 188]]) {
    for (const lang of ['en', 'de', 'ru', 'kk', 'ja', 'ar', 'es', 'pt-BR']) {
      cases.push([`${lang}-${width}x${height}`, request({ token: ++token, width, height, lang })]);
    }
  }
  for (const [name, req] of cases) {
    await deliver(lend(`t${req.token}`, req));
    await answer('stage_frames_buf', req.token);
    await saveFrames(page, `t${req.token}`, req, name);
  }
  assert.deepEqual(problems, []);
  await page.close();
});
