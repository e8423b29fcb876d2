// A static server on 127.0.0.1 for the staged page files, answering with the same headers as the
// program's asset handler. Tests may lay extra files over the tree (a harness page, language files).
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { join, normalize } from 'node:path';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { fileURLToPath } from 'node:url';
import { execFileSync } from 'node:child_process';

const WEB = fileURLToPath(new URL('../..', import.meta.url));

export const CSP = "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; " +
  "img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self'; media-src 'self' blob: data:";

const MIME = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8', '.json': 'application/json; charset=utf-8', '.woff2': 'font/woff2' };
const mimeOf = (p) => MIME[p.slice(p.lastIndexOf('.'))] ?? 'application/octet-stream';

export function stageAssets() {
  const out = mkdtempSync(join(tmpdir(), 'bw-web-'));
  execFileSync(process.execPath, [join(WEB, 'tools/build.mjs'), '--out', out, '--locales', join(WEB, '..', 'locales')]);
  return out;
}

// The build folder's staged files when CTest (or `npm test`) runs us; otherwise a fresh copy
// staged once for this process and removed when it ends.
let staged = null;
export function assetRoot() {
  if (process.env.BW_WEB_ASSETS) return process.env.BW_WEB_ASSETS;
  if (!staged) {
    staged = stageAssets();
    process.on('exit', () => rmSync(staged, { recursive: true, force: true }));
  }
  return staged;
}

export async function startServer({ root = assetRoot(), overlay = {} } = {}) {
  const server = createServer(async (req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    let path = url.pathname.replace(/^\/+/, '') || 'index.html';
    let file = overlay[path];
    if (!file) {
      const resolved = normalize(join(root, path));
      if (!resolved.startsWith(normalize(root + '/'))) file = null;
      else file = resolved;
    }
    const headers = { 'Cache-Control': 'no-cache', 'Content-Security-Policy': CSP };
    try {
      const body = await readFile(file);
      res.writeHead(200, { ...headers, 'Content-Type': mimeOf(path) });
      res.end(body);
    } catch {
      res.writeHead(404, { ...headers, 'Content-Type': 'text/plain' });
      res.end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return { origin: `http://127.0.0.1:${port}`, close: () => new Promise((r) => server.close(r)) };
}

export const harnessFile = (name) => join(WEB, 'tests/harness', name);
export const fixtureFile = (name) => join(WEB, 'tests/fixtures', name);
