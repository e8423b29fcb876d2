// The preview stage's sample window without a browser: frame sizes, request reading, the window's
// geometry and its text layout, with a fixed-width stand-in for text measurement.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fitLines, FIT_FLOOR } from '../src/core/text-fit.js';
import {
  frameSizes, readRequest, windowLayout, pillWidth, fitLine, columnLayout, fontStack, documentName, RAIL,
  CARD_WITH_CAPTION, BARE_CARD,
} from '../src/windows/preview-stage/layout.js';

// Every character 10 wide, whatever its size or weight.
const tens = (text) => Array.from(text).length * 10;

test('the buffer holds two shadowed frames and the snapshot, back to back', () => {
  const cases = [
    // width, height, margin -> fullWidth, fullHeight, frameBytes, totalBytes
    [600, 375, 34, 668, 443, 1_183_696, 3_267_392],
    [1, 1, 0, 1, 1, 4, 12],
    [990, 619, 51, 1092, 721, 3_149_328, 8_749_896],
    [240, 150, 0, 240, 150, 144_000, 432_000],
  ];
  for (const [width, height, margin, fullWidth, fullHeight, frameBytes, totalBytes] of cases) {
    assert.deepEqual(frameSizes({ width, height, margin }),
      { fullWidth, fullHeight, frameBytes, snapshotBytes: width * height * 4, totalBytes }, `${width} x ${height} + ${margin}`);
  }
});

test('a frame request is read only when it can be drawn', () => {
  const good = { type: 'stage_render', token: 7, width: 600, height: 375, scale: 1.25, margin: 43, dark: true, lang: 'zh-Hans' };
  assert.deepEqual(readRequest(good),
    { token: 7, width: 600, height: 375, margin: 43, scale: 1.25, dark: true, lang: 'zh-Hans' });
  const refused = [
    null, 'stage_render', [], { ...good, type: 'stage_frames' }, { ...good, type: undefined },
    { ...good, token: -1 }, { ...good, token: 1.5 }, { ...good, token: '7' }, { ...good, token: 2 ** 53 },
    { ...good, width: 0 }, { ...good, height: -3 }, { ...good, width: 10.5 }, { ...good, margin: -1 },
    { ...good, margin: undefined }, { ...good, scale: 0 }, { ...good, scale: -1 }, { ...good, scale: Number.NaN },
    { ...good, scale: Infinity }, { ...good, scale: '1' }, { ...good, width: 16_385 }, { ...good, height: 16_300, margin: 43 },
  ];
  for (const data of refused) assert.equal(readRequest(data), null, JSON.stringify(data));
  // Theme and language fall back instead of refusing: an odd tag never reaches a file name.
  const loose = [
    [{ dark: 'yes', lang: 'en' }, false, 'en'],
    [{ dark: undefined, lang: '../../x' }, false, null],
    [{ lang: '' }, true, null],
    [{ lang: 42 }, true, null],
    [{ lang: 'pt-BR' }, true, 'pt-BR'],
  ];
  for (const [over, dark, lang] of loose) {
    const read = readRequest({ ...good, ...over });
    assert.deepEqual([read.dark, read.lang], [dark, lang], JSON.stringify(over));
  }
  assert.equal(readRequest({ ...good, token: 0 }).token, 0);
});

