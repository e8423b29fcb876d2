// The hidden preview-stage page in headless Chromium, driven as the host drives it: a buffer of the
// exact size with the frame request as its additional data (or the plain request when the host
// has no buffer), answered with the frames in the buffer or as PNG data URLs. The frames are saved
// as PNG files (BW_SHOT_DIR) to be looked at.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { usePages, SHOTS } from './support/pages.mjs';
import { fixtureFile } from './support/server.mjs';
import { openPage } from './support/browser.mjs';

const env = usePages({ 'i18n/ja.json': fixtureFile('i18n/ja.json') });
const LOCALES = fileURLToPath(new URL('../../locales/', import.meta.url));

const request = (over = {}) => ({
  type: 'stage_render', token: 7, width: 600, height: 375, scale: 1, margin: 34, dark: false, lang: 'en', ...over,
});
const bufferSize = ({ width, height, margin }) => 2 * (width + 2 * margin) * (height + 2 * margin) * 4 + width * height * 4;
const lend = (token, additional, size = bufferSize(additional)) => ({ type: 'shared_buffer', token, size, additional });

// The program asks for frames right after "ready", before the state: `first` does the same.
async function openStage({ first } = {}) {
  const opened = await openPage(env.browser, env.origin, { query: '?win=preview-stage', first, uploads: true });
  return {
    ...opened,
    answer: (type, token) => opened.page.waitForFunction((ty, to) => window.__bwSent.find((m) => m.type === ty && m.token === to),
      {}, type, token).then((h) => h.jsonValue()),
  };
}

