// The ticket as an exported picture: drawScene paints one frame of the poster or of the
// animation (the ticket swaying once around per loop, its sheen sweeping across), and the export
// runner draws the frames the host asks for into the buffer it lends, one at a time: the host
// acknowledges each frame once its encoder has taken it, and only then is the next drawn.
import { send, on, onSharedBuffer } from '../../core/bridge.js';
import { t, formatNumber, formatDigits, countWord, currentLanguage } from '../../core/i18n.js';
import { fitLines, drawInBox, FIT_FLOOR } from '../../core/text-fit.js';
import { themeOf, pillColor, rgba, FONTS, SITE_DOMAIN, theaterState, rangeLabel } from './shared.js';

const CREAM = '#F6EFE6';
const MUTED_CREAM = '#A89E94';
const TICKET_W = 1200;
const TICKET_H = 324;
const SPLIT = 948;
// The shortest a top effect's track gets, where a wide total or long names take its room.
const MIN_TRACK = 110;
const BARCODE = [4, 2, 6, 2, 5, 2, 7, 2, 4, 2, 6, 3, 2, 7, 2, 5, 3, 4];

// What every frame of one export shows, taken once from the state at the start of the job.
export function makePayload(ts) {
  const model = ts?.model ?? {};
  const summary = ts?.summary ?? {};
  const top = Array.isArray(summary.top) ? summary.top : [];
  return {
    theme: themeOf(model.theme),
    note: typeof model.note_clean === 'string' ? model.note_clean : '',
    showWebsite: Boolean(model.show_website),
    periodLabel: t(summary.period_label_key ?? 'Monthly Ticket'),
    total: formatNumber(summary.total ?? 0),
    title: t(summary.title_key ?? 'House Lights Up'),
    unitLabel: countWord('%lld Brindlewicks', Number(summary.total) || 0),
    activeDaysLabel: t('Active Days'),
    peakHourLabel: t('Peak Hour'),
    admit: t('ADMIT ONE · WINDOWS'),
    serial: String(summary.serial ?? ''),
    top: top.slice(0, 5).map((row) => ({ title: t(row.title_key ?? row.id ?? ''), count: Number(row.count) || 0 })),
    activeDays: formatNumber(summary.active_days ?? 0),
    peakHour: formatDigits(summary.peak_hour_label ?? '\u2014'),
    range: rangeLabel(summary),
  };
}

// A still (png, clipboard) has no phase; frame i of an animation is at i / frames of its loop.
export const framePhase = (index, frames) => (frames > 1 ? index / frames : null);

const font = (weight, size, family) => `${weight} ${size}px ${family}`;

// How wide a text is drawn: its advance, or its ink where that reaches further.
const ink = (m) => Math.max(m.width, Math.max(0, m.actualBoundingBoxLeft ?? 0) + (m.actualBoundingBoxRight ?? m.width));

// A text fitted to a box `width` wide by the pages' rule (core/text-fit.js): smaller, then, where
// `height` leaves room, over more lines broken where the language breaks them. A box that may
// `grow` takes the height the text needs at the floor; the others cannot grow (a picture of fixed
// size), so a text that still does not fit there gets smaller still, never shorter. Its lines, their
// size and distance, and the box's height.
function layoutText(ctx, text, width, { weight, size, family, height, wrap = false, grow = false }) {
  const full = String(text ?? '');
  const use = (s) => {
    ctx.font = font(weight, s, family);
  };
  const measure = (line, s) => {
    use(s);
    return ink(ctx.measureText(line));
  };
  // The font's ascent and descent, or the text's own where its marks reach further (Arabic).
  const extent = (s) => {
    use(s);
    const m = ctx.measureText(full);
    return {
      ascent: Math.max(m.fontBoundingBoxAscent ?? s * 0.8, m.actualBoundingBoxAscent ?? 0),
      descent: Math.max(m.fontBoundingBoxDescent ?? s * 0.2, m.actualBoundingBoxDescent ?? 0),
    };
  };
  const lineHeight = (s) => {
    const e = extent(s);
    return Math.max(s * 1.2, e.ascent + e.descent);
  };
  const boxHeight = height ?? lineHeight(size);
  const fitted = fitLines(full, { measure, size, width, height: boxHeight, lineHeight, wrap, grow,
    language: currentLanguage() });
  const step = lineHeight(fitted.size);
  return { full, lines: fitted.lines, size: fitted.size, step, ascent: extent(fitted.size).ascent,
    height: grow ? Math.max(boxHeight, fitted.lines.length * step) : boxHeight };
}