test('window geometry: compact below 520 DIP, sidebar and photo card at their minimums', () => {
  const cases = [
    // W, H -> compact, sidebar, photo {x, width, y, height}, column {x, width}, caption buttons' left
    [600, 375, false, 135, { x: 374, width: 204, y: 60, height: 295 }, { x: 157, width: 197 }, 480],
    [520, 325, false, 117, { x: 321, width: 177, y: 60, height: 245 }, { x: 139, width: 162 }, 400],
    [519.5, 325, true, 117, { x: 326.5, width: 177, y: 54, height: 257 }, { x: 133, width: 179.5 }, 399.5],
    [400, 250, true, 112, { x: 234, width: 150, y: 54, height: 182 }, { x: 128, width: 92 }, 280],
    [1000, 625, false, 225, { x: 638, width: 340, y: 60, height: 545 }, { x: 247, width: 371 }, 880],
    // Narrower than 360 the sidebar is a rail of icons, narrower than 280 it is gone: the caption
    // buttons and the photo card keep their size.
    [359, 224, true, RAIL, { x: 193, width: 150, y: 54, height: 156 }, { x: 60, width: 119 }, 239],
    [300, 188, true, RAIL, { x: 134, width: 150, y: 54, height: 120 }, { x: 60, width: 60 }, 180],
    [279, 174, true, 0, { x: 113, width: 150, y: 54, height: 106 }, { x: 16, width: 83 }, 159],
    [240, 150, true, 0, { x: 74, width: 150, y: 54, height: 82 }, { x: 16, width: 44 }, 120],
    // Too small for a column: nothing negative reaches the drawing.
    [300, 40, true, RAIL, { x: 134, width: 150, y: 54, height: 0 }, { x: 60, width: 60 }, 180],
    [120, 40, true, 0, { x: -46, width: 150, y: 54, height: 0 }, { x: 16, width: 0 }, 0],
  ];
  for (const [W, H, compact, sidebar, photo, column, captionLeft] of cases) {
    const L = windowLayout(W, H);
    assert.deepEqual(
      [L.compact, L.sidebar, L.photo, { x: L.column.x, width: L.column.width }, L.captionLeft],
      [compact, sidebar, photo, column, captionLeft], `${W} x ${H}`);
  }
  const regular = windowLayout(600, 375);
  const compact = windowLayout(400, 250);
  assert.deepEqual([regular.titleSize, regular.textSize, regular.spacing, regular.secondBar], [20, 12.5, 11, 148]);
  assert.deepEqual([compact.titleSize, compact.textSize, compact.spacing, compact.secondBar], [17, 11.5, 8, 105]);
  assert.deepEqual(regular.rows.map((r) => [r.icon, r.top, r.height, r.active]), [
    ['sparkles', 46, 26, true], ['photo.on.rectangle', 77, 26, false], ['scribble.variable', 108, 26, false]]);
  assert.deepEqual([regular.eyebrowSpacing, windowLayout(600, 375, { rtl: true }).eyebrowSpacing], [1.3, 0]);
  // Text, padding, dot and gap, but never more than half the main area.
  assert.deepEqual([pillWidth(70, 465), pillWidth(300, 465)], [99, 232.5]);
});

test('lines break at spaces and between phrases, never inside a word nor before closing punctuation', () => {
  // The body's lines, as the text column sets them (core/text-fit.js), in a column `width` wide.
  const body = (text, width, lang = 'en') => fitLines(text, { measure: tens, size: 12.5, width, language: lang }).lines;
  const wraps = [
    // width in characters of 10 -> lines
    ['A few lines from the trip', 100, 'en', ['A few', 'lines from', 'the trip']],
    ['旅の思い出を数行と、夕暮れの写真。', 60, 'ja', ['旅の思い出を', '数行と、', '夕暮れの', '写真。']],
    // "、" would begin the second line: it stays at the end of the first.
    ['一二三四五、六七', 60, 'zh-Hans', ['一二三四五、', '六七']],
    // A word longer than the line is never cut: it stays whole on its own line, smaller.
    ['Unbreakable', 50, 'en', ['Unbreakable']],
    ['湖畔の夕暮れ、ノート', 50, 'ja', ['湖畔の', '夕暮れ、', 'ノート']],
  ];
  for (const [text, width, lang, lines] of wraps) assert.deepEqual(body(text, width, lang), lines, `${text} in ${width}`);
  for (const line of body('旅の思い出を数行と、夕暮れの尾根の写真。メモを保存したら、いつでも閉じられます。', 70, 'ja')) {
    assert.doesNotMatch(line, /^[、。）」…]/u, line);
  }
});

test('a single line that does not fit gets smaller and is never cut short', () => {
  // Every character as wide as the size.
  const sized = (text, size) => Array.from(text).length * size;
  const cases = [
    // text, width -> the size it is drawn at (from 10)
    ['Field Notes', 200, 10],
    ['Field Notes', 110, 10],
    ['Field Notes', 100, 100 / 11],
    ['Field Notes', 80, null],
    ['🎭 Brindlewick', 40, null],
  ];
  for (const [text, width, size] of cases) {
    const line = fitLine(text, width, 10, sized);
    assert.equal(line.text, text, `${text} in ${width}`);
    assert.ok(sized(line.text, line.size) <= width + 0.5, `${text} in ${width} at ${line.size}`);
    if (size !== null) assert.ok(Math.abs(line.size - size) < 0.35 && line.size >= 10 * FIT_FLOOR, `${text} in ${width} at ${line.size}`);
  }
});

