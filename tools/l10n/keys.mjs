// The translation keys the code uses, for the check that locales/en.json holds exactly those.
//
// Direct keys are literals passed to the lookups: `t` / `tk` in the pages, `translate` /
// `setup_translate` (and the installer painter's `t(w, …)`) in the program. Data-driven keys are
// texts kept in tables and translated through a variable. The program's such texts (catalogue
// titles, ticket texts, backup notices…, whether a page or the program translates them) are listed
// in locales/host-keys.txt, so each counts as a direct key that every table must hold. Any other
// English key counts as used when its text is written as a literal in the code. A few keys exist
// in no literal at all; they are listed in SEEN_NOWHERE with the reason.
//
//   node tools/l10n/keys.mjs            prints the keys en.json lacks and the ones nothing uses
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { translatedLiterals, literalValue } from '../../web/tests/support/sources.mjs';

export const ROOT = fileURLToPath(new URL('../..', import.meta.url));

// Keys built at run time from parts, so no literal holds them whole.
export const SEEN_NOWHERE = new Map([
]);

function walk(dir, test, out = []) {
  for (const name of readdirSync(dir).sort()) {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) walk(p, test, out);
    else if (test(name)) out.push(p);
  }
  return out;
}

const ESCAPES = { n: '\n', t: '\t', r: '\r', b: '\b', f: '\f', v: '\v', 0: '\0' };

function unescapeCpp(body) {
  return body.replace(/\\(u[0-9a-fA-F]{4}|U[0-9a-fA-F]{8}|x[0-9a-fA-F]{1,2}|[\s\S])/g, (_, e) => {
    if ((e[0] === 'u' || e[0] === 'U') && e.length > 1) return String.fromCodePoint(parseInt(e.slice(1), 16));
    if (e[0] === 'x' && e.length > 1) return String.fromCharCode(parseInt(e.slice(1), 16));
    return ESCAPES[e] ?? e;
  });
}

// Literals of a C++ source, adjacent ones joined as the compiler joins them. Comments and raw
// strings are skipped; character literals are stepped over so a '"' does not open a string.
export function cppLiterals(text) {
  const out = [];
  let i = 0;
  let open = null;  // the literal being joined: {value, index}
  while (i < text.length) {
    const c = text[i];
    if (c === '/' && text[i + 1] === '/') { i = text.indexOf('\n', i); if (i < 0) break; continue; }
    if (c === '/' && text[i + 1] === '*') { i = text.indexOf('*/', i + 2) + 2; if (i < 2) break; continue; }
    if (c === 'R' && text[i + 1] === '"' && !/\w/.test(text[i - 1] ?? '')) {
      const delim = text.slice(i + 2, text.indexOf('(', i));
      i = text.indexOf(`)${delim}"`, i) + delim.length + 2;
      open = null;
      continue;
    }
    if (c === '\'') {
      const m = /^'(?:[^'\\\n]|\\.)*'/.exec(text.slice(i, i + 16));
      i += m ? m[0].length : 1;
      open = null;
      continue;
    }
    if (c === '"') {
      const m = /^"((?:[^"\\\n]|\\.)*)"/.exec(text.slice(i));
      if (!m) { i += 1; continue; }
      const value = unescapeCpp(m[1]);
      if (open) open.value += value;
      else out.push(open = { value, index: i });
      i += m[0].length;
      continue;
    }
    if (!/\s/.test(c)) open = null;
    i += 1;
  }
  return out;
}