// A text laid out as above, its top at y, each line aligned in the box (noted on the context while
// drawn, core/text-fit.js drawInBox); `middle`: the lines stand in the middle of the box's height.
function drawText(ctx, text, x, y, width, { weight, size, family, color, align = 'left', height, wrap = false,
  middle = false }) {
  const laid = layoutText(ctx, text, width, { weight, size, family, height, wrap });
  ctx.font = font(weight, laid.size, family);
  ctx.fillStyle = color;
  ctx.textBaseline = 'alphabetic';
  ctx.textAlign = 'left';
  const top = y + (middle ? Math.max(0, (laid.height - laid.lines.length * laid.step) / 2) : 0);
  drawInBox(ctx, { x, y, w: width, h: laid.height, text: laid.full, size }, () => laid.lines.forEach((line, i) => {
    const m = ctx.measureText(line);
    const w = ink(m);
    const dx = align === 'center' ? (width - w) / 2 : align === 'right' ? width - w : 0;
    ctx.fillText(line, x + dx + Math.max(0, m.actualBoundingBoxLeft ?? 0), top + i * laid.step + laid.ascent);
  }));
}

// How wide a text is on one line at the floor of its size: the least room its box needs.
function widthAtFloor(ctx, text, { weight, size, family }) {
  ctx.font = font(weight, size * FIT_FLOOR, family);
  return Math.ceil(ink(ctx.measureText(String(text ?? ''))));
}

// The top effects' rows: 32 high, the names in a column 136 wide, each name's box the row's height
// around the line it stands on alone. Names that do not fit at their floor make the rows as high as
// their lines need, as far as the `room` each row has, then the column wider, up to `widest`.
function rowsLayout(ctx, titles, style, { room, widest }) {
  for (let width = 136; ; width = Math.min(widest, width + 8)) {
    const laid = titles.map((title) => layoutText(ctx, title, width, { ...style, height: 31, grow: true }));
    const pitch = Math.max(32, Math.ceil(Math.max(0, ...laid.map((l) => l.height))) + 1);
    const fits = pitch <= room && laid.every((l) => l.size >= style.size * FIT_FLOOR - 1e-9);
    if (fits || width >= widest) return { width, pitch: Math.min(pitch, Math.max(32, room)) };
  }
}

function roundRect(ctx, x, y, w, h, r) {
  ctx.beginPath();
  ctx.moveTo(x + r, y);
  ctx.lineTo(x + w - r, y);
  ctx.quadraticCurveTo(x + w, y, x + w, y + r);
  ctx.lineTo(x + w, y + h - r);
  ctx.quadraticCurveTo(x + w, y + h, x + w - r, y + h);
  ctx.lineTo(x + r, y + h);
  ctx.quadraticCurveTo(x, y + h, x, y + h - r);
  ctx.lineTo(x, y + r);
  ctx.quadraticCurveTo(x, y, x + r, y);
  ctx.closePath();
}

// The ticket's outline: corners of 26 and a semicircular notch at the perforation, top and bottom.
function ticketPath(ctx, x0, y0, splitX) {
  const r = 26;
  const n = 18;
  const x1 = x0 + TICKET_W;
  const y1 = y0 + TICKET_H;
  ctx.beginPath();
  ctx.moveTo(x0 + r, y0);
  ctx.lineTo(splitX - n, y0);
  ctx.arc(splitX, y0, n, Math.PI, 0, true);
  ctx.lineTo(x1 - r, y0);
  ctx.quadraticCurveTo(x1, y0, x1, y0 + r);
  ctx.lineTo(x1, y1 - r);
  ctx.quadraticCurveTo(x1, y1, x1 - r, y1);
  ctx.lineTo(splitX + n, y1);
  ctx.arc(splitX, y1, n, 0, Math.PI, true);
  ctx.lineTo(x0 + r, y1);
  ctx.quadraticCurveTo(x0, y1, x0, y1 - r);
  ctx.lineTo(x0, y0 + r);
  ctx.quadraticCurveTo(x0, y0, x0 + r, y0);
  ctx.closePath();
}

const SPINE_SIZE = 14.5;