test('the text column drops lines before the tags and ends the tag row at a tag that does not fit', () => {
  const texts = {
    eyebrow: 'TRAVEL LOG',
    title: 'Evening by the Lake',
    body: 'one two three four five six seven eight nine ten eleven twelve thirteen '.repeat(3).trim(),
    tags: ['RAW', '35mm', '🎭 Brindlewick'],
  };
  const measure = (text, size, weight, spacing = 0) => tens(text) + spacing * Array.from(text).length;
  const tall = columnLayout(windowLayout(900, 700), texts, measure);
  const short = columnLayout(windowLayout(900, 260), texts, measure);
  assert.equal(tall.lines.map((l) => l.text).join(' '), texts.body);
  // A body that does not fit whole above the bars is left out: the bars stand for it.
  assert.deepEqual(short.lines, []);
  assert.equal(short.body.height, 0);
  for (const c of [tall, short]) {
    const lastLine = c.lines.at(-1) ?? c.title;
    assert.ok(lastLine.top + lastLine.height <= c.bars[0].top, 'the text ends above the bars');
    assert.ok(c.bars[1].top + 5 <= c.tagsTop, 'the bars end above the tags');
    assert.deepEqual(c.tags.map((t) => t.text), ['RAW', '35mm', '🎭 Brindlewick']);
  }
  assert.equal(short.bars[1].width, 148);
  // Letter spacing counts toward the eyebrow's width: 30 letters of 10 fit in 327 DIP, of 11.3 not;
  // the eyebrow is drawn whole all the same, smaller.
  const sizedMeasure = (text, size, weight, spacing = 0) => (tens(text) * size) / 9.5 + spacing * Array.from(text).length;
  const long = columnLayout(windowLayout(900, 700), { ...texts, eyebrow: 'X'.repeat(30) }, sizedMeasure).eyebrow;
  assert.deepEqual(long.lines, ['X'.repeat(30)]);
  assert.ok(long.size < 9.5 && sizedMeasure(long.lines[0], long.size, 700, 1.3) <= 327.5, String(long.size));

  // 400 x 250 leaves a 92-DIP column: "35mm" does not fit after "RAW" and ends the row, though
  // the shorter "RAW" would.
  const narrow = columnLayout(windowLayout(400, 250), { ...texts, tags: ['RAW', '35mm', 'RAW'] }, measure);
  assert.deepEqual(narrow.tags.map((t) => [t.text, t.x, t.width]), [['RAW', 128, 46]]);
  // The eyebrow and the title take the lines they need, whole; the body has the room below them.
  assert.deepEqual([narrow.eyebrow.lines, narrow.title.lines], [['TRAVEL', 'LOG'], ['Evening', 'by the', 'Lake']]);
  assert.deepEqual(narrow.lines.map((l) => l.text), []);
  const fewer = columnLayout(windowLayout(400, 250), { ...texts, body: 'one two' }, measure);
  assert.deepEqual(fewer.lines.map((l) => l.text), ['one two']);
  assert.equal(narrow.bars[1].width, 92);
  const none = columnLayout(windowLayout(300, 40), texts, measure);
  assert.deepEqual([none.lines, none.bars, none.tags], [[], [], []]);
});

test('the canvas font stack keeps the named families and ends in DejaVu Sans and Noto Sans CJK', () => {
  const cases = [
    [undefined, 'en', '"Segoe UI", "DejaVu Sans", "Noto Sans CJK SC"'],
    ['"Segoe UI Variable Text", "Segoe UI Variable", "Segoe UI", system-ui, sans-serif', 'de',
      '"Segoe UI Variable Text", "Segoe UI Variable", "Segoe UI", "DejaVu Sans", "Noto Sans CJK SC"'],
    ['"Yu Gothic UI", "Meiryo UI", "Noto Sans CJK JP", system-ui, sans-serif', 'ja',
      '"Yu Gothic UI", "Meiryo UI", "DejaVu Sans", "Noto Sans CJK JP"'],
    ['"Malgun Gothic", "Noto Sans CJK KR", system-ui, sans-serif', 'ko',
      '"Malgun Gothic", "DejaVu Sans", "Noto Sans CJK KR"'],
    ['"Microsoft JhengHei UI", "Noto Sans CJK TC", system-ui, sans-serif', 'zh-Hant',
      '"Microsoft JhengHei UI", "DejaVu Sans", "Noto Sans CJK TC"'],
    ['Tahoma, \'Noto Sans Arabic\', SYSTEM-UI', 'ar', '"Tahoma", "Noto Sans Arabic", "DejaVu Sans", "Noto Sans CJK SC"'],
  ];
  for (const [css, lang, stack] of cases) assert.equal(fontStack(css, lang), stack, `${css} / ${lang}`);
});

