// Pictures of the pages with the longest texts a user can type (a 64-character preset name, a
// long title keyword, long program names), light and dark, for a person to look at: taken in
// Chromium only when BW_WEB_PICTURES is set. That each text stays inside its row, beside the
// row's other controls, with the whole text in its tooltip, is judged in WebKitGTK
// (PagesLook.LongTextsStayInTheirRows); that the pages take these states is read in
// long-texts-dom.test.mjs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { openPage } from './support/browser.mjs';
import { usePicturePages, PICTURES_SKIPPED, SHOTS } from './support/pages.mjs';
import { LONG_TEXT_PAGES, longTextOptions } from './support/long-texts.mjs';

const env = usePicturePages();
const settle = (page, ms = 300) => page.evaluate((wait) => new Promise((r) => setTimeout(r, wait)), ms);

for (const appearance of ['light', 'dark']) {
  for (const p of [...LONG_TEXT_PAGES, null]) {
    const name = p?.name ?? 'history-rules';
    test(`${name} (${appearance}) with long texts`, async (t) => {
      if (!env) return t.skip(PICTURES_SKIPPED);
      const { page, problems } = await openPage(env.browser, env.origin, longTextOptions(p, appearance));
      if (p?.tab) await page.click(`[data-item="tab.${p.tab}"]`);
      await settle(page);
      await page.screenshot({ path: join(SHOTS, `long-texts-${name}-${appearance}.png`) });
      assert.deepEqual(problems, []);
      await page.close();
    });
  }
}