// Installs, in the page, helpers that cut the last released buffer of a token into its frames.
const FRAME_TOOLS = () => {
  window.__frames = (token, { width, height, margin }) => {
    const upload = window.__uploads.filter((u) => u.token === token && u.action === 'release').at(-1);
    const fw = width + 2 * margin;
    const fh = height + 2 * margin;
    const S = fw * fh * 4;
    const frame = (offset, w, h) => ({ w, h, data: upload.bytes.subarray(offset, offset + w * h * 4) });
    return { idle: frame(0, fw, fh), pressed: frame(S, fw, fh), snapshot: frame(2 * S, width, height) };
  };
  // Pixels where two frames differ, as a bounding box.
  window.__changed = (a, b) => {
    const box = { left: Infinity, top: Infinity, right: -1, bottom: -1 };
    for (let y = 0; y < a.h; y++) {
      for (let x = 0; x < a.w; x++) {
        const i = (y * a.w + x) * 4;
        if (a.data[i] === b.data[i] && a.data[i + 1] === b.data[i + 1] &&
          a.data[i + 2] === b.data[i + 2] && a.data[i + 3] === b.data[i + 3]) continue;
        Object.assign(box, { left: Math.min(box.left, x), top: Math.min(box.top, y),
          right: Math.max(box.right, x), bottom: Math.max(box.bottom, y) });
      }
    }
    return box;
  };
  window.__px = (f, x, y) => [...f.data.subarray((y * f.w + x) * 4, (y * f.w + x) * 4 + 4)];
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

test('a request before the first state fills the 3,267,392-byte buffer with idle, pressed and snapshot', async () => {
  const req = request();
  assert.equal(bufferSize(req), 3_267_392);
  const { page, sent, answer, problems } = await openStage({ first: lend('b1', req) });
  assert.deepEqual(await answer('stage_frames_buf', 7), { type: 'stage_frames_buf', token: 7, dark: false, lang: 'en' });
  // The bytes reach the host before the answer that names them.
  const order = (await sent()).filter((m) => m.upload === 'release' || m.type === 'stage_frames_buf');
  assert.deepEqual(order, [{ upload: 'release', token: 'b1', length: 3_267_392 }, { type: 'stage_frames_buf', token: 7, dark: false, lang: 'en' }]);

  await page.evaluate(FRAME_TOOLS);
  const look = await page.evaluate((r) => {
    const { idle, pressed, snapshot } = window.__frames('b1', r);
    const px = window.__px;
    const m = r.margin;
    const box = window.__changed(idle, pressed);
    // Every opaque snapshot pixel is the pressed frame's pixel inside the margin (gradients are
    // dithered by position on the canvas, so within 2).
    let opaque = 0;
    let mismatched = 0;
    for (let y = 0; y < snapshot.h; y++) {
      for (let x = 0; x < snapshot.w; x++) {
        const s = px(snapshot, x, y);
        if (s[3] !== 255) continue;
        opaque += 1;
        const p = px(pressed, x + m, y + m);
        if (s.some((v, i) => Math.abs(v - p[i]) > 2)) mismatched += 1;
      }
    }
    return {
      box, opaque, mismatched,
      corner: [px(idle, 0, 0)[3], px(snapshot, 0, 0)[3], px(snapshot, 599, 374)[3]],
      background: px(snapshot, 141, 45),
      // Inside the close button, away from its X.
      closeIdle: px(idle, m + 566, m + 6),
      closePressed: px(pressed, m + 566, m + 6),
      shadowBelow: px(idle, m + 300, m + 375 + 14),
      shadowAbove: px(idle, m + 300, m - 14),
    };
  }, req);
  // Only the close button (40 x 30 at the top right) changes when pressed.
  assert.ok(look.box.left >= 34 + 560 && look.box.right < 34 + 600 && look.box.top >= 34 && look.box.bottom < 34 + 30,
    JSON.stringify(look.box));
  assert.ok(look.closePressed[0] > 170 && look.closePressed[1] < 80 && look.closePressed[3] === 255, `${look.closePressed}`);
  assert.ok(look.closeIdle[0] > 240 && look.closeIdle[1] > 240, `${look.closeIdle}`);
  assert.equal(look.mismatched, 0);
  assert.ok(look.opaque > 0.98 * 600 * 375, `${look.opaque} opaque pixels`);
  // Rounded corners are clear; the shadow is black and falls more below the window than above.
  assert.deepEqual(look.corner, [0, 0, 0]);
  assert.deepEqual(look.background, [251, 251, 253, 255]);
  assert.ok(look.shadowBelow[3] > look.shadowAbove[3] && look.shadowAbove[3] > 0, `${look.shadowBelow} / ${look.shadowAbove}`);
  assert.ok(look.shadowBelow[0] < 8 && look.shadowBelow[2] < 8, `${look.shadowBelow}`);
  await saveFrames(page, 'b1', req, 'regular-light');
  assert.deepEqual(problems, []);
  await page.close();
});

test('frames in each theme, size, scale and language the host asks for', async () => {
  const { page, deliver, answer, problems } = await openStage();
  await page.evaluate(FRAME_TOOLS);
  const cases = [
    // name, request, the window background at (sidebar + 6, 45) DIP
    ['regular-dark', request({ token: 11, dark: true }), [33, 36, 43]],
    ['compact-light', request({ token: 12, width: 440, height: 275 }), [251, 251, 253]],
    ['compact-dark', request({ token: 13, width: 440, height: 275, dark: true }), [33, 36, 43]],
    ['japanese-light', request({ token: 14, lang: 'ja' }), [251, 251, 253]],
    ['japanese-dark', request({ token: 15, lang: 'ja', dark: true }), [33, 36, 43]],
    ['compact-japanese-dark', request({ token: 16, width: 440, height: 275, lang: 'ja', dark: true }), [33, 36, 43]],
    ['scale-150-light', request({ token: 17, width: 900, height: 563, scale: 1.5, margin: 51 }), [251, 251, 253]],
  ];
  for (const [name, req, background] of cases) {
    const token = `t${req.token}`;
    await deliver(lend(token, req));
    const reply = await answer('stage_frames_buf', req.token);
    assert.deepEqual(reply, { type: 'stage_frames_buf', token: req.token, dark: req.dark, lang: req.lang }, name);
    const seen = await page.evaluate((to, r) => {
      const f = window.__frames(to, r);
      const sidebar = Math.max(112, Math.round((r.width / r.scale) * 0.225));
      const at = (dip) => Math.round(dip * r.scale);
      return {
        lengths: [f.idle.data.length, f.pressed.data.length, f.snapshot.data.length],
        background: window.__px(f.snapshot, at(sidebar + 6), at(45)).slice(0, 3),
        lang: document.documentElement.lang,
      };
    }, token, req);
    const full = (req.width + 2 * req.margin) * (req.height + 2 * req.margin) * 4;
    assert.deepEqual(seen, { lengths: [full, full, req.width * req.height * 4], background, lang: req.lang }, name);
    await saveFrames(page, token, req, name);
  }
  assert.deepEqual(problems, []);
  await page.close();
});

// The guide's sample window is mirrored in Arabic; so is the stage's: the sidebar on the right,
// the close button pressed at the top left, the photo card on the left. Pictures and words are
// not mirror images: the photo reads as in English.
test('in Arabic the sample window is mirrored, its photo and words are not', async () => {
  const { page, deliver, answer, problems } = await openStage();
  await page.evaluate(FRAME_TOOLS);
  const en = request({ token: 41 });
  const ar = request({ token: 42, lang: 'ar' });
  for (const [token, req] of [['en', en], ['ar', ar]]) {
    await deliver(lend(token, req));
    await answer('stage_frames_buf', req.token);
  }
  const look = await page.evaluate((r) => {
    const a = window.__frames('ar', r);
    const e = window.__frames('en', r).snapshot;
    const px = window.__px;
    // A row across the photo's picture: at 374 + 9 in English, at 22 + 9 mirrored.
    let photoDiffers = 0;
    for (let x = 0; x < 180; x++) {
      const p = px(a.snapshot, 22 + 9 + x, 100);
      const q = px(e, 374 + 9 + x, 100);
      if (p.some((v, i) => Math.abs(v - q[i]) > 3)) photoDiffers += 1;
    }
    return {
      box: window.__changed(a.idle, a.pressed),
      sidebar: px(a.snapshot, 594, 200).slice(0, 3),
      main: px(a.snapshot, 6, 200).slice(0, 3),
      photoDiffers,
    };
  }, ar);
  assert.ok(look.box.left >= 34 && look.box.right < 34 + 40 && look.box.top >= 34 && look.box.bottom < 34 + 30,
    `the pressed close button is at ${JSON.stringify(look.box)}`);
  assert.deepEqual([look.sidebar, look.main], [[238, 240, 245], [251, 251, 253]]);
  assert.equal(look.photoDiffers, 0, 'the photo is drawn as in English');
  await saveFrames(page, 'ar', ar, 'arabic-light');
  assert.deepEqual(problems, []);
  await page.close();
});

test('without a buffer the frames come back as PNG data URLs', async () => {
  const { page, deliver, answer, problems } = await openStage();
  await deliver(request({ token: 21, dark: true }));
  const reply = await answer('stage_frames', 21);
  assert.deepEqual([reply.token, reply.dark, reply.lang], [21, true, 'en']);
  const images = await page.evaluate(async (r) => {
    const out = {};
    for (const kind of ['idle', 'pressed', 'snapshot']) {
      const img = new Image();
      img.src = r[kind];
      await img.decode();
      const canvas = document.createElement('canvas');
      canvas.width = img.naturalWidth;
      canvas.height = img.naturalHeight;
      const ctx = canvas.getContext('2d');
      ctx.drawImage(img, 0, 0);
      out[kind] = { prefix: r[kind].slice(0, 22), size: [img.naturalWidth, img.naturalHeight],
        corner: ctx.getImageData(0, 0, 1, 1).data[3], close: [...ctx.getImageData(kind === 'snapshot' ? 566 : 600,
          kind === 'snapshot' ? 6 : 40, 1, 1).data] };
    }
    return out;
  }, reply);
  assert.deepEqual(Object.values(images).map((i) => [i.prefix, i.size, i.corner]), [
    ['data:image/png;base64,', [668, 443], 0], ['data:image/png;base64,', [668, 443], 0],
    ['data:image/png;base64,', [600, 375], 0]]);
  assert.ok(images.pressed.close[0] > 170 && images.snapshot.close[0] > 170 && images.idle.close[0] < 100,
    JSON.stringify(images));
  assert.deepEqual(problems, []);
  await page.close();
});

test('a buffer that cannot be drawn into is released unanswered, and the next request is drawn', async () => {
  const { page, sent, deliver, answer, problems } = await openStage();
  await deliver(lend('wrong-size', request({ token: 31 }), 3_267_391));
  await deliver(lend('not-a-request', { type: 'something_else', token: 32 }, 64));
  // The host gives up on a buffer while the page is busy with the ones before.
  await page.evaluate((lent) => {
    window.__bwHostMessage(lent);
    window.__bwHostMessage({ type: 'shared_buffer_closed', token: 'given-up' });
  }, lend('given-up', request({ token: 33 })));
  await deliver(lend('good', request({ token: 34 })));
  await answer('stage_frames_buf', 34);

  const traffic = (await sent()).filter((m) => m.upload || m.type?.startsWith('stage_'));
  assert.deepEqual(traffic, [
    { upload: 'release', token: 'wrong-size', length: 3_267_391 },
    { upload: 'release', token: 'not-a-request', length: 64 },
    { upload: 'release', token: 'good', length: 3_267_392 },
    { type: 'stage_frames_buf', token: 34, dark: false, lang: 'en' },
  ]);
  assert.equal(problems.length, 2);
  assert.match(problems[0], /buffer of 3267391 bytes for frames of 3267392/);
  assert.match(problems[1], /unreadable frame request/);
  await page.close();
});

// The sizes of the sample window's texts in a compact window, by their key in the language tables.
const COMPACT_SIZES = {
  'TRAVEL LOG': 9.5,
  'Evening by the Lake': 17,
  'A few lines from the trip and a photo of the ridge at dusk—ready to close once the note is saved.': 11.5,
  'Field Notes': 12,
  'Saved just now': 10.5,
  'Alpine Ridge · 18:42': 10,
  Today: 11.5,
  Postcards: 11.5,
  Sketches: 11.5,
};
const FLOOR = 0.85;

// Notes what each canvas draws: the text, its size and ink, and the box the layout fitted it to.
const NOTE_TEXTS = () => {
  window.__drawn = [];
  const draw = CanvasRenderingContext2D.prototype.fillText;
  CanvasRenderingContext2D.prototype.fillText = function noted(text, x, y, ...rest) {
    const m = this.measureText(text);
    window.__drawn.push({ text: String(text), size: Number(/([\d.]+)px/.exec(this.font)?.[1]),
      canvas: `${this.canvas.width}x${this.canvas.height}`, box: this.bwTextBox ? { ...this.bwTextBox } : null,
      ink: { left: x - m.actualBoundingBoxLeft, right: x + m.actualBoundingBoxRight } });
    return draw.call(this, text, x, y, ...rest);
  };
};

// The smallest window the program asks for (no room beside the page: 240 DIP wide) and the smallest
// beside a page, in the languages with the longest texts and the longest titles: every text of the window drawn whole, in
// a box with room for it, at its size or down to its floor.
test('in the smallest windows every text has room within its floor, the column under the photo', async () => {
  const { page, deliver, answer, problems } = await openStage();
  await page.evaluate(FRAME_TOOLS);
  await page.evaluate(NOTE_TEXTS);
  const tables = {};
  for (const lang of ['en', 'de', 'ru', 'kk', 'ja', 'ar', 'es', 'pt-BR']) {
    const table = JSON.parse(readFileSync(lang === 'ja' ? fixtureFile('i18n/ja.json') : join(LOCALES, `${lang}.json`), 'utf8'));
    const texts = Object.fromEntries(Object.keys(COMPACT_SIZES).map((key) => [key, lang === 'en' ? key : table[key]]));
    const sizes = Object.fromEntries(Object.entries(COMPACT_SIZES).map(([key, size]) => [texts[key], size]));
    for (const tag of ['RAW', '35mm', '🎭 Brindlewick']) sizes[tag] = 10;
    tables[lang] = { texts, sizes };
  }
  let token = 60;
  for (const [width, height] of [[240, 150], [300, 188]]) {
    for (const lang of Object.keys(tables)) {
      const where = `${lang} ${width} x ${height}`;
      const req = request({ token: ++token, width, height, lang });
      await page.evaluate(() => { window.__drawn = []; });
      await deliver(lend(`s${token}`, req));
      await answer('stage_frames_buf', req.token);
      const drawn = await page.evaluate(() => window.__drawn);
      const { sizes } = tables[lang];
      const texts = new Set(drawn.map((d) => d.box?.text));
      for (const key of ['TRAVEL LOG', 'Evening by the Lake', 'Field Notes']) {
        assert.ok(texts.has(tables[lang].texts[key]), `${where}: "${key}" is not drawn`);
      }
      const lines = new Map();
      for (const d of drawn) {
        assert.ok(d.box, `${where}: "${d.text}" drawn outside any box`);
        const size = sizes[d.box.text];
        assert.ok(size, `${where}: "${d.box.text}" is none of the window's texts`);
        assert.ok(d.size >= size * FLOOR - 0.01, `${where}: "${d.text}" drawn at ${d.size} px, below ${FLOOR} of ${size}`);
        assert.ok(d.ink.right - d.ink.left <= d.box.w + 0.75, `${where}: "${d.text}" is ${d.ink.right - d.ink.left} wide `
          + `in a box ${d.box.w} wide`);
        assert.doesNotMatch(d.text, /…/u, `${where}: "${d.text}"`);
        // (Mirrored, the boxes are noted where the mirrored text is drawn: their height is compared.)
        assert.ok(d.box.y >= 0 && d.box.y + d.box.h <= height + 0.5,
          `${where}: "${d.text}" in a box below the window: ${JSON.stringify(d.box)}`);
        const key = `${d.canvas}|${JSON.stringify(d.box)}`;
        lines.set(key, [...(lines.get(key) ?? []), d.text]);
      }
      // Each text whole, once in each frame it is drawn in (idle and pressed on canvases of one size).
      const bare = (text) => text.replace(/\s+/gu, '');
      for (const [key, parts] of lines) {
        const { text } = JSON.parse(key.slice(key.indexOf('|') + 1));
        const times = Math.max(1, Math.round(bare(parts.join('')).length / bare(text).length));
        assert.equal(bare(parts.join('')), bare(text).repeat(times), `${where}: "${text}" drawn as ${JSON.stringify(parts)}`);
      }
      await saveFrames(page, `s${token}`, req, `${lang}-${width}x${height}`);
    }
  }
  assert.deepEqual(problems, []);
  await page.close();
});