// Literals of a page module, with 'a' + 'b' joined. Comments, regular expressions and the
// substitutions of template literals are stepped over; a template with substitutions is no key.
export function jsLiterals(text) {
  const out = [];
  let last = null;
  let i = 0;
  let prev = '';  // the last significant character, to tell a division from a regular expression
  const push = (value, index, end) => {
    if (last && /^\s*\+\s*$/.test(text.slice(last.end, index))) {
      last.value += value;
      last.end = end;
    } else {
      out.push(last = { value, index, end });
    }
  };
  const scan = (stopAtBrace) => {
    let depth = 0;
    while (i < text.length) {
      const c = text[i];
      if (c === '/' && text[i + 1] === '/') { i = text.indexOf('\n', i); if (i < 0) i = text.length; continue; }
      if (c === '/' && text[i + 1] === '*') { const e = text.indexOf('*/', i + 2); i = e < 0 ? text.length : e + 2; continue; }
      if (c === '/' && (prev === '' || '(,=:[!&|?{};+-*%<>~^'.includes(prev) || /\b(return|typeof|case)$/.test(text.slice(Math.max(0, i - 8), i).trimEnd()))) {
        const m = /^\/(?:[^/\\\n[]|\\.|\[(?:[^\]\\\n]|\\.)*\])+\/[a-z]*/.exec(text.slice(i));
        if (m) { i += m[0].length; prev = 'x'; continue; }
      }
      if (c === '\'' || c === '"') {
        const m = (c === '"' ? /^"((?:[^"\\\n]|\\.)*)"/ : /^'((?:[^'\\\n]|\\.)*)'/).exec(text.slice(i));
        if (m) { push(literalValue(m[0]), i, i + m[0].length); i += m[0].length; prev = 'x'; continue; }
      }
      if (c === '`') {
        const start = i;
        let body = '';
        let plain = true;
        i += 1;
        while (i < text.length && text[i] !== '`') {
          if (text[i] === '\\') { body += text.slice(i, i + 2); i += 2; continue; }
          if (text[i] === '$' && text[i + 1] === '{') {
            plain = false;
            i += 2;
            prev = '';
            scan(true);
            i += 1;
            continue;
          }
          body += text[i++];
        }
        i += 1;
        if (plain) push(literalValue(`\`${body}\``), start, i);
        else last = null;
        prev = 'x';
        continue;
      }
      if (c === '{') depth += 1;
      if (c === '}') {
        if (stopAtBrace && depth === 0) return;
        depth -= 1;
      }
      if (!/\s/.test(c)) prev = c;
      i += 1;
    }
  };
  scan(false);
  return out;
}

// The text of the argument list that starts at `open` (an opening parenthesis), nesting respected.
function argumentText(text, open) {
  let depth = 0;
  for (let i = open; i < text.length; i++) {
    const c = text[i];
    if (c === '"' || c === '\'') {
      const m = (c === '"' ? /^"(?:[^"\\\n]|\\.)*"/ : /^'(?:[^'\\\n]|\\.)*'/).exec(text.slice(i));
      if (m) { i += m[0].length - 1; continue; }
    }
    if (c === '(') depth += 1;
    if (c === ')' && --depth === 0) return text.slice(open + 1, i);
  }
  return '';
}

// Splits an argument list at its top-level commas.
function topLevelArguments(args) {
  const parts = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < args.length; i++) {
    const c = args[i];
    if (c === '"') {
      const m = /^"(?:[^"\\\n]|\\.)*"/.exec(args.slice(i));
      if (m) { i += m[0].length - 1; continue; }
    }
    if ('([{'.includes(c)) depth += 1;
    if (')]}'.includes(c)) depth -= 1;
    if (c === ',' && depth === 0) { parts.push(args.slice(start, i)); start = i + 1; }
  }
  parts.push(args.slice(start));
  return parts;
}

// The text with its comments blanked out (same length, so indices still point at the code).
function withoutCppComments(text) {
  return text.replace(/"(?:[^"\\\n]|\\.)*"|'(?:[^'\\\n]|\\.)*'|\/\/[^\n]*|\/\*[\s\S]*?\*\//g,
    (m) => (m[0] === '/' ? m.replace(/[^\n]/g, ' ') : m));
}

