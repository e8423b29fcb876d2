// Draws the sample window of the preview stage: a small notes app with a sidebar, a title row with
// caption buttons, a text column and a photo card. Frames are drawn at the host's physical pixel
// size; inside, lengths are DIP scaled by the monitor's scale.
import { t, isRTL, currentLanguage } from '../../core/i18n.js';
import { iconEntry, STROKE } from '../../core/icons.js';
import { FIT_FLOOR, drawInBox } from '../../core/text-fit.js';
import {
  windowLayout, columnLayout, pillWidth, fitLine, documentName, fontStack, CAPTION_BUTTON, PILL, TAG, BAR, PHOTO,
  CARD_WITH_CAPTION, BARE_CARD, captionWidth,
} from './layout.js';

const rgb = (r, g, b, a = 1) => `rgba(${Math.round(r * 255)}, ${Math.round(g * 255)}, ${Math.round(b * 255)}, ${a})`;
const white = (a) => `rgba(255, 255, 255, ${a})`;
const black = (a) => `rgba(0, 0, 0, ${a})`;

// The sample app's own colours, [light, dark]; the program's accent, text and tile colours come
// from the design tokens.
const LOOK = {
  background: [rgb(0.985, 0.985, 0.992), rgb(0.13, 0.14, 0.17)],
  sidebar: [rgb(0.935, 0.942, 0.96), rgb(0.165, 0.175, 0.215)],
  divider: [black(0.08), white(0.09)],
  titleLine: [black(0.07), white(0.08)],
  glyph: [black(0.78), white(0.86)],
  card: ['#ffffff', rgb(0.19, 0.2, 0.25)],
  cardShadow: [black(0.08), black(0.26)],
  cardBorder: [black(0.08), white(0.1)],
  border: [black(0.13), white(0.16)],
  bar: [0.16, 0.22],
  tag: [black(0.045), white(0.07)],
};
const TRAFFIC_DOTS = [rgb(0.99, 0.52, 0.38), rgb(0.98, 0.76, 0.28), rgb(0.38, 0.68, 0.98)];
const CLOSE_PRESSED = 'rgba(196, 43, 28, 0.9)';
const WINDOW_SHADOW = { color: black(0.28), blur: 36, offsetY: 8 };

// The tags are sample file names and a signature: never translated.
const TAGS = ['RAW', '35mm', '🎭 Brindlewick'];

export function sampleTexts() {
  return {
    rows: [t('Today'), t('Postcards'), t('Sketches')],
    document: t('Field Notes'),
    saved: t('Saved just now'),
    eyebrow: t('TRAVEL LOG'),
    title: t('Evening by the Lake'),
    body: t('A few lines from the trip and a photo of the ridge at dusk—ready to close once the note is saved.'),
    caption: t('Alpine Ridge · 18:42'),
    tags: TAGS,
  };
}

// Read after the theme and language are set on the document.
export function samplePalette() {
  const style = getComputedStyle(document.documentElement);
  const v = (name, fallback) => style.getPropertyValue(name).trim() || fallback;
  return {
    accent: v('--bw-accent', '#9A6712'),
    muted: v('--bw-muted', '#635B52'),
    foreground: v('--bw-foreground', '#171412'),
    tile: v('--bw-tile', '#EEE9DF'),
    accentSoft: v('--bw-accent-soft', '#F6EBD4'),
    green: v('--bw-green', '#1C8A4B'),
    font: fontStack(v('--bw-font', 'Segoe UI, sans-serif'), currentLanguage()),
  };
}

const canvasLetterSpacing = typeof CanvasRenderingContext2D !== 'undefined'
  && 'letterSpacing' in CanvasRenderingContext2D.prototype;

function setFont(ctx, font, size, weight, spacing = 0) {
  ctx.font = `${weight} ${size}px ${font}`;
  if (canvasLetterSpacing) ctx.letterSpacing = `${spacing}px`;
}

// How wide a text is drawn: its advance, or its ink where that reaches further (a bold letter's
// overhang), so that a text fitted to its box stays inside it.
function measurer(ctx, font) {
  return (text, size, weight, spacing = 0) => {
    setFont(ctx, font, size, weight, spacing);
    const m = ctx.measureText(text);
    const width = Math.max(m.width, Math.max(0, m.actualBoundingBoxLeft ?? 0) + (m.actualBoundingBoxRight ?? m.width));
    return canvasLetterSpacing ? width : width + spacing * Array.from(text).length;
  };
}