// The maker's domain printed upright along the perforation, between two diamonds and hairlines.
function drawSpine(ctx, x, y0, theme) {
  const text = SITE_DOMAIN.toUpperCase();
  const base = theme.dark ? 0.28 : 0.25;
  const ink = theme.dark ? theme.stubAccent : theme.fg;
  const spacing = 2.2;
  ctx.font = font('bold', SPINE_SIZE, FONTS.mono);
  const chars = [...text];
  const widths = chars.map((c) => ctx.measureText(c).width);
  const length = widths.reduce((a, b) => a + b, 0) + spacing * Math.max(0, chars.length - 1);
  const mid = y0 + TICKET_H / 2;
  ctx.save();
  ctx.translate(x, mid);
  ctx.rotate(-Math.PI / 2);
  ctx.fillStyle = rgba(ink, base);
  ctx.textBaseline = 'alphabetic';
  ctx.textAlign = 'left';
  const m = ctx.measureText(text);
  const ascent = Math.max(m.fontBoundingBoxAscent ?? 11.6, m.actualBoundingBoxAscent ?? 0);
  const descent = Math.max(m.fontBoundingBoxDescent ?? 2.9, m.actualBoundingBoxDescent ?? 0);
  let at = -length / 2;
  drawInBox(ctx, { x: at, y: -(ascent + descent) / 2, w: length, h: ascent + descent, text, size: SPINE_SIZE }, () => {
    chars.forEach((c, i) => {
      ctx.fillText(c, at, (ascent - descent) / 2);
      at += widths[i] + spacing;
    });
  });
  ctx.restore();

  const upper = mid - length / 2 - 11;
  const lower = mid + length / 2 + 11;
  ctx.fillStyle = rgba(ink, base * 0.85);
  for (const cy of [upper, lower]) {
    ctx.beginPath();
    ctx.moveTo(x, cy - 3.4);
    ctx.lineTo(x + 3.4, cy);
    ctx.lineTo(x, cy + 3.4);
    ctx.lineTo(x - 3.4, cy);
    ctx.closePath();
    ctx.fill();
  }
  ctx.strokeStyle = rgba(ink, base * 0.55);
  ctx.lineWidth = 1.2;
  for (const [a, b] of [[y0 + 26, upper - 8], [lower + 8, y0 + TICKET_H - 26]]) {
    if (b - a <= 0) continue;
    ctx.beginPath();
    ctx.moveTo(x, a);
    ctx.lineTo(x, b);
    ctx.stroke();
  }
}

