// Screenshots of the tray panel and the settings dashboard's pages in the languages named by
// BW_L10N_SHOT_LANGUAGES (for example "de ru ar ja zh-Hant"), into BW_SHOT_DIR/l10n/, for a person
// to look at for clipped or overflowing text; the texts that overflow their box are printed too.
// Without the variable the file only notes that it was skipped (tools/l10n/shots.sh sets it).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { usePages, SHOTS } from './support/pages.mjs';
import { VIEWS, openView, fixedWidthTexts } from './support/l10n-views.mjs';
import { LOCALES } from '../../tools/l10n/check.mjs';

const languages = (process.env.BW_L10N_SHOT_LANGUAGES ?? '').split(/[\s,]+/).filter(Boolean);
const overlay = Object.fromEntries(languages.filter((c) => existsSync(join(LOCALES, `${c}.json`)))
  .map((c) => [`i18n/${c}.json`, join(LOCALES, `${c}.json`)]));
// Without languages to shoot there is nothing to open: no browser is started.
const env = languages.length ? usePages(overlay) : null;

test('screenshots of the panel and the settings pages per language', async (t) => {
  if (!languages.length) {
    t.skip('set BW_L10N_SHOT_LANGUAGES to the languages to shoot');
    return;
  }
  const dir = join(SHOTS, 'l10n');
  mkdirSync(dir, { recursive: true });
  for (const code of languages) {
    await t.test(code, async (st) => {
      if (!overlay[`i18n/${code}.json`] && code !== 'en') {
        st.skip(`locales/${code}.json is not there yet`);
        return;
      }
      for (const view of VIEWS) {
        const { page, shot, problems } = await openView(env.browser, env.origin, view, code);
        assert.equal(await page.evaluate(() => document.documentElement.lang), code);
        await shot(join(dir, `${code}-${view}.png`));
        for (const o of (await fixedWidthTexts(page)).filter((x) => x.overflows)) {
          st.diagnostic(`${code} ${view}: "${o.text}" overflows its ${o.kind}.${o.className} (${o.width.toFixed(0)} in ${o.boxWidth.toFixed(0)} px)`);
        }
        assert.deepEqual(problems, [], `${code} ${view}`);
        await page.close();
      }
    });
  }
});
