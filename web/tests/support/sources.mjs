// Reads the page sources and the English table for checks that need no browser: the texts passed
// to the translation functions and the icon names written into the sources.
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

export const WEB = fileURLToPath(new URL('../..', import.meta.url));
export const ENGLISH_TABLE = join(WEB, '..', 'locales', 'en.json');

export function sourceFiles(dir = join(WEB, 'src')) {
  const out = [];
  for (const name of readdirSync(dir).sort()) {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) out.push(...sourceFiles(p));
    else if (name.endsWith('.js')) out.push(p);
  }
  return out;
}

export const englishTable = () => JSON.parse(readFileSync(ENGLISH_TABLE, 'utf8'));

// A single- or double-quoted literal, or a template literal without substitutions.
const LITERAL = String.raw`'(?:[^'\\\n]|\\.)*'|"(?:[^"\\\n]|\\.)*"|\x60(?:[^\x60\\$]|\\.|\$(?!\{))*\x60`;

const ESCAPES = { n: '\n', t: '\t', r: '\r', b: '\b', f: '\f', v: '\v', 0: '\0' };

export function literalValue(literal) {
  return literal.slice(1, -1).replace(/\\(u\{[0-9a-fA-F]+\}|u[0-9a-fA-F]{4}|x[0-9a-fA-F]{2}|[\s\S])/g, (_, e) => {
    if (e[0] === 'u' && e[1] === '{') return String.fromCodePoint(parseInt(e.slice(2, -1), 16));
    if ((e[0] === 'u' || e[0] === 'x') && e.length > 1) return String.fromCharCode(parseInt(e.slice(1), 16));
    return ESCAPES[e] ?? e;
  });
}

// Literal first arguments of t(…) and tk(…), also both branches of `t(cond ? 'a' : 'b')`.
const DIRECT = new RegExp(String.raw`(?<![\w$.])tk?\(\s*(${LITERAL})`, 'g');
const CHOICE = new RegExp(String.raw`(?<![\w$.])tk?\(\s*[\w$.!]+\s*\?\s*(${LITERAL})\s*:\s*(${LITERAL})`, 'g');

export function translatedLiterals(text) {
  const found = [];
  for (const m of text.matchAll(DIRECT)) found.push({ key: literalValue(m[1]), index: m.index });
  for (const m of text.matchAll(CHOICE)) {
    found.push({ key: literalValue(m[1]), index: m.index }, { key: literalValue(m[2]), index: m.index });
  }
  return found;
}

// Icon names written as literals: <${Icon} name="…">, symbol="…", fallback="…" and `symbol: '…'`.
const ICON_PATTERNS = [
  /<\$\{Icon\}[^>]*?\bname="([^"]+)"/g,
  /<\$\{(?:Icon|WindowHeader|VariantIcon)\}[^>]*?\b(?:symbol|fallback)="([^"]+)"/g,
  /\b(?:symbol|icon):\s*'([^']+)'/g,
];

export function iconLiterals(text) {
  const found = [];
  for (const pattern of ICON_PATTERNS) {
    for (const m of text.matchAll(pattern)) found.push({ name: m[1], index: m.index });
  }
  return found;
}

export function lineOf(text, index) {
  return text.slice(0, index).split('\n').length;
}

export const shortPath = (p) => relative(WEB, p);