// Where the baseline of a line of `full` goes for the line to stand in the middle of y: the whole
// text's ink is centred there, its marks above and below included (Arabic), so that every line of
// a text stands alike and its ink keeps to the row it was fitted to.
function baselineFor(ctx, full, y) {
  const m = ctx.measureText(full);
  return y + ((m.actualBoundingBoxAscent ?? 0) - (m.actualBoundingBoxDescent ?? 0)) / 2;
}

// Right to left, the window is drawn mirrored (look.mirror): the sidebar on the right, the caption
// buttons on the left. What is drawn inside a box of [x, x + w] is then flipped back, so that
// pictures and icons are not mirror images.
function upright(ctx, look, x, w) {
  if (!look.mirror) return;
  ctx.translate(2 * x + w, 0);
  ctx.scale(-1, 1);
}

// One line, vertically centred on y, starting at x: its left edge, or mirrored its right edge,
// where the words start reading right to left. `box` is where the layout fitted the whole text the
// line belongs to ({x, y, w, h, text, size}: the size it was laid out for), noted on the context
// while the line is drawn, in the coordinates it is drawn in (core/text-fit.js drawInBox).
function drawText(ctx, look, text, x, y, { size, weight, color, spacing = 0, box }) {
  if (!text) return;
  setFont(ctx, look.font, size, weight, spacing);
  ctx.fillStyle = color;
  ctx.textBaseline = 'alphabetic';
  if (look.mirror) {
    ctx.save();
    ctx.scale(-1, 1);
    ctx.direction = 'rtl';
    ctx.textAlign = 'right';
    y = baselineFor(ctx, box.text, y);
    // Ink that reaches past the line's end (a final mark) is kept inside its box.
    drawInBox(ctx, { ...box, x: -(box.x + box.w) },
      () => ctx.fillText(text, -x - Math.max(0, ctx.measureText(text).actualBoundingBoxRight ?? 0), y));
    ctx.restore();
    return;
  }
  ctx.textAlign = 'left';
  y = baselineFor(ctx, box.text, y);
  drawInBox(ctx, box, () => {
    if (!spacing || canvasLetterSpacing) {
      ctx.fillText(text, x + Math.max(0, ctx.measureText(text).actualBoundingBoxLeft ?? 0), y);
    } else {
      for (const ch of text) {
        ctx.fillText(ch, x, y);
        x += ctx.measureText(ch).width + spacing;
      }
    }
  });
}

function roundRect(ctx, x, y, w, h, r) {
  ctx.beginPath();
  ctx.roundRect(x, y, Math.max(0, w), Math.max(0, h), Math.max(0, Math.min(r, w / 2, h / 2)));
}

function nodePath(tag, a) {
  const n = (k) => Number(a[k] ?? 0);
  if (tag === 'path') return new Path2D(a.d);
  const p = new Path2D();
  if (tag === 'circle') p.arc(n('cx'), n('cy'), n('r'), 0, 2 * Math.PI);
  else if (tag === 'ellipse') p.ellipse(n('cx'), n('cy'), n('rx'), n('ry'), 0, 0, 2 * Math.PI);
  else if (tag === 'rect') p.roundRect(n('x'), n('y'), n('width'), n('height'), Number(a.rx ?? a.ry ?? 0));
  else if (tag === 'line') {
    p.moveTo(n('x1'), n('y1'));
    p.lineTo(n('x2'), n('y2'));
  } else if (tag === 'polyline' || tag === 'polygon') {
    const xy = String(a.points ?? '').trim().split(/[\s,]+/).map(Number);
    for (let i = 0; i + 1 < xy.length; i += 2) {
      if (i === 0) p.moveTo(xy[0], xy[1]);
      else p.lineTo(xy[i], xy[i + 1]);
    }
    if (tag === 'polygon') p.closePath();
  }
  return p;
}

const iconCache = new Map();

function iconShapes(name) {
  if (!iconCache.has(name)) {
    const entry = iconEntry(name);
    if (!entry) console.error(`icon "${name}" has no entry`);
    const fill = new Set(entry?.fill ?? []);
    iconCache.set(name, (entry?.nodes ?? []).map(([tag, attrs], i) => ({
      path: nodePath(tag, attrs),
      fill: fill.has(i) || attrs.fill === 'currentColor',
    })));
  }
  return iconCache.get(name);
}

