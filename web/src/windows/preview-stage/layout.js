// Sizes, geometry and text layout of the sample window the preview stage shows. Pure: text widths
// come from a measure function, so the rules hold the same in Node tests and on a canvas.
import { fitLines, FIT_FLOOR } from '../../core/text-fit.js';

// A canvas side beyond this fails to allocate in the engines; such a request is refused up front.
export const MAX_SIDE = 16384;

const LANGUAGE_TAG = /^[A-Za-z]{2,3}(?:-[A-Za-z0-9]{2,8})*$/;

const naturalAtLeast = (v, min) => Number.isSafeInteger(v) && v >= min;

// The frames the host's buffer holds back to back: idle and pressed with the shadow margin on every
// side, then the snapshot without it, each straight RGBA.
export function frameSizes({ width, height, margin }) {
  const fullWidth = width + 2 * margin;
  const fullHeight = height + 2 * margin;
  const frameBytes = fullWidth * fullHeight * 4;
  const snapshotBytes = width * height * 4;
  return { fullWidth, fullHeight, frameBytes, snapshotBytes, totalBytes: 2 * frameBytes + snapshotBytes };
}

// The host's frame request, or null when it cannot be drawn. `lang` is null when the host names no
// usable language (the page then keeps its own).
export function readRequest(data) {
  if (data === null || typeof data !== 'object' || data.type !== 'stage_render') return null;
  const { token, width, height, margin, scale, dark, lang } = data;
  if (!naturalAtLeast(token, 0) || !naturalAtLeast(width, 1) || !naturalAtLeast(height, 1)) return null;
  if (!naturalAtLeast(margin, 0) || typeof scale !== 'number' || !(scale > 0) || !Number.isFinite(scale)) return null;
  if (width + 2 * margin > MAX_SIDE || height + 2 * margin > MAX_SIDE) return null;
  return {
    token, width, height, margin, scale,
    dark: dark === true,
    lang: typeof lang === 'string' && LANGUAGE_TAG.test(lang) ? lang : null,
  };
}

// Everything below is in DIP: the window is drawn at W x H = width / scale x height / scale.
export const SIDEBAR_ROWS = [
  { icon: 'sparkles', active: true },
  { icon: 'photo.on.rectangle', active: false },
  { icon: 'scribble.variable', active: false },
];

export const CAPTION_BUTTON = { width: 40, height: 30 };
export const PILL = { height: 19, radius: 9.5, padding: 9, dot: 3, gap: 5, trail: 10 };
export const TAG = { height: 20, radius: 10, padding: 8, gap: 6 };
export const BAR = { height: 5, radius: 2.5, gap: 6 };

// A compact window narrower than RAIL_BELOW draws its sidebar as a rail of icons, and one narrower
// than BARE_BELOW none: beside the sidebar and the caption buttons the document's name would have
// no room.
export const RAIL_BELOW = 360;
export const BARE_BELOW = 280;
export const RAIL = 44;

// Right-to-left scripts join their letters, so the eyebrow gets no letter spacing there.
export function windowLayout(W, H, { rtl = false } = {}) {
  const compact = W < 520;
  const rail = compact && W < RAIL_BELOW && W >= BARE_BELOW;
  const sidebar = W < BARE_BELOW ? 0 : rail ? RAIL : Math.max(112, Math.round(W * 0.225));
  const titleHeight = 40;
  const padX = compact ? 16 : 22;
  const padY = compact ? 14 : 20;
  const gap = compact ? 14 : 20;
  const bodyTop = titleHeight + padY;
  const bodyBottom = Math.max(bodyTop, H - padY);
  const photoWidth = Math.max(150, Math.round(W * 0.34));
  const photoLeft = W - padX - photoWidth;
  const columnLeft = sidebar + padX;
  return {
    compact,
    rail,
    sidebar,
    titleHeight,
    rows: SIDEBAR_ROWS.map((row, i) => ({ ...row, top: 46 + i * 31, height: 26 })),
    captionLeft: W - 3 * CAPTION_BUTTON.width,
    photo: { x: photoLeft, y: bodyTop, width: photoWidth, height: bodyBottom - bodyTop },
    column: { x: columnLeft, y: bodyTop, width: Math.max(0, photoLeft - gap - columnLeft), bottom: bodyBottom },
    // The whole body, for a column that goes under the photo.
    body: { x: columnLeft, y: bodyTop, width: Math.max(0, W - padX - columnLeft), bottom: bodyBottom },
    gap,
    spacing: compact ? 8 : 11,
    eyebrowSize: 9.5,
    eyebrowSpacing: rtl ? 0 : 1.3,
    titleSize: compact ? 17 : 20,
    textSize: compact ? 11.5 : 12.5,
    secondBar: compact ? 105 : 148,
  };
}

