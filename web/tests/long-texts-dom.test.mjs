// The pages with the longest texts a user can type, without a browser: each takes its state with
// no page error and holds the long texts it is given. Their rows are judged laid out in WebKitGTK
// (PagesLook.LongTextsStayInTheirRows); long-texts.test.mjs takes the pictures.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useDomPages, framePassed } from './support/dom.mjs';
import { copying } from './support/dom-copies.mjs';
import { LONG_TEXT_PAGES, longTextOptions, PRESET, KEYWORD, APP } from './support/long-texts.mjs';

const env = useDomPages();
// The long texts each page shows: those its rows are judged with.
const HOLDS = {
  'panel': [PRESET], 'panel-general': [PRESET, APP], 'dashboard-overview': [PRESET], 'dashboard-random': [PRESET],
  'dashboard-rules': [PRESET, APP], 'random': [PRESET], 'history-rules': [KEYWORD, APP],
};

// The long texts the page's DOM holds, in its texts or its tips.
const held = (page) => page.evaluate((texts) => {
  const all = `${document.body.textContent} ${[...document.querySelectorAll('[data-tip], [data-tooltip]')]
    .map((el) => el.dataset.tip ?? el.dataset.tooltip).join(' ')}`;
  return texts.filter((t) => all.includes(t));
}, [PRESET, KEYWORD, APP]);

for (const appearance of ['light', 'dark']) {
  for (const p of [...LONG_TEXT_PAGES, null]) {
    const name = p?.name ?? 'history-rules';
    test(`${name} (${appearance}): the long texts are taken without a page error`, async () => {
      const { page, problems } = copying(await env.open(longTextOptions(p, appearance)));
      if (p?.tab) {
        await page.evaluate((tab) => document.querySelector(`[data-tab="${tab}"]`).click(), p.tab);
        await page.waitForFunction((tab) => document.querySelector(`[data-tab="${tab}"][aria-selected="true"]`), {}, p.tab);
      }
      await framePassed(page);
      assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), appearance);
      assert.deepEqual(await held(page), HOLDS[name]);
      assert.deepEqual(problems, []);
      await page.close();
    });
  }
}