// An icon of the 24-unit table at size x size DIP, its top left at (x, y).
function drawIcon(ctx, look, name, x, y, size, weight, color) {
  ctx.save();
  upright(ctx, look, x, size);
  ctx.translate(x, y);
  ctx.scale(size / 24, size / 24);
  ctx.lineWidth = STROKE[weight];
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  ctx.strokeStyle = color;
  ctx.fillStyle = color;
  for (const { path, fill } of iconShapes(name)) {
    if (fill) ctx.fill(path);
    ctx.stroke(path);
  }
  ctx.restore();
}

function drawSidebar(ctx, L, H, look) {
  const { palette, pick, texts, measure } = look;
  if (!L.sidebar) return;
  ctx.fillStyle = pick(LOOK.sidebar);
  ctx.fillRect(0, 0, L.sidebar, H);
  const textX = 38;
  // A rail holds the icons alone, centred.
  const inset = L.rail ? 6 : 9;
  const iconX = L.rail ? L.sidebar / 2 - 6 : 19;
  L.rows.forEach((row, i) => {
    const cy = row.top + row.height / 2;
    if (row.active) {
      ctx.fillStyle = palette.accentSoft;
      roundRect(ctx, inset, row.top, L.sidebar - 2 * inset, row.height, 7);
      ctx.fill();
    }
    drawIcon(ctx, look, row.icon, iconX, cy - 6, 12, 'semibold', row.active ? palette.accent : palette.muted);
    if (L.rail) return;
    const weight = row.active ? 600 : 500;
    const width = L.sidebar - 17 - textX;
    const fitted = fitLine(texts.rows[i], width, 11.5, (s, size) => measure(s, size, weight));
    drawText(ctx, look, fitted.text, textX, cy, { size: fitted.size, weight, color: row.active ? palette.foreground : palette.muted,
      box: { x: textX, y: row.top, w: width, h: row.height, text: texts.rows[i], size: 11.5 } });
  });
  const dotsLeft = L.rail ? L.sidebar / 2 - 12 - 3.5 : 14;
  TRAFFIC_DOTS.forEach((color, i) => {
    ctx.fillStyle = color;
    ctx.beginPath();
    ctx.arc(dotsLeft + 3.5 + i * 12, H - 14 - 3.5, 3.5, 0, 2 * Math.PI);
    ctx.fill();
  });
  ctx.fillStyle = pick(LOOK.divider);
  ctx.fillRect(L.sidebar, 0, 1, H);
}