// Keys passed as literals to the program's lookups: the second argument of translate(language,
// key) and setup_translate(language, key), and of the installer painter's t(window, key); every
// literal of that argument counts, so both branches of a choice do.
const CPP_CALL = /(?<![\w.:>])(?:(?:bw::)?(?:setup_)?translate|t)\(/g;
export function cppTranslatedLiterals(source) {
  const text = withoutCppComments(source);
  const found = [];
  for (const m of text.matchAll(CPP_CALL)) {
    const open = m.index + m[0].length - 1;
    const parts = topLevelArguments(argumentText(text, open));
    if (parts.length !== 2) continue;
    for (const lit of cppLiterals(parts[1])) found.push({ key: lit.value, index: m.index });
  }
  return found;
}

// The installer's texts, one key a line: its catalogue is cut from the program's tables by this list.
export const INSTALLER_KEYS = join(ROOT, 'locales', 'setup-keys.txt');
export const installerKeys = () => readFileSync(INSTALLER_KEYS, 'utf8').split('\n').filter((line) => line !== '');

// The texts the program keeps as data and hands to a lookup or to a page as keys: "# <file>" opens
// the keys written as literals in that source file, one a line.
export const HOST_KEYS = join(ROOT, 'locales', 'host-keys.txt');
export function hostKeys(text = readFileSync(HOST_KEYS, 'utf8')) {
  const out = [];
  let file = null;
  for (const line of text.split('\n')) {
    if (line === '') continue;
    if (line.startsWith('# ')) file = line.slice(2);
    else out.push({ key: line, file });
  }
  return out;
}

export function sources() {
  const read = (p) => ({ path: p, text: readFileSync(p, 'utf8') });
  return {
    cpp: walk(join(ROOT, 'src'), (n) => /\.(cpp|h)$/.test(n)).map(read),
    // The pages' modules, and the build step that writes the catalogue texts into gen/.
    js: [...walk(join(ROOT, 'web', 'src'), (n) => n.endsWith('.js')), join(ROOT, 'web', 'tools', 'catalog-ui.mjs')]
      .map(read),
  };
}

const lineOf = (text, index) => text.slice(0, index).split('\n').length;
const where = (file, index) => `${relative(ROOT, file.path)}:${lineOf(file.text, index)}`;

// Direct keys with where they are used, and every literal of the code (the data-driven keys are
// among them).
export async function usedKeys() {
  const { cpp, js } = sources();
  const direct = new Map();
  const note = (key, at) => direct.has(key) || direct.set(key, at);
  for (const file of cpp) for (const { key, index } of cppTranslatedLiterals(file.text)) note(key, where(file, index));
  for (const file of js) for (const { key, index } of translatedLiterals(file.text)) note(key, where(file, index));
  for (const key of installerKeys()) note(key, 'locales/setup-keys.txt');
  for (const { key, file } of hostKeys()) note(key, `locales/host-keys.txt (${file})`);
  const literals = new Set();
  for (const file of cpp) for (const { value } of cppLiterals(file.text)) literals.add(value);
  for (const file of js) for (const { value } of jsLiterals(file.text)) literals.add(value);
  // The catalogue texts the pages show through tk(): every one is a key (sound titles are derived
  // from ids, so no literal holds them).
  const ui = await import('../../web/tools/catalog-ui.mjs');
  for (const [name, table] of Object.entries({ EFFECT_DETAIL: ui.EFFECT_DETAIL, STYLE_DETAIL: ui.STYLE_DETAIL,
    SOUND_TITLE: ui.SOUND_TITLE, SOUND_DETAIL: ui.SOUND_DETAIL })) {
    for (const [id, value] of Object.entries(table)) note(value, `web/tools/catalog-ui.mjs ${name}.${id}`);
  }
  return { direct, literals };
}

// What en.json lacks (direct keys) and what nothing uses (keys in no literal and not listed).
export async function keyDifferences(english) {
  const { direct, literals } = await usedKeys();
  const missing = [...direct].filter(([key]) => !Object.hasOwn(english, key));
  const unused = Object.keys(english).filter((key) => !direct.has(key) && !literals.has(key) && !SEEN_NOWHERE.has(key));
  return { missing, unused };
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const english = JSON.parse(readFileSync(join(ROOT, 'locales', 'en.json'), 'utf8'));
  const { missing, unused } = await keyDifferences(english);
  for (const [key, at] of missing) console.log(`missing ${JSON.stringify(key)}  (${at})`);
  for (const key of unused) console.log(`unused  ${JSON.stringify(key)}`);
  if (!missing.length && !unused.length) console.log('locales/en.json holds exactly the keys the code uses');
}