// The "Saved just now" pill: padding, dot and gap around the text, at most half the main area.
export const pillWidth = (textWidth, mainWidth) =>
  Math.min(textWidth + 2 * PILL.padding + 2 * PILL.dot + PILL.gap, mainWidth / 2);

// A line of the sample window fitted by the program's one rule (core/text-fit.js): the window is
// a picture whose rows cannot grow, so a text too long for its row gets smaller, never shorter.
// `measure(text, size)` is its width at a size.
export function fitLine(text, width, size, measure) {
  const fitted = fitLines(text, { measure, size, width, wrap: false });
  return { text: fitted.lines[0] ?? '', size: fitted.size };
}

// The document's name in the title row: on one line, or on two where one does not hold it within
// its floor; the row does not grow.
export function documentName(text, width, rowHeight, measure) {
  const lineHeight = (s) => Math.ceil(s * 1.25);
  const fitted = fitLines(text, { measure: (line, s) => measure(line, s, 600), size: 12, width, height: rowHeight - 8,
    lineHeight });
  return { lines: fitted.lines, size: fitted.size, lineHeight: lineHeight(fitted.size) };
}

// The photo card: the picture inset by `padding`, at least `least` high, with the caption's row
// under it while the card is tall enough for both, else alone; no card where the picture has no
// room.
export const PHOTO = { padding: 9, captionRow: 30, least: 24 };
export const CARD_WITH_CAPTION = PHOTO.padding + PHOTO.least + PHOTO.captionRow;
export const BARE_CARD = 2 * PHOTO.padding + PHOTO.least;

// A heading fitted to a column: the lines it needs, whole, at its size or down to its floor, no
// taller than `room`.
function fitHeading(text, size, weight, letterSpacing, width, room, measure) {
  const fitted = fitLines(text, { measure: (line, s) => measure(line, s, weight, letterSpacing), size, width,
    height: Math.max(0, room), lineHeight: (s) => Math.ceil(s * 1.3) });
  const step = Math.ceil(fitted.size * 1.3);
  return { text: fitted.lines.join(' '), lines: fitted.lines, size: fitted.size, lineHeight: step,
    height: step * Math.max(1, fitted.lines.length), withinFloor: fitted.size >= size * FIT_FLOOR - 1e-9 };
}

// The eyebrow and the title in a column `width` wide and `room` high.
function headings(layout, texts, width, room, measure) {
  const eyebrow = fitHeading(texts.eyebrow, layout.eyebrowSize, 700, layout.eyebrowSpacing, width, room, measure);
  const title = fitHeading(texts.title, layout.titleSize, 700, 0, width, room - eyebrow.height - layout.spacing, measure);
  return { eyebrow, title };
}
const columnHeight = (column) => column.bottom - column.y;

// The body's lines in a box `width` wide and at most `room` high: all of them within the text's
// floor, or none (a note is not shown cut off after a few lines).
function fitBody(layout, text, width, room, measure) {
  const { textSize } = layout;
  const lineHeight = (s) => 1.2 * s + 3.5;
  if (!(room > 0) || !(width > 0)) return null;
  const fitted = fitLines(text, { measure: (line, s) => measure(line, s, 400), size: textSize, width, height: room,
    lineHeight });
  if (fitted.size < textSize * FIT_FLOOR - 1e-9 || fitted.lines.length * lineHeight(fitted.size) > room + 0.5) return null;
  return { size: fitted.size, lines: fitted.lines, lineHeight: lineHeight(fitted.size) };
}

const BARS_HEIGHT = 2 * BAR.height + BAR.gap;

// The photo's caption: one line beside its icon, 10 px down to its floor.
export const captionWidth = (cardWidth) => cardWidth - 2 * PHOTO.padding - 16;
function captionFits(text, cardWidth, measure) {
  if (text === undefined) return true;
  return fitLine(text, captionWidth(cardWidth), 10, (line, s) => measure(line, s, 500)).size >= 10 * FIT_FLOOR - 1e-9;
}

