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
