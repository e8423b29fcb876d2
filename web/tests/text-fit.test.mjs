// The one rule every surface fits its text by (core/text-fit.js): where a line may break, and
// what a text too wide for its box becomes: smaller within a floor, then lines broken where the
// language breaks them, and a figure or a lone long word only smaller, never cut.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { load } from './support/modules.mjs';

const fit = await load('src/core/text-fit.js');
// Every character 0.6 of the size wide.
const measure = (text, size) => [...text].length * size * 0.6;

test('lines break between words, and in Japanese between phrases', () => {
  const cases = [
    ['pl', 'Stary telewizor', ['Stary ', 'telewizor']],
    ['ru', 'Снятие наклейки', ['Снятие ', 'наклейки']],
    ['pl', 'Pakiet „Cyber i kinetyka”', ['Pakiet ', '„Cyber ', 'i ', 'kinetyka”']],
    // A hyphen between two letters ends a line, as in the words' own language.
    ['de', 'Grand-Slam-Herrscher', ['Grand-', 'Slam-', 'Herrscher']],
    ['ja', '左のウィンドウを閉じてください', ['左の', 'ウィンドウを', '閉じてください']],
  ];
  for (const [language, text, pieces] of cases) assert.deepEqual(fit.breakPieces(text, language), pieces, text);
});

test('Japanese and Chinese texts break between phrases only, whatever their dictionary cuts a word into', async () => {
  const breaks = fit;
  const cases = [
    // The dictionary gives "くだ" and "さい", "シ", "ャ", "ッ" and "フル".
    ['ja', 'ここを閉じてください', ['ここを', '閉じてください']],
    ['ja', 'ランダムシャッフルをカスタマイズ', ['ランダムシャッフルを', 'カスタマイズ']],
    ['ja', 'ウィンドウを閉じると、アニメーションが再生されます', ['ウィンドウを', '閉じると、', 'アニメーションが', '再生されます']],
    ['zh-Hans', '关闭后将停止所有窗口捕获，并使用灰色替身', ['关闭', '后', '将', '停止', '所有', '窗口', '捕获，', '并', '使用', '灰色', '替身']],
    // Spaced languages keep their own breaks.
    ['de', 'Radiale Falten', ['Radiale Falten']],
    ['ko', '창을 닫으면', ['창을 닫으면']],
  ];
  for (const [language, text, runs] of cases) {
    assert.deepEqual(breaks.phraseRuns(text, language), runs, text);
    // A text of one phrase, or in a spaced language, gets no marks.
    assert.deepEqual(breaks.pageBreakPieces(text, language), runs.length > 1 && /^(ja|zh)/.test(language) ? runs : null, text);
  }
  // The canvas breaks its Japanese and Chinese lines at the same places.
  assert.deepEqual(fit.breakPieces('ここを閉じてください', 'ja'), ['ここを', '閉じてください']);
  assert.deepEqual(fit.breakPieces('使用灰色替身', 'zh-Hans'), ['使用', '灰色', '替身']);
});

test('a text too wide shrinks within its floor, then wraps between words, and a figure only shrinks', () => {
  const box = { measure, size: 20, height: 60 };
  // 12 characters at 20: 144 wide; in 130 it fits at 0.9 of its size.
  const shrunk = fit.fitLines('Zerknülltes!', { ...box, width: 130 });
  assert.deepEqual(shrunk.lines, ['Zerknülltes!']);
  assert.ok(shrunk.size < 20 && shrunk.size >= 20 * fit.FIT_FLOOR, String(shrunk.size));
  // Below the floor: two lines at its own size, broken where a word ends.
  assert.deepEqual(fit.fitLines('Stary telewizor', { ...box, width: 120 }), { size: 20, lines: ['Stary', 'telewizor'] });
  // Not two lines' height: one line, smaller than the floor rather than cut.
  const low = fit.fitLines('Stary telewizor', { ...box, width: 120, height: 24 });
  assert.deepEqual(low.lines, ['Stary telewizor']);
  assert.ok(measure('Stary telewizor', low.size) <= 120.5, String(low.size));
  // A box of that height that may grow: two lines at the floor, taller than the box.
  assert.deepEqual(fit.fitLines('Stary telewizor', { ...box, width: 120, height: 24, grow: true }),
    { size: 20 * fit.FIT_FLOOR, lines: ['Stary', 'telewizor'] });
  // A seven-digit figure never wraps nor loses a digit.
  const figure = fit.fitLines('3.164.640', { ...box, width: 60, wrap: false });
  assert.deepEqual(figure.lines, ['3.164.640']);
  assert.ok(measure('3.164.640', figure.size) <= 60.5, String(figure.size));
});