function drawTitleRow(ctx, L, W, pressed, look) {
  const { palette, pick, texts, measure } = look;
  const mainLeft = L.sidebar ? L.sidebar + 1 : 0;
  const mainWidth = W - mainLeft;
  const cy = L.titleHeight / 2;
  // The document's icon gives way to its name where the name needs the room.
  const nameFits = (x) => {
    const n = documentName(texts.document, L.captionLeft - 10 - x, L.titleHeight, measure);
    return n.size >= 12 * FIT_FLOOR - 1e-9;
  };
  const withIcon = nameFits(mainLeft + 18 + 12 + 7) || !nameFits(mainLeft + 14);
  if (withIcon) drawIcon(ctx, look, 'doc.richtext', mainLeft + 18, cy - 6, 12, 'medium', palette.muted);
  const titleX = withIcon ? mainLeft + 18 + 12 + 7 : mainLeft + 14;

  // The document's name comes first: in a narrow window the pill gives way, down to a few
  // letters, and then goes.
  const fixed = 2 * PILL.padding + 2 * PILL.dot + PILL.gap;
  const pillRight = L.captionLeft - PILL.trail;
  const room = pillRight - (titleX + measure(texts.document, 12, 600) + 10);
  const pill = Math.min(pillWidth(measure(texts.saved, 10.5, 500), mainWidth), room);
  const pillText = pill - fixed >= 30 ? fitLine(texts.saved, pill - fixed, 10.5, (s, size) => measure(s, size, 500)) : null;
  const showPill = pillText !== null;
  const titleRight = (showPill ? pillRight - pill : L.captionLeft) - 10;
  // Two lines fit the row where one does not.
  const title = documentName(texts.document, titleRight - titleX, L.titleHeight, measure);
  title.lines.forEach((line, i) => drawText(ctx, look, line, titleX, cy + (i - (title.lines.length - 1) / 2) * title.lineHeight,
    { size: title.size, weight: 600, color: palette.foreground,
      box: { x: titleX, y: 0, w: titleRight - titleX, h: L.titleHeight, text: texts.document, size: 12 } }));
  if (showPill) {
    const left = pillRight - pill;
    ctx.fillStyle = palette.tile;
    roundRect(ctx, left, cy - PILL.height / 2, pill, PILL.height, PILL.radius);
    ctx.fill();
    ctx.fillStyle = palette.green;
    ctx.beginPath();
    ctx.arc(left + PILL.padding + PILL.dot, cy, PILL.dot, 0, 2 * Math.PI);
    ctx.fill();
    const textLeft = left + PILL.padding + 2 * PILL.dot + PILL.gap;
    drawText(ctx, look, pillText.text, textLeft, cy, { size: pillText.size, weight: 500, color: palette.muted,
      box: { x: textLeft, y: cy - PILL.height / 2, w: pill - fixed, h: PILL.height, text: texts.saved, size: 10.5 } });
  }

  const glyph = pick(LOOK.glyph);
  const gy = CAPTION_BUTTON.height / 2;
  ctx.lineWidth = 1;
  ctx.lineCap = 'butt';
  for (let i = 0; i < 3; i++) {
    const x = L.captionLeft + i * CAPTION_BUTTON.width;
    const gx = x + CAPTION_BUTTON.width / 2;
    ctx.strokeStyle = glyph;
    ctx.beginPath();
    if (i === 0) {
      ctx.moveTo(gx - 5, gy + 0.5);
      ctx.lineTo(gx + 5, gy + 0.5);
    } else if (i === 1) {
      ctx.rect(gx - 4, gy - 4, 9, 9);
    } else {
      if (pressed) {
        ctx.fillStyle = CLOSE_PRESSED;
        ctx.fillRect(x, 0, CAPTION_BUTTON.width, CAPTION_BUTTON.height);
        ctx.strokeStyle = '#ffffff';
      }
      ctx.moveTo(gx - 5, gy - 5);
      ctx.lineTo(gx + 5, gy + 5);
      ctx.moveTo(gx + 5, gy - 5);
      ctx.lineTo(gx - 5, gy + 5);
    }
    ctx.stroke();
  }
  ctx.fillStyle = pick(LOOK.titleLine);
  ctx.fillRect(mainLeft, L.titleHeight - 1, mainWidth, 1);
}

function drawColumn(ctx, c, look) {
  const { palette, texts } = look;
  const x = c.column.x;
  const mid = (b) => b.top + b.height / 2;
  const boxOf = (b, text, size) => ({ x, y: b.top, w: c.column.width, h: b.height, text, size });
  c.eyebrow.lines.forEach((line, i) => drawText(ctx, look, line, x, c.eyebrow.top + (i + 0.5) * c.eyebrow.lineHeight,
    { size: c.eyebrow.size, weight: 700, color: palette.accent, spacing: look.eyebrowSpacing,
      box: boxOf(c.eyebrow, texts.eyebrow, look.sizes.eyebrow) }));
  c.title.lines.forEach((line, i) => drawText(ctx, look, line, x, c.title.top + (i + 0.5) * c.title.lineHeight,
    { size: c.title.size, weight: 700, color: palette.foreground, box: boxOf(c.title, texts.title, look.sizes.title) }));
  for (const line of c.lines) {
    drawText(ctx, look, line.text, x, mid(line), { size: line.size, weight: 400, color: palette.muted,
      box: boxOf(c.body, texts.body, look.sizes.text) });
  }
  ctx.save();
  ctx.globalAlpha = LOOK.bar[look.dark ? 1 : 0];
  ctx.fillStyle = palette.muted;
  for (const bar of c.bars) {
    roundRect(ctx, x, bar.top, bar.width, BAR.height, BAR.radius);
    ctx.fill();
  }
  ctx.restore();
  for (const tag of c.tags) {
    ctx.fillStyle = look.pick(LOOK.tag);
    roundRect(ctx, tag.x, c.tagsTop, tag.width, TAG.height, TAG.radius);
    ctx.fill();
    drawText(ctx, look, tag.text, tag.x + TAG.padding, c.tagsTop + TAG.height / 2, { size: 10, weight: 500,
      color: palette.muted, box: { x: tag.x + TAG.padding, y: c.tagsTop, w: tag.width - 2 * TAG.padding, h: TAG.height,
        text: tag.text, size: 10 } });
  }
}

