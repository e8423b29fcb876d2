// Length report of the translations: texts more than half again as wide as the English in places
// of fixed width, measured where they are drawn. The pages' buttons, pills, tabs and menu items
// in headless Chromium with the pages' fonts; then the installer's clamped buttons with Pango
// (bench_setup_text_lengths, when the build has it). Prints; judges nothing.
//
//   node tools/l10n/length-report.mjs [--build DIR] [code...]    (default: every table but en)
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { spawnSync } from 'node:child_process';
import { ROOT } from './keys.mjs';
import { LOCALES, presentLanguages } from './check.mjs';

const args = process.argv.slice(2);
const buildAt = args.indexOf('--build');
const build = buildAt >= 0 ? args.splice(buildAt, 2)[1] : join(ROOT, 'build');
const codes = args.length ? args : presentLanguages().filter((c) => c !== 'en');
const RATIO = 1.5;

if (!process.env.BW_WEB_ASSETS && existsSync(join(build, 'web-assets'))) process.env.BW_WEB_ASSETS = join(build, 'web-assets');
const { startServer } = await import('../../web/tests/support/server.mjs');
const { launchBrowser } = await import('../../web/tests/support/browser.mjs');
const { OVERLAY } = await import('../../web/tests/support/setup.mjs');
const { VIEWS, openView, fixedWidthTexts } = await import('../../web/tests/support/l10n-views.mjs');

const overlay = { ...OVERLAY };
for (const code of presentLanguages()) overlay[`i18n/${code}.json`] = join(LOCALES, `${code}.json`);
const server = await startServer({ overlay });
const chromium = await launchBrowser();
const measure = async (view, code) => {
  const opened = await openView(chromium.browser, server.origin, view, code);
  const texts = await fixedWidthTexts(opened.page);
  await opened.page.close();
  return new Map(texts.map((t) => [t.path, t]));
};

try {
  console.log(`Pages: fixed-width texts more than ${RATIO}x the English width, or overflowing their box (px)`);
  const english = new Map();
  for (const view of VIEWS) english.set(view, await measure(view, 'en'));
  for (const code of codes) {
    console.log(`\n${code}`);
    let listed = 0;
    for (const view of VIEWS) {
      for (const [path, own] of await measure(view, code)) {
        const en = english.get(view).get(path);
        const ratio = en && en.width > 0 ? own.width / en.width : null;
        if (!own.overflows && !(ratio && ratio > RATIO)) continue;
        listed += 1;
        const from = en ? `"${en.text}" ` : '';
        console.log(`  ${view} ${own.kind}.${own.className}: ${from}-> "${own.text}" ${own.width.toFixed(0)} vs `
          + `${en ? en.width.toFixed(0) : '?'}${ratio ? ` (x${ratio.toFixed(2)})` : ''} in ${own.boxWidth.toFixed(0)}`
          + `${own.overflows ? '  OVERFLOWS its box' : ''}`);
      }
    }
    if (!listed) console.log('  nothing');
  }
} finally {
  await chromium.close();
  await server.close();
}

const bench = join(build, 'bench_setup_text_lengths');
console.log('');
if (existsSync(bench)) spawnSync(bench, codes, { stdio: 'inherit' });
else console.log(`(installer: build bench_setup_text_lengths in ${build} for its report)`);
