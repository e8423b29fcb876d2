// A window's title keeps its room at the top when the subtitle below it takes two lines (kk and pl
// words are long): the header grows downward, the title stays clear of the window's top edge and
// the subtitle inside the header, in the settings window's page header and the theater's.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { usePages, SHOTS } from './support/pages.mjs';
import { openPage, fullState } from './support/browser.mjs';
import { panelState } from './support/panel-state.mjs';
import { fixtureFile } from './support/server.mjs';
import { readFileSync } from 'node:fs';

const env = usePages();
const month = JSON.parse(readFileSync(fixtureFile('theater/month.json'), 'utf8'));

const CASES = [
  // name, query, viewport, header, title, subtitle
  ['settings', '?win=settings&route=random', { width: 760, height: 560 }, '.bw-work-header', '.bw-work-title', '.bw-work-subtitle'],
  ['theater', '?win=theater', { width: 326, height: 532 }, '.bw-ti-header-row', '.bw-ti-title', '.bw-ti-subtitle'],
];

test('a two-line subtitle leaves the title clear of the top edge, in kk and pl', async () => {
  const wrapped = [];
  // Where the title stands above a subtitle of one line (in English): a longer subtitle grows the
  // header downward and leaves the title there.
  const oneLine = {};
  for (const lang of ['en', 'kk', 'pl']) {
    for (const [name, query, viewport, header, title, subtitle] of CASES) {
      const state = name === 'settings' ? panelState({ resolved_language: lang, settings: { language: lang } })
        : fullState({ resolved_language: lang, settings: { language: lang } });
      const { page, problems } = await openPage(env.browser, env.origin, { query, viewport, state,
        replies: { theater_hello: [month] } });
      await page.waitForSelector(subtitle);
      await page.evaluate(() => document.fonts.ready);
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      const seen = await page.evaluate((h, ti, su) => {
        const rect = (s) => document.querySelector(s).getBoundingClientRect();
        const lines = (s) => {
          const range = document.createRange();
          range.selectNodeContents(document.querySelector(s));
          return new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top))).size;
        };
        return { header: rect(h).toJSON(), title: rect(ti).toJSON(), subtitle: rect(su).toJSON(), lines: lines(su) };
      }, header, title, subtitle);
      const where = `${name} in ${lang}: ${JSON.stringify(seen)}`;
      if (seen.lines > 1) wrapped.push(`${name}-${lang}`);
      const titleTop = seen.title.top - seen.header.top;
      if (lang === 'en') {
        assert.equal(seen.lines, 1, where);
        oneLine[name] = titleTop;
      }
      assert.ok(titleTop >= 4, `the title is pressed against the top: ${where}`);
      assert.ok(titleTop >= oneLine[name] - 0.5, `the title stands ${titleTop} px from the top, above a subtitle of one line `
        + `${oneLine[name]}: ${where}`);
      assert.ok(seen.subtitle.bottom <= seen.header.bottom, `the subtitle runs out of its header: ${where}`);
      await page.screenshot({ path: join(SHOTS, `header-room-${name}-${lang}.png`), clip: { x: 0, y: 0, width: viewport.width, height: 120 } });
      assert.deepEqual(problems, [], where);
      await page.close();
    }
  }
  // The cases hold a subtitle on two lines, or they show nothing.
  assert.ok(wrapped.includes('settings-kk') && wrapped.includes('theater-kk'), `two-line subtitles: ${wrapped}`);
});
