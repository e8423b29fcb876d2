// Every effect name in all sixteen languages, in the tray panel at its width: an effect tile's
// title keeps each word whole (a long word is hyphenated where the engine hyphenates the page's
// language, or the title is made smaller) and never spills out of its box, and a tile's subtitle,
// one line its box cuts short, keeps the whole height of its letters. The style chips are judged
// in the program's own WebKitGTK (PagesLook.Panel).
// Headless Chromium carries no hyphenation dictionaries, so here no word may break at all; the
// program's WebKitGTK hyphenates with the system's hyphen-* patterns instead.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { openPage } from './support/browser.mjs';
import { usePages, SHOTS } from './support/pages.mjs';
import { panelState } from './support/panel-state.mjs';
import { LANGUAGES, LOCALES } from '../../tools/l10n/check.mjs';

const BLEED = { left: 44, top: 34, right: 44, bottom: 52 };
const env = usePages(Object.fromEntries(LANGUAGES.map((code) => [`i18n/${code}.json`, join(LOCALES, `${code}.json`)])));
const settle = (page, ms = 250) => page.evaluate((wait) => new Promise((r) => setTimeout(r, wait)), ms);

// Words cut over two lines and boxes whose text spills, for the elements of `selector`.
function cutNames(page, selector) {
  return page.evaluate((sel) => {
    // Letters of scripts that write words with spaces between them: a line break between two of
    // them is inside a word (Chinese and Japanese break between any two characters).
    const letter = (ch) => /\p{L}/u.test(ch) && !/[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}]/u.test(ch);
    const problems = [];
    for (const el of document.querySelectorAll(sel)) {
      if (el.closest('[inert], [aria-hidden="true"]') || el.getBoundingClientRect().width === 0) continue;
      const name = el.textContent.trim();
      // A line more than the box shows, or a word wider than it; glyphs that reach a little above
      // their line (Arabic) are no spill.
      const half = parseFloat(getComputedStyle(el).fontSize) / 2;
      if (el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + half) {
        problems.push(`"${name}" spills out of its ${el.clientWidth} x ${el.clientHeight} px box`
          + ` (${el.scrollWidth} x ${el.scrollHeight} px)`);
      }
      let prev = null;
      const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        for (let i = 0; i < node.textContent.length; i++) {
          const range = document.createRange();
          range.setStart(node, i);
          range.setEnd(node, i + 1);
          const rect = range.getClientRects()[0];
          const ch = node.textContent[i];
          // A space that ends a line has no box of its own; it still parts the words.
          if (!rect || rect.width === 0) {
            if (prev) prev.ch = ch;
            continue;
          }
          // Glyph boxes are taller than the lines they sit on: a new line starts half a box lower.
          const next = prev && rect.top > prev.top + (prev.bottom - prev.top) / 2;
          if (next && letter(prev.ch) && letter(ch)) {
            problems.push(`"${name}" is cut after "${node.textContent.slice(0, i)}"`);
          }
          prev = { ch, top: rect.top, bottom: rect.bottom };
        }
      }
    }
    return problems;
  }, selector);
}

// Lines that a box of `selector` cuts above or below: the line's box (the font's ascent and
// descent) reaches out of the box's padding box, where its clipping cuts the letters.
function cutLines(page, selector) {
  return page.evaluate((sel) => {
    const problems = [];
    for (const el of document.querySelectorAll(sel)) {
      if (el.closest('[inert], [aria-hidden="true"]') || el.getBoundingClientRect().width === 0) continue;
      const top = el.getBoundingClientRect().top + el.clientTop;
      const bottom = top + el.clientHeight;
      const range = document.createRange();
      range.selectNodeContents(el);
      const line = [...range.getClientRects()].find((r) => r.width > 0);
      if (line && (line.top < top - 0.25 || line.bottom > bottom + 0.25)) {
        problems.push(`"${el.textContent.trim()}" is cut: its line ${line.top.toFixed(1)}..${line.bottom.toFixed(1)}`
          + ` in a box of ${top.toFixed(1)}..${bottom.toFixed(1)}`);
      }
    }
    return problems;
  }, selector);
}

test('every effect name fits the panel whole in every language', async () => {
  const opened = await openPage(env.browser, env.origin, { query: '?win=panel', state: panelState(),
    viewport: { width: 308 + BLEED.left + BLEED.right, height: 1500 } });
  const { page, deliver, problems: errors } = opened;
  await deliver({ type: 'window_metrics', maxHeight: 1400, bleed: BLEED, anchor: 'bottom' });
  const problems = [];
  for (const code of LANGUAGES) {
    const state = (effect) => panelState({ resolved_language: code, settings: { effect, language: code } });
    await deliver(state('tv'));
    await settle(page, 400);
    for (const p of await cutNames(page, '.bw-tile-title')) problems.push(`${code} tile ${p}`);
    for (const p of await cutLines(page, '.bw-tile-subtitle')) problems.push(`${code} subtitle ${p}`);
    if (code === 'de') {
      await page.screenshot({ path: join(SHOTS, 'panel-names-de.png') });
    }
  }
  assert.deepEqual(problems, []);
  assert.deepEqual(errors, []);
});
