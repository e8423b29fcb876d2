// Stages every file the program embeds: the hand-written sources of web/, the generated modules
// (tokens, catalogue texts, icon data), the vendor builds and the font from node_modules, the
// language files from locales/, and a bundle of each page made from them.
// Usage: node tools/build.mjs --out DIR [--locales DIR]
import { readFileSync, writeFileSync, readdirSync, statSync, existsSync, mkdirSync, rmSync } from 'node:fs';
import { join, dirname, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';
import { tokensCss, tokensJs } from './tokens.mjs';
import { catalogUiJs } from './catalog-ui.mjs';
import { iconDataJs } from './icon-data.mjs';

// The maker's site, a build-time setting (BW_SITE_URL): an https address without a trailing slash.
const DEFAULT_SITE_URL = 'https://brindlewick.app';
function siteJs(override) {
  const site = (override || DEFAULT_SITE_URL).replace(/\/+$/, '');
  if (!/^https:\/\/[^/?#\s]+$/.test(site)) throw new Error(`BW_SITE_URL "${site}" is not an https origin`);
  return `// Generated at build time; do not edit.\nexport const SITE_URL = ${JSON.stringify(site)};\n`;
}

const WEB = join(dirname(fileURLToPath(import.meta.url)), '..');
const MODULES = join(WEB, 'node_modules');

function arg(name) {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : undefined;
}

function walk(dir, base = dir, out = []) {
  if (!existsSync(dir)) return out;
  for (const name of readdirSync(dir).sort()) {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) walk(p, base, out);
    else out.push(relative(base, p).split('\\').join('/'));
  }
  return out;
}

// The vendor builds are served without an import map (no inline script is allowed), so the one
// bare specifier among them is pointed at its sibling file, and source-map comments are dropped
// because the maps are not embedded.
function vendor(path, { rewritePreact = false } = {}) {
  let text = readFileSync(join(MODULES, path), 'utf8');
  text = text.replace(/\n?\/\/# sourceMappingURL=\S+\s*$/, '\n');
  if (rewritePreact) {
    const before = text;
    text = text.replace(/from\s*"preact"/g, 'from"./preact.module.js"');
    if (text === before) throw new Error(`${path}: no "preact" import to point at the vendor copy`);
  }
  return text;
}

// Code-point order, as the program's embedded catalogue sorts its keys.
const byCodePoint = (a, b) => {
  const x = [...a], y = [...b];
  for (let i = 0; i < Math.min(x.length, y.length); i++) {
    if (x[i] !== y[i]) return x[i].codePointAt(0) - y[i].codePointAt(0);
  }
  return x.length - y.length;
};
const sortedDeep = (v) => (v && typeof v === 'object' && !Array.isArray(v)
  ? Object.fromEntries(Object.keys(v).sort(byCodePoint).map((k) => [k, sortedDeep(v[k])])) : v);

// A language file as the pages load it: the table of that language in the program's catalogue,
// compact and in the same order, so the two cannot differ.
export const catalogueJson = (table) => JSON.stringify(sortedDeep(table));

export function stagedFiles({ locales } = {}) {
  const files = new Map();
  files.set('index.html', readFileSync(join(WEB, 'index.html')));
  for (const folder of ['src', 'styles']) {
    for (const rel of walk(join(WEB, folder))) files.set(`${folder}/${rel}`, readFileSync(join(WEB, folder, rel)));
  }
  files.set('gen/tokens.css', tokensCss());
  files.set('gen/tokens.js', tokensJs());
  files.set('gen/catalog-ui.js', catalogUiJs());
  files.set('gen/site.js', siteJs(process.env.BW_SITE_URL));
  files.set('src/core/icon-data.js', iconDataJs(JSON.parse(readFileSync(join(MODULES, 'lucide-static/icon-nodes.json'), 'utf8')),
    JSON.parse(readFileSync(join(MODULES, 'lucide-static/package.json'), 'utf8')).version));
  files.set('vendor/preact.module.js', vendor('preact/dist/preact.module.js'));
  files.set('vendor/preact-hooks.module.js', vendor('preact/hooks/dist/hooks.module.js', { rewritePreact: true }));
  files.set('vendor/htm.module.js', vendor('htm/dist/htm.module.js'));
  files.set('fonts/BodoniModa-Bold-Subset.woff2',
    readFileSync(join(MODULES, '@fontsource/bodoni-moda/files/bodoni-moda-latin-700-normal.woff2')));
  if (locales && existsSync(locales)) {
    for (const name of readdirSync(locales).sort()) {
      if (!name.endsWith('.json')) continue;
      // A broken catalogue must fail the build, not the page.
      const table = JSON.parse(readFileSync(join(locales, name), 'utf8'));
      files.set(`i18n/${name}`, Buffer.from(catalogueJson(table), 'utf8'));
    }
  }
  return files;
}

function pruneEmpty(dir) {
  for (const name of readdirSync(dir)) {
    const p = join(dir, name);
    if (!statSync(p).isDirectory()) continue;
    pruneEmpty(p);
    if (readdirSync(p).length === 0) rmSync(p, { recursive: true });
  }
}

// Each page is served as one module holding the start-up, the framework and all the page imports,
// and the text of its style sheets, which a small generated boot module picks by ?win=: a first
// opening otherwise fetched and parsed some eighty modules, one import level after another, and
// twenty sheets. The module tree stays staged beside them: a page without a bundle (a test's
// harness page) starts from src/main.js.
async function bundlePages(out) {
  const windows = join(out, 'src/windows');
  const pages = readdirSync(windows).filter((name) => existsSync(join(windows, name, 'index.js'))).sort();
  const src = join(out, 'src');
  const result = await build({
    absWorkingDir: out,
    entryPoints: pages.map((name) => ({ in: `page:${name}`, out: name })),
    outdir: 'app',
    loader: { '.css': 'text' },
    bundle: true,
    format: 'esm',
    minify: true,
    write: false,
    logLevel: 'error',
    plugins: [{
      name: 'staged-pages',
      setup(b) {
        b.onResolve({ filter: /^page:/ }, (a) => ({ path: a.path.slice(5), namespace: 'page' }));
        b.onLoad({ filter: /.*/, namespace: 'page' }, (a) => ({
          contents: `import * as page from './windows/${a.path}/index.js';\n` +
            "import { start } from './start.js';\nstart(async () => page.default ?? null);\n",
          resolveDir: src,
          loader: 'js',
        }));
        // The pages name the framework and the generated modules by absolute paths on their origin.
        b.onResolve({ filter: /^\/[^/]/ }, (a) => ({ path: join(out, a.path) }));
        b.onLoad({ filter: /\.js$/ }, (a) => {
          let text = readFileSync(a.path, 'utf8');
          // A page's sheet, named beside its module, travels in the bundle as text under the path
          // the tree serves it at.
          if (a.path.startsWith(src)) {
            let sheets = 0;
            text = text.replace(/styleSheet\(new URL\((['"])(\.{1,2}\/[^'"]+\.css)\1, import\.meta\.url\)\)/g, (_, _q, rel) => {
              const name = `sheetText${++sheets}`;
              const path = `/${relative(out, join(dirname(a.path), rel)).split('\\').join('/')}`;
              return `styleSheet(${JSON.stringify(path)}, ${name});\nimport ${name} from ${JSON.stringify(rel)}`;
            });
            if (text.includes('import.meta.url')) throw new Error(`${relative(out, a.path)}: a URL relative to its module`);
          }
          return { contents: text, loader: 'js' };
        });
      },
    }],
  });
  const files = new Map([['app/boot.js', bootJs(pages)]]);
  for (const f of result.outputFiles) files.set(relative(out, f.path).split('\\').join('/'), Buffer.from(f.contents));
  return files;
}

function bootJs(pages) {
  return `// Generated at build time; do not edit. Starts the page named by ?win= from its bundle, and a
// page without one from its modules.
const PAGES = ${JSON.stringify(pages)};
const win = new URLSearchParams(location.search).get('win') || 'panel';
import(PAGES.includes(win) ? \`./\${win}.js\` : '../src/main.js');
`;
}

function stage(out, files) {
  mkdirSync(out, { recursive: true });
  for (const rel of walk(out)) if (!files.has(rel)) rmSync(join(out, rel));
  pruneEmpty(out);
  for (const [rel, data] of files) {
    const p = join(out, rel);
    const bytes = Buffer.isBuffer(data) ? data : Buffer.from(data, 'utf8');
    if (existsSync(p) && readFileSync(p).equals(bytes)) continue;
    mkdirSync(dirname(p), { recursive: true });
    writeFileSync(p, bytes);
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const out = arg('--out');
  if (!out) {
    console.error('usage: node tools/build.mjs --out DIR [--locales DIR]');
    process.exit(2);
  }
  try {
    const files = stagedFiles({ locales: arg('--locales') });
    stage(out, files);
    for (const [rel, data] of await bundlePages(out)) files.set(rel, data);
    stage(out, files);
  } catch (e) {
    console.error(`页面文件准备失败: ${e.message}`);
    process.exit(1);
  }
}