// Texts as long as the longest languages make them, each letter 10 wide at the text's size.
const LONG = {
  eyebrow: 'REISETAGEBUCH',
  title: 'Көл жағасындағы кеш',
  body: 'Ein paar Zeilen von der Reise und ein Foto vom Grat in der Abenddämmerung – bereit zum Schließen.',
  caption: 'Альпийский хребет · 18:42',
  tags: ['RAW', '35mm', '🎭 Brindlewick'],
};
const sizedTens = (text, size, weight, spacing = 0) => Array.from(text).length * (size * 0.62 + spacing);

test('a column too narrow for its headings goes under the photo; the photo keeps the room they leave', () => {
  const at = (W, H, texts = LONG) => ({ L: windowLayout(W, H), c: columnLayout(windowLayout(W, H), texts, sizedTens) });
  const cases = [
    // W, H -> texts under the photo, the photo card's height (0: none), title lines
    // The smallest window the program asks for: the headings fill what is left of the body.
    [240, 150, true, 0, ['Көл жағасындағы кеш']],
    // The smallest beside a page, and a little larger: a photo without its caption, then with it.
    [300, 188, true, 62, ['Көл жағасындағы кеш']],
    [400, 250, true, 72, ['Көл жағасындағы кеш']],
    [600, 375, false, 295, ['Көл жағасындағы', 'кеш']],
  ];
  for (const [W, H, under, photoHeight, title] of cases) {
    const { L, c } = at(W, H);
    const where = `${W} x ${H}`;
    assert.deepEqual([c.under, Math.round(c.photo.height), c.title.lines], [under, photoHeight, title], where);
    // Each heading within its floor, in a column that holds its widest line.
    for (const [h, size, spacing] of [[c.eyebrow, L.eyebrowSize, L.eyebrowSpacing], [c.title, L.titleSize, 0]]) {
      assert.ok(h.size >= size * FIT_FLOOR - 1e-9, `${where}: "${h.text}" at ${h.size}`);
      for (const line of h.lines) assert.ok(sizedTens(line, h.size, 700, spacing) <= c.column.width + 0.5, `${where}: "${line}"`);
    }
    // The column inside the window's body, under the photo when it goes under it.
    assert.ok(c.column.x >= L.sidebar && c.column.x + c.column.width <= W && c.title.top + c.title.height <= L.body.bottom, where);
    if (c.under && c.photo.height) assert.ok(c.photo.y + c.photo.height + L.gap <= c.column.y, where);
    if (!c.under) assert.ok(c.column.x + c.column.width + L.gap <= c.photo.x, where);
    assert.ok(c.photo.height === 0 || c.photo.height >= BARE_CARD, `${where}: a card of ${c.photo.height}`);
  }
  // With the room to spare, the texts under the photo take the body and the bars and tags too, and
  // the photo keeps its caption.
  const { c } = at(420, 400);
  assert.equal(c.under, true);
  assert.ok(c.photo.height >= CARD_WITH_CAPTION, String(c.photo.height));
  assert.equal(c.lines.map((l) => l.text).join(' '), LONG.body);
  assert.deepEqual([c.bars.length, c.tags.length], [2, 3]);
  // Short texts stay beside the photo as the window has always drawn them.
  assert.equal(at(400, 250, { ...LONG, eyebrow: 'LOG', title: 'Evening', caption: 'Ridge' }).c.under, false);
});

test("the document's name takes two lines in the title row where one does not hold it", () => {
  const cases = [
    // text, width -> lines, size
    ['Field Notes', 100, ['Field Notes'], 12],
    ['Полевые заметки', 80, ['Полевые', 'заметки'], 12],
    ['Feldnotizen', 70, ['Feldnotizen'], 70 / (11 * 12 * 0.62)],
  ];
  for (const [text, width, lines, size] of cases) {
    const n = documentName(text, width, 40, sizedTens);
    assert.deepEqual(n.lines, lines, text);
    assert.ok(Math.abs(n.size - Math.min(12, size * 12)) < 0.4 || n.size === size, `${text} at ${n.size}`);
    assert.ok(n.lines.length * n.lineHeight <= 32, text);
  }
});
