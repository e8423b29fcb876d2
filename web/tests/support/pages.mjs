// One static server and one browser for a test file of the panel pages, with the English table
// of the program and any harness pages or language files the file lays over the tree.
import { before, after } from 'node:test';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { fileURLToPath } from 'node:url';
import { startServer } from './server.mjs';
import { launchBrowser } from './browser.mjs';

export const SHOTS = process.env.BW_SHOT_DIR || join(tmpdir(), 'bw-web-shots');
const LOCALES = fileURLToPath(new URL('../../../locales/', import.meta.url));

// The pages' pictures in Chromium are for a person to look at, taken only when BW_WEB_PICTURES is
// set: what a test reads in them is read in the DOM, and how the pages look is judged in WebKitGTK,
// which draws them for users. Without it no browser is started for them.
export const PICTURES_ASKED = Boolean(process.env.BW_WEB_PICTURES);
export const PICTURES_SKIPPED = 'set BW_WEB_PICTURES=1 to take the pictures in Chromium';

// usePages when the pictures are asked for; null otherwise.
export const usePicturePages = (overlay = {}) => (PICTURES_ASKED ? usePages(overlay) : null);

export function usePages(overlay = {}) {
  const env = {};
  before(async () => {
    mkdirSync(SHOTS, { recursive: true });
    env.server = await startServer({ overlay: { 'i18n/en.json': join(LOCALES, 'en.json'), ...overlay } });
    env.chromium = await launchBrowser();
    env.origin = env.server.origin;
    env.browser = env.chromium.browser;
  });
  after(async () => {
    await env.chromium?.close();
    await env.server?.close();
  });
  return env;
}
