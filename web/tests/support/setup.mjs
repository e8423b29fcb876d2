import { startServer, harnessFile, fixtureFile } from './server.mjs';
import { launchBrowser } from './browser.mjs';

export const OVERLAY = {
  'src/windows/test-probe/index.js': harnessFile('probe.js'),
  'src/windows/test-gallery/index.js': harnessFile('gallery.js'),
  'src/windows/test-gallery/gallery.css': harnessFile('gallery.css'),
  'i18n/en.json': fixtureFile('i18n/en.json'),
  'i18n/ru.json': fixtureFile('i18n/ru.json'),
  'i18n/ar.json': fixtureFile('i18n/ar.json'),
};

export async function startAll() {
  const server = await startServer({ overlay: OVERLAY });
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
