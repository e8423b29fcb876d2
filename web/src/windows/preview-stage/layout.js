// Sizes, geometry and text layout of the sample window the preview stage shows. Pure: text widths
// come from a measure function, so the rules hold the same in Node tests and on a canvas.
import { fitLines } from '../../core/text-fit.js';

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

// Right-to-left scripts join their letters, so the eyebrow gets no letter spacing there.
export function windowLayout(W, H, { rtl = false } = {}) {
  const compact = W < 520;
  const sidebar = Math.max(112, Math.round(W * 0.225));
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
    sidebar,
    titleHeight,
    rows: SIDEBAR_ROWS.map((row, i) => ({ ...row, top: 46 + i * 31, height: 26 })),
    captionLeft: W - 3 * CAPTION_BUTTON.width,
    photo: { x: photoLeft, y: bodyTop, width: photoWidth, height: bodyBottom - bodyTop },
    column: { x: columnLeft, y: bodyTop, width: Math.max(0, photoLeft - gap - columnLeft), bottom: bodyBottom },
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

// The text column: eyebrow, title, body lines, two bars, and the tags along the bottom. Boxes are
// {top, height}; `measure(text, size, weight, letterSpacing)` gives widths in DIP.
export function columnLayout(layout, texts, measure) {
  const { column, spacing, eyebrowSize, eyebrowSpacing, titleSize, textSize, secondBar } = layout;
  const width = column.width;
  const tagsTop = column.bottom - TAG.height;
  let y = column.y;
  const box = (height) => {
    const b = { top: y, height };
    y += height + spacing;
    return b;
  };
  // The eyebrow and the title take the lines they need; the body goes on below them.
  const heading = (text, size, weight, spacing) => {
    const fitted = fitLines(text, { measure: (line, s) => measure(line, s, weight, spacing), size, width,
      lineHeight: (s) => Math.ceil(s * 1.3) });
    const step = Math.ceil(fitted.size * 1.3);
    const b = box(step * Math.max(1, fitted.lines.length));
    return { ...b, text: fitted.lines.join(' '), lines: fitted.lines, size: fitted.size, lineHeight: step };
  };
  const eyebrow = heading(texts.eyebrow, eyebrowSize, 700, eyebrowSpacing);
  const title = heading(texts.title, titleSize, 700, 0);

  // Lines that would run into the bars and tags below are dropped.
  const lineHeight = 1.2 * textSize + 3.5;
  const barsHeight = 2 * BAR.height + BAR.gap;
  const textLimit = tagsTop - spacing - barsHeight - spacing;
  const lines = [];
  const body = fitLines(texts.body, { measure: (line, s) => measure(line, s, 400), size: textSize, width });
  for (const text of body.lines) {
    if (y + (lines.length + 1) * lineHeight > textLimit) break;
    lines.push({ top: y + lines.length * lineHeight, height: lineHeight, text, size: body.size });
  }
  const bodyBox = { top: y, height: lines.length * lineHeight };
  if (lines.length) y += lines.length * lineHeight + spacing;

  const bars = [];
  if (y + barsHeight <= tagsTop - spacing && width > 0) {
    bars.push({ top: y, width }, { top: y + BAR.height + BAR.gap, width: Math.min(width, secondBar) });
  }

  const tags = [];
  let x = column.x;
  if (tagsTop >= column.y) {
    for (const text of texts.tags) {
      const w = measure(text, 10, 500) + 2 * TAG.padding;
      if (x + w > column.x + width) break;
      tags.push({ x, width: w, text });
      x += w + TAG.gap;
    }
  }
  return { eyebrow, title, lineHeight, body: bodyBox, lines, bars, tagsTop, tags };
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