// One export frame of w × h pixels; `phase` in [0, 1) for an animation frame, null for a still.
export function drawScene(ctx, w, h, payload, phase) {
  const { theme } = payload;
  const still = phase === null || phase === undefined;
  const s = Math.min(w / 1380, h / 500);
  ctx.save();
  ctx.fillStyle = '#0D0A0B';
  ctx.fillRect(0, 0, w, h);
  const light = ctx.createRadialGradient(0.5 * w, 0.46 * h, 20 * s, 0.5 * w, 0.46 * h, 0.48 * w);
  light.addColorStop(0, rgba(theme.glow, 0.34));
  light.addColorStop(1, rgba(theme.glow, 0));
  ctx.fillStyle = light;
  ctx.fillRect(0, 0, w, h);

  const a = still ? 0 : phase * 2 * Math.PI;
  const tiltY = still ? 0 : Math.sin(a) * 0.085;
  const tiltX = still ? 0 : Math.cos(a) * 0.045;
  ctx.translate(w / 2, h / 2);
  ctx.scale(s, s);
  ctx.transform(1 - Math.abs(tiltY) * 0.42, tiltX * 0.32, tiltY * 0.24, 1 - Math.abs(tiltX) * 0.22, 0, 0);

  const x0 = -TICKET_W / 2;
  const y0 = -TICKET_H / 2;
  const splitX = x0 + SPLIT;
  ctx.save();
  ctx.shadowColor = 'rgba(0, 0, 0, 0.65)';
  ctx.shadowBlur = 44;
  ctx.shadowOffsetX = -tiltY * 140;
  ctx.shadowOffsetY = -20;
  ticketPath(ctx, x0, y0, splitX);
  ctx.fillStyle = theme.stubBg;
  ctx.fill();
  ctx.restore();
  ticketPath(ctx, x0, y0, splitX);
  ctx.clip();
  ctx.fillStyle = theme.stubBg;
  ctx.fillRect(x0, y0, TICKET_W, TICKET_H);

  // The face, its imprint and its sheen.
  const face = ctx.createLinearGradient(x0, y0, splitX, y0 + TICKET_H);
  face.addColorStop(0, theme.grad[0]);
  face.addColorStop(0.52, theme.grad[1]);
  face.addColorStop(1, theme.grad[2]);
  ctx.fillStyle = face;
  ctx.fillRect(x0, y0, SPLIT, TICKET_H);
  if (payload.showWebsite) drawSpine(ctx, splitX - 31, y0, theme);
  const c = still ? 0.64 : 0.5 + 0.44 * Math.sin(a);
  const sheen = ctx.createLinearGradient(x0 + SPLIT * (c - 0.36), y0, x0 + SPLIT * (c + 0.36), y0 + TICKET_H);
  sheen.addColorStop(0, 'rgba(255, 255, 255, 0)');
  sheen.addColorStop(0.28, 'rgba(255, 143, 199, 0.24)');
  sheen.addColorStop(0.5, 'rgba(255, 255, 255, 0.36)');
  sheen.addColorStop(0.72, 'rgba(117, 235, 250, 0.24)');
  sheen.addColorStop(1, 'rgba(255, 255, 255, 0)');
  ctx.fillStyle = sheen;
  ctx.fillRect(x0, y0, SPLIT, TICKET_H);

  // The perforation.
  ctx.save();
  ctx.setLineDash([7, 7]);
  ctx.lineWidth = 2;
  ctx.strokeStyle = rgba(theme.fg, 0.36);
  ctx.beginPath();
  ctx.moveTo(splitX, y0 + 26);
  ctx.lineTo(splitX, y0 + 298);
  ctx.stroke();
  ctx.restore();

  // The left column: period, serial, total, unit and title.
  const padX = x0 + 36;
  const r = payload.showWebsite ? 62 : 34;
  // The pill is 176 wide; a label wider than that at its floor widens it towards the serial.
  const period = { weight: 'bold', size: 13.5, family: FONTS.system, color: theme.fg, align: 'center' };
  const serialX = splitX - r - 186;
  const pill = Math.min(serialX - 12 - padX, Math.max(176, widthAtFloor(ctx, payload.periodLabel, period) + 28));
  ctx.fillStyle = pillColor(theme);
  roundRect(ctx, padX, y0 + 20, pill, 28, 14);
  ctx.fill();
  drawText(ctx, payload.periodLabel, padX, y0 + 27, pill, period);
  drawText(ctx, `NO. ${payload.serial}`, serialX, y0 + 27, 186,
    { weight: 'bold', size: 13.5, family: FONTS.mono, color: rgba(theme.fg, 0.76), align: 'right' });
  const m = payload.note ? y0 + 68 : y0 + 84;
  // The column is 266 wide; a total wider than that at its floor (seven digits and more) widens it
  // by what it needs, taken from the top effects' tracks, down to their shortest.
  const total = { weight: 'bold', size: 68, family: FONTS.numeral, color: theme.fg };
  // The top effects' counts, right-aligned in 62 px ending at the inset, or as wide as the widest
  // count at its floor; their tracks end 8 px before them.
  const count = { weight: 'bold', size: 15.5, family: FONTS.system, color: theme.fg, align: 'right' };
  const counts = payload.top.map((row) => formatNumber(row.count));
  const countW = Math.max(62, ...counts.map((c) => widthAtFloor(ctx, c, count)));
  const trackEnd = splitX - r - countW - 8;
  const widest = trackEnd - (padX + 20 + 176) - MIN_TRACK;
  const column = Math.min(widest, Math.max(266, widthAtFloor(ctx, payload.total, total)));
  drawText(ctx, payload.total, padX, m + 12, column, total);
  drawText(ctx, payload.unitLabel, padX, m + 94, column, { weight: 'bold', size: 18, family: FONTS.system, color: theme.fg });
  drawText(ctx, payload.title, padX, m + 120, column,
    { weight: 600, size: 15, family: FONTS.system, color: rgba(theme.fg, 0.82), wrap: true, height: 40 });

  // The top effects with their bars.
  const x = padX + column + 20;
  const largest = Math.max(1, ...payload.top.map((row) => row.count));
  const name = { weight: 600, size: 15.5, family: FONTS.system, color: theme.fg, wrap: true, middle: true };
  const rows = rowsLayout(ctx, payload.top.map((row) => row.title), name, {
    room: ((payload.note ? y0 + 252 : y0 + 298) - (m + 2)) / Math.max(1, payload.top.length),
    widest: trackEnd - (x + 40) - MIN_TRACK,
  });
  const trackX = x + 40 + rows.width;
  const trackW = Math.max(MIN_TRACK, trackEnd - trackX);
  payload.top.forEach((row, i) => {
    const top = m + 2 + rows.pitch * i;
    // The line the number, the bar and the count stand on, in the middle of the row.
    const y = top + 6 + (rows.pitch - 32) / 2;
    drawText(ctx, formatDigits(String(i + 1).padStart(2, '0')), x, y + 2, 28, { weight: 'bold', size: 13.5, family: FONTS.mono, color: rgba(theme.fg, 0.65) });
    drawText(ctx, row.title, x + 32, top, rows.width, { ...name, height: rows.pitch - 1 });
    ctx.fillStyle = rgba(theme.fg, theme.barBgAlpha);
    roundRect(ctx, trackX, y + 4, trackW, 10, 5);
    ctx.fill();
    ctx.fillStyle = theme.barFill;
    roundRect(ctx, trackX, y + 4, Math.max(10, (row.count / largest) * trackW), 10, 5);
    ctx.fill();
    drawText(ctx, counts[i], splitX - r - countW, y, countW, count);
  });

  // The signature.
  if (payload.note) {
    ctx.fillStyle = rgba(theme.fg, 0.16);
    ctx.fillRect(padX, y0 + 252, splitX - r - padX, 1);
    drawText(ctx, `\u201C${payload.note}\u201D`, padX, y0 + 260, splitX - padX - r,
      { weight: 'bold', size: 26, family: FONTS.signature, color: rgba(theme.fg, 0.88) });
  }

  // The stub.
  const stubX = splitX + 10;
  const stub = (text, y, weight, size, family, color) => drawText(ctx, text, stubX, y, 232,
    { weight, size, family, color, align: 'center' });
  stub(payload.admit, y0 + 24, 'bold', 11.5, FONTS.mono, theme.stubAccent);
  stub(payload.activeDaysLabel, y0 + 68, 600, 12.5, FONTS.system, MUTED_CREAM);
  stub(payload.activeDays, y0 + 86, 800, 30, FONTS.system, CREAM);
  stub(payload.peakHourLabel, y0 + 138, 600, 12.5, FONTS.system, MUTED_CREAM);
  stub(payload.peakHour, y0 + 156, 800, 27, FONTS.system, theme.stubAccent);
  stub(payload.range, y0 + 218, 600, 11, FONTS.mono, MUTED_CREAM);
  ctx.fillStyle = rgba(CREAM, 0.88);
  let bx = splitX + 59;
  for (const bw of BARCODE) {
    ctx.fillRect(bx, y0 + 250, bw * 1.2, 38);
    bx += bw * 1.2 + 3;
  }
  ctx.restore();
}

