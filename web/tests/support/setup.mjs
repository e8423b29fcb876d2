import { startServer, harnessFile, fixtureFile } from './server.mjs';
import { launchBrowser } from './browser.mjs';

export const OVERLAY = {
  'src/windows/test-probe/index.js': harnessFile('probe.js'),
  'src/windows/test-gallery/index.js': harnessFile('gallery.js'),
  'src/windows/test-gallery/gallery.css': harnessFile('gallery.css'),
  'src/windows/test-random-embed/index.js': harnessFile('random-embed.js'),
};

// Small language tables whose entries the translation tests rely on.
export const FIXTURE_LANGUAGES = {
  'i18n/en.json': fixtureFile('i18n/en.json'),
  'i18n/ru.json': fixtureFile('i18n/ru.json'),
  'i18n/ar.json': fixtureFile('i18n/ar.json'),
};

// Pages tested for what a user reads get the program's own language files (englishTable: true).
export async function startAll({ englishTable = false } = {}) {
  const server = await startServer({ overlay: englishTable ? OVERLAY : { ...OVERLAY, ...FIXTURE_LANGUAGES } });
  const chromium = await launchBrowser();
  return {
    origin: server.origin,
    browser: chromium.browser,
    async close() {
      await chromium.close();
      await server.close();
    },
  };
}