// A sunset over a lake, filling w x h from the origin.
export function drawIllustration(ctx, w, h) {
  const horizon = 0.64 * h;
  const sky = ctx.createLinearGradient(0, 0, 0, horizon);
  [rgb(0.15, 0.18, 0.42), rgb(0.44, 0.28, 0.58), rgb(0.95, 0.47, 0.38), rgb(1, 0.78, 0.42)]
    .forEach((color, i) => sky.addColorStop(i / 3, color));
  ctx.fillStyle = sky;
  ctx.fillRect(0, 0, w, horizon);

  const sx = 0.64 * w;
  const sy = 0.58 * horizon;
  const r = Math.min(w, h) * 0.135;
  const glow = ctx.createRadialGradient(sx, sy, 0, sx, sy, 2.4 * r);
  glow.addColorStop(0, rgb(1, 0.94, 0.72, 0.62));
  glow.addColorStop(1, rgb(1, 0.94, 0.72, 0));
  ctx.fillStyle = glow;
  ctx.fillRect(sx - 2.4 * r, sy - 2.4 * r, 4.8 * r, 4.8 * r);
  ctx.fillStyle = rgb(1, 0.96, 0.8);
  ctx.beginPath();
  ctx.arc(sx, sy, r, 0, 2 * Math.PI);
  ctx.fill();

  const ridges = [
    [rgb(0.32, 0.26, 0.5), [[0, 0.72], [0.24, 0.46], [0.48, 0.66], [0.78, 0.42], [1, 0.58]]],
    [rgb(0.18, 0.22, 0.4), [[0, 0.8], [0.34, 0.54], [0.62, 0.78], [0.88, 0.6], [1, 0.7]]],
  ];
  for (const [color, points] of ridges) {
    ctx.fillStyle = color;
    ctx.beginPath();
    ctx.moveTo(0, horizon);
    for (const [px, py] of points) ctx.lineTo(px * w, py * horizon);
    ctx.lineTo(w, horizon);
    ctx.closePath();
    ctx.fill();
  }

  const depth = h - horizon;
  const water = ctx.createLinearGradient(0, horizon, 0, h);
  water.addColorStop(0, rgb(0.24, 0.36, 0.56));
  water.addColorStop(1, rgb(0.11, 0.2, 0.36));
  ctx.fillStyle = water;
  ctx.fillRect(0, horizon, w, depth);
  for (let i = 0; i < 6; i++) {
    const f = i / 5;
    const width = r * (2.3 - 1.25 * f);
    ctx.fillStyle = rgb(1, 0.84, 0.52, 0.75 - 0.48 * f);
    ctx.fillRect(sx - width / 2, horizon + depth * (0.08 + 0.14 * i), width, 2.2);
  }

  ctx.fillStyle = rgb(0.07, 0.09, 0.17);
  ctx.beginPath();
  ctx.moveTo(0, horizon + depth * 0.18);
  ctx.lineTo(0.26 * w, h);
  ctx.lineTo(0, h);
  ctx.closePath();
  ctx.fill();

  const bx = 0.3 * w;
  const by = horizon + 0.46 * depth;
  const s = Math.max(3, depth * 0.32);
  ctx.fillStyle = white(0.95);
  ctx.beginPath();
  ctx.moveTo(bx, by - s);
  ctx.lineTo(bx + s * 0.62, by);
  ctx.lineTo(bx, by);
  ctx.closePath();
  ctx.fill();
  ctx.fillRect(bx - s * 0.22, by + 0.6, s * 0.95, Math.max(1, s * 0.1));
}