// Where the photo and the texts go: the texts in the column beside the photo while their headings
// fit it within their floor; else the texts under the photo across the whole body, the photo as
// tall as the texts leave it (the body, bars and tags, in that order, only while the photo keeps
// its caption).
export function arrangeBody(layout, texts, measure) {
  const beside = headings(layout, texts, layout.column.width, columnHeight(layout.column), measure);
  if (layout.column.width > 0 && beside.eyebrow.withinFloor && beside.title.withinFloor
    && captionFits(texts.caption, layout.photo.width, measure)) {
    return { under: false, photo: layout.photo, column: layout.column };
  }
  const B = layout.body;
  const { spacing, gap } = layout;
  const avail = B.bottom - B.y;
  const head = headings(layout, texts, B.width, avail, measure);
  let need = head.eyebrow.height + spacing + head.title.height;
  const keepsCaption = (more) => avail - (need + more) - gap >= CARD_WITH_CAPTION;
  const body = fitBody(layout, texts.body, B.width, Infinity, measure);
  const bodyHeight = body ? spacing + body.lines.length * body.lineHeight : 0;
  // The column keeps room for the bars and the tags below the body (columnLayout).
  if (body && keepsCaption(bodyHeight + 2 * spacing + BARS_HEIGHT + TAG.height)) {
    need += bodyHeight + 2 * spacing + BARS_HEIGHT + TAG.height;
  } else if (keepsCaption(2 * spacing + BARS_HEIGHT + TAG.height)) {
    need += 2 * spacing + BARS_HEIGHT + TAG.height;
  } else if (keepsCaption(spacing + TAG.height)) {
    need += spacing + TAG.height;
  }
  const photoHeight = Math.max(0, avail - need - gap);
  const shown = photoHeight >= BARE_CARD;
  const top = shown ? B.y + photoHeight + gap : B.y;
  return {
    under: true,
    photo: { x: B.x, y: B.y, width: B.width, height: shown ? photoHeight : 0 },
    column: { x: B.x, y: top, width: B.width, bottom: B.bottom },
  };
}

// The text column: eyebrow, title, body lines, two bars, and the tags along the bottom, placed by
// arrangeBody. Boxes are {top, height}; `measure(text, size, weight, letterSpacing)` gives widths
// in DIP.
export function columnLayout(layout, texts, measure) {
  const { spacing, secondBar } = layout;
  const arranged = arrangeBody(layout, texts, measure);
  const { column } = arranged;
  const width = column.width;
  const tagsTop = column.bottom - TAG.height;
  let y = column.y;
  const box = (height) => {
    const b = { top: y, height };
    y += height + spacing;
    return b;
  };
  // The eyebrow and the title take the lines they need; the body goes on below them.
  const head = headings(layout, texts, width, columnHeight(column), measure);
  const eyebrow = { ...box(head.eyebrow.height), ...head.eyebrow };
  const title = { ...box(head.title.height), ...head.title };

  // A body that would run into the bars and tags below is left out.
  const textLimit = tagsTop - spacing - BARS_HEIGHT - spacing;
  const body = fitBody(layout, texts.body, width, textLimit - y, measure);
  const lines = (body?.lines ?? []).map((text, i) => ({ top: y + i * body.lineHeight, height: body.lineHeight, text,
    size: body.size }));
  const lineHeight = body?.lineHeight ?? 1.2 * layout.textSize + 3.5;
  const bodyBox = { top: y, height: lines.length * lineHeight };
  if (lines.length) y += lines.length * lineHeight + spacing;

  const bars = [];
  if (y + BARS_HEIGHT <= tagsTop - spacing && width > 0) {
    bars.push({ top: y, width }, { top: y + BAR.height + BAR.gap, width: Math.min(width, secondBar) });
  }

  const tags = [];
  let x = column.x;
  if (tagsTop >= y) {
    for (const text of texts.tags) {
      const w = measure(text, 10, 500) + 2 * TAG.padding;
      if (x + w > column.x + width) break;
      tags.push({ x, width: w, text });
      x += w + TAG.gap;
    }
  }
  return { under: arranged.under, photo: arranged.photo, column, eyebrow, title, lineHeight, body: bodyBox, lines,
    bars, tagsTop, tags };
}

const GENERIC_FAMILIES = new Set(['serif', 'sans-serif', 'monospace', 'cursive', 'fantasy', 'system-ui',
  'ui-serif', 'ui-sans-serif', 'ui-monospace', 'ui-rounded', 'math', 'emoji', 'fangsong']);

const cjkFamily = (lang) => {
  const l = (lang || '').toLowerCase();
  if (l.startsWith('ja')) return 'Noto Sans CJK JP';
  if (l.startsWith('ko')) return 'Noto Sans CJK KR';
  if (l === 'zh-hant' || l.startsWith('zh-hant-') || l === 'zh-tw' || l === 'zh-hk') return 'Noto Sans CJK TC';
  return 'Noto Sans CJK SC';
};

const unquote = (family) => family.replace(/^(["'])(.*)\1$/, '$2');

// The page's interface fonts for the canvas: the named families of the style sheet's stack (a
// generic family would end the list early), then the fonts a Linux desktop has for Latin and CJK.
export function fontStack(cssStack, lang) {
  const tail = ['DejaVu Sans', cjkFamily(lang)];
  const named = (cssStack || 'Segoe UI, sans-serif').split(',').map((f) => unquote(f.trim()))
    .filter((f) => f && !GENERIC_FAMILIES.has(f.toLowerCase()) && !tail.includes(f));
  return [...named, ...tail].map((f) => `"${f.replace(/["\\]/g, '')}"`).join(', ');
}