// The cases every surface is held to (tests/fixtures/text_fit/cases.json), judged as the pages'
// look judges them (tests/support/fit_judge.js), on lines set by the canvases' fitting. A full-width
// character is one em wide, any other 0.6.
test('the shared cases: no word, phrase or number with its unit broken, nothing cut, nothing below the floor', () => {
  const at = (path) => fileURLToPath(new URL(path, import.meta.url));
  const table = JSON.parse(readFileSync(at('../../tests/fixtures/text_fit/cases.json'), 'utf8'));
  const judge = (0, eval)(readFileSync(at('../../tests/support/fit_judge.js'), 'utf8'));
  const wide = /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\u3000-\u303f\uff00-\uffef]/u;
  const ems = (text, size) => [...text].reduce((sum, ch) => sum + (wide.test(ch) ? 1 : 0.6), 0) * size;
  const drawn = table.cases.flatMap((c) => c.widths.map((width) => {
    const fitted = fit.fitLines(c.text, { measure: ems, size: c.size, width: width * c.size, language: c.lang });
    return { name: c.name, width, size: fitted.size, lines: fitted.lines };
  }));
  assert.equal(table.floor, fit.FIT_FLOOR);
  assert.deepEqual(judge(table, drawn), []);
  // A page marks the same breaks: one piece a line may begin with at each mark.
  for (const c of table.cases) {
    const pieces = fit.pageBreakPieces(c.text, c.lang) ?? [c.text];
    assert.equal(pieces.join(''), c.text);
    for (const k of c.keep) assert.ok(pieces.some((p) => p.includes(k)), `${c.name}: "${k}" in one piece of ${JSON.stringify(pieces)}`);
  }
});

// Every page fits its texts through the one rule: no FitText brings a floor of its own, no style
// breaks a fitted text at any letter, clamps its lines or ends it in "…", and no code ends a text
// in "…" by itself, and every canvas notes a fitted text's box through drawInBox, with the size it
// was laid out for. Nor does any page or the look test's probe find phrases by a rule of its own
// (a word segmenter, kana told from kanji): they ask core/text-fit.js.
// The only rules that may cut a text or break it at any letter: not the program's texts and names.
const MAY_CUT = [
  // The feedback page's support address and system summary: data the user reads or copies letter
  // for letter, a long unbroken run (an address, a driver's name) breaks where the line ends.
  [join('src', 'windows', 'feedback', 'feedback.css'), '.bw-fb-summary'],
  [join('src', 'windows', 'feedback', 'feedback.css'), '.bw-fb-channel-detail'],
  // The developers' gallery of tokens and controls, which no page or menu opens.
  [join('src', 'windows', 'gallery', 'gallery.css'), '.g2-typo'],
  [join('src', 'windows', 'gallery', 'gallery.css'), '.g2-icon span'],
];

test('no page fits a text by a rule of its own', () => {
  const root = fileURLToPath(new URL('../', import.meta.url));
  const files = (dir) => readdirSync(join(root, dir), { recursive: true }).map((f) => join(dir, String(f)))
    .filter((f) => /\.(js|css)$/.test(f));
  const found = [];
  const probes = readdirSync(join(root, '../tests/support')).filter((f) => f.endsWith('.js'))
    .map((f) => join('../tests/support', f));
  for (const file of [...files('src'), ...files('styles'), ...probes]) {
    const text = readFileSync(join(root, file), 'utf8');
    if (file !== join('src', 'core', 'text-fit.js')
      && /granularity:\s*'word'|(?<!\\p\{Script=Han\})\\p\{Script=Hiragana\}/.test(text)) {
      found.push(`${file}: a phrase rule of its own`);
    }
    if (probes.includes(file)) continue;
    if (file !== join('src', 'core', 'text-fit.js') && /bwTextBox\s*=[^=]/.test(text)) {
      found.push(`${file}: a canvas text's box noted by hand`);
    }
    if (/<\$\{FitText\}[^>]*\s(min|figure)=/.test(text)) found.push(`${file}: a FitText with a floor of its own`);
    if (/['"`]\u2026['"`]|\\u2026/.test(text)) found.push(`${file}: a text ended in "…"`);
    if (!file.endsWith('.css')) continue;
    for (const [, raw, body] of text.replace(/\/\*[\s\S]*?\*\//g, '').matchAll(/([^{}]*)\{([^{}]*)\}/g)) {
      const selector = raw.trim().replace(/\s+/g, ' ');
      if (/line-clamp|overflow-wrap:\s*anywhere|break-all|text-overflow:\s*ellipsis/.test(body)
        && !MAY_CUT.some(([f, s]) => f === file && s === selector)) {
        found.push(`${file}: ${selector} cuts or breaks a text`);
      }
    }
  }
  assert.deepEqual(found, []);
});