function drawPhotoCard(ctx, p, look) {
  const { palette, pick, texts, measure } = look;
  if (p.height < BARE_CARD) return;
  ctx.save();
  ctx.shadowColor = pick(LOOK.cardShadow);
  ctx.shadowBlur = 16;
  ctx.shadowOffsetY = 3;
  ctx.fillStyle = pick(LOOK.card);
  roundRect(ctx, p.x, p.y, p.width, p.height, 12);
  ctx.fill();
  ctx.restore();
  ctx.strokeStyle = pick(LOOK.cardBorder);
  ctx.lineWidth = 1;
  roundRect(ctx, p.x + 0.5, p.y + 0.5, p.width - 1, p.height - 1, 11.5);
  ctx.stroke();

  const pad = PHOTO.padding;
  const x = p.x + pad;
  const w = p.width - 2 * pad;
  const captioned = p.height >= CARD_WITH_CAPTION;
  const captionRow = captioned ? PHOTO.captionRow : pad;
  const ih = Math.max(0, p.height - pad - captionRow);
  ctx.save();
  ctx.translate(x, p.y + pad);
  roundRect(ctx, 0, 0, w, ih, 8);
  ctx.clip();
  upright(ctx, look, 0, w);
  drawIllustration(ctx, w, ih);
  ctx.restore();
  if (!captioned) return;
  const cy = p.y + pad + ih + (captionRow - pad) / 2;
  drawIcon(ctx, look, 'camera.aperture', x, cy - 5.5, 11, 'regular', palette.accent);
  const caption = fitLine(texts.caption, captionWidth(p.width), 10, (s, size) => measure(s, size, 500));
  drawText(ctx, look, caption.text, x + 16, cy, { size: caption.size, weight: 500, color: palette.muted,
    box: { x: x + 16, y: p.y + pad + ih, w: captionWidth(p.width), h: captionRow - pad, text: texts.caption, size: 10 } });
}

function drawWindow(ctx, W, H, pressed, look) {
  const L = windowLayout(W, H, { rtl: look.mirror });
  ctx.save();
  if (look.mirror) {
    ctx.translate(W, 0);
    ctx.scale(-1, 1);
  }
  roundRect(ctx, 0, 0, W, H, 8);
  ctx.clip();
  ctx.fillStyle = look.pick(LOOK.background);
  ctx.fillRect(0, 0, W, H);
  drawSidebar(ctx, L, H, look);
  drawTitleRow(ctx, L, W, pressed, look);
  const c = columnLayout(L, look.texts, look.measure);
  const sizes = { eyebrow: L.eyebrowSize, title: L.titleSize, text: L.textSize };
  drawColumn(ctx, c, { ...look, eyebrowSpacing: L.eyebrowSpacing, sizes });
  drawPhotoCard(ctx, c.photo, look);
  ctx.restore();
  ctx.strokeStyle = look.pick(LOOK.border);
  ctx.lineWidth = 1;
  roundRect(ctx, 0.5, 0.5, W - 1, H - 1, 7.5);
  ctx.stroke();
}

// One frame: with the shadow the canvas has the margin on every side, without it the window alone.
export function renderCanvas(request, palette, texts, { pressed, shadow }) {
  const { width, height, margin, scale, dark } = request;
  const canvas = document.createElement('canvas');
  canvas.width = shadow ? width + 2 * margin : width;
  canvas.height = shadow ? height + 2 * margin : height;
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  if (!ctx) throw new Error(`no 2D canvas of ${canvas.width} x ${canvas.height}`);
  const W = width / scale;
  const H = height / scale;
  if (shadow) ctx.translate(margin, margin);
  ctx.scale(scale, scale);
  const pick = (pair) => pair[dark ? 1 : 0];
  if (shadow) {
    ctx.save();
    ctx.shadowColor = WINDOW_SHADOW.color;
    ctx.shadowBlur = WINDOW_SHADOW.blur * scale;
    ctx.shadowOffsetY = WINDOW_SHADOW.offsetY * scale;
    ctx.fillStyle = pick(LOOK.background);
    roundRect(ctx, 0, 0, W, H, 8);
    ctx.fill();
    ctx.restore();
  }
  const look = { palette, pick, texts, dark, font: palette.font, measure: measurer(ctx, palette.font), mirror: isRTL() };
  drawWindow(ctx, W, H, pressed, look);
  return canvas;
}

// Idle and pressed with the shadow, and the pressed window alone as the close effect's snapshot.
export function renderFrames(request) {
  const palette = samplePalette();
  const texts = sampleTexts();
  return {
    idle: renderCanvas(request, palette, texts, { pressed: false, shadow: true }),
    pressed: renderCanvas(request, palette, texts, { pressed: true, shadow: true }),
    snapshot: renderCanvas(request, palette, texts, { pressed: true, shadow: false }),
  };
}