// Draws the frames of each export the host starts; installed once when the inspector mounts.
export function installExportRunner({ getState = theaterState, makeCanvas } = {}) {
  let job = null;
  const canvasOf = makeCanvas ?? ((w, h) => new OffscreenCanvas(w, h));

  const render = (index) => {
    const current = job;
    if (!current || index >= current.frames) return;
    try {
      drawScene(current.ctx, current.width, current.height, current.payload, framePhase(index, current.frames));
      const pixels = current.ctx.getImageData(0, 0, current.width, current.height).data;
      new Uint8Array(current.event.getBuffer()).set(pixels);
      send('theater_export_frame_ready', { job_id: current.id, index });
    } catch (e) {
      send('theater_export_abort', { job_id: current.id, message: String(e?.message ?? e) });
    }
  };

  const stopBuffers = onSharedBuffer((event) => {
    const data = event.additionalData ?? {};
    const id = data.job_id;
    const ts = getState();
    if (!ts?.model) {
      send('theater_export_abort', { job_id: id, message: 'no state' });
      return;
    }
    try {
      const canvas = canvasOf(data.width, data.height);
      const ctx = canvas.getContext('2d', { willReadFrequently: true });
      job = { id, event, ctx, width: data.width, height: data.height, frames: data.frames, payload: makePayload(ts) };
    } catch (e) {
      send('theater_export_abort', { job_id: id, message: String(e?.message ?? e) });
      return;
    }
    render(0);
  });
  const stopAcks = on('theater_export_frame_ack', (m) => {
    if (job && m.job_id === job.id) render(m.index + 1);
  });
  const stopEnd = on('theater_export_end', (m) => {
    if (!job || m.job_id !== job.id) return;
    const { event } = job;
    job = null;
    Promise.resolve().then(() => event.release()).catch(() => {});
  });
  return () => {
    stopBuffers();
    stopAcks();
    stopEnd();
  };
}
