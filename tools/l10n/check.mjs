// Checks of the translation tables in locales/ that the build step leaves to the tests: the same
// keys in every language, the plural shapes each language needs, placeholders that fill the same
// arguments as the key's, the isolates of right-to-left texts, and the marks a text keeps.
//
//   node tools/l10n/check.mjs [--all]   prints every problem; --all also wants all 16 languages
import { readFileSync, readdirSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { ROOT } from './keys.mjs';

export const LOCALES = join(ROOT, 'locales');

// Menu order, as the program lists them.
export const LANGUAGES = ['en', 'zh-Hans', 'zh-Hant', 'ja', 'ko', 'fr', 'de', 'it', 'es', 'pt-BR', 'pl', 'ru', 'tr',
  'ar', 'be', 'kk'];

// The plural categories a text with a count has in each language; an empty list means the
// language words every count alike and keeps plain strings.
export const PLURAL_CATEGORIES = {
  en: ['one', 'other'], de: ['one', 'other'], fr: ['one', 'other'], es: ['one', 'other'], it: ['one', 'other'],
  'pt-BR': ['one', 'other'],
  pl: ['one', 'few', 'many', 'other'], ru: ['one', 'few', 'many', 'other'], be: ['one', 'few', 'many', 'other'],
  ar: ['zero', 'one', 'two', 'few', 'many', 'other'],
  ja: [], ko: [], 'zh-Hans': [], 'zh-Hant': [], tr: [], kk: [],
};

// Words that may follow a count in a plain text of a language that has plural categories: they
// read the same for every number (units, prepositions, adverbs, participles that do not agree).
// A count followed by any other word needs a plural map; words before a count are not looked at,
// so translations name the thing first and the count after a colon or in parentheses.
export const COUNT_INVARIANT_WORDS = {
  en: ['total', 'today', 'excluded', 'matched', 'played', 'skipped', 'weighted', 'remaining', 'of', 'px', 's'],
  de: ['Gesamt', 'heute', 'ausgeschlossen', 'Treffer', 'abgespielt', 'übersprungen', 'gewichtet', 'weitere', 'von',
    'px', 's'],
  fr: ['aujourd’hui', 'sur', 'px', 's'],
  es: ['hoy', 'en', 'de', 'px', 's'],
  it: ['oggi', 'su', 'px', 's'],
  'pt-BR': ['hoje', 'no', 'de', 'px', 's'],
  pl: ['z', 'px', 's'],
  ru: ['из', 'пикс', 'с'],
  be: ['з', 'пікс', 'с'],
  ar: ['من', 'بكسل', 'ث'],
};

// The words that directly follow each count of a text (isolates and punctuation skipped).
export function wordsAfterCounts(text) {
  const words = [];
  for (const p of placeholders(text).list) {
    if (p.kind !== 'lld') continue;
    const rest = text.slice(p.index + p.length).replace(/^\u2069/, '');
    const m = rest.match(/^[\s\u00a0]*([\p{L}\p{M}’'-]+)/u);
    if (m) words.push(m[1]);
  }
  return words;
}

// Categories that hold a single whole number (English "one" is 1 only, Russian "one" is also 21):
// only their forms may word the count instead of showing it.
export function singleNumberCategories(code) {
  const rules = new Intl.PluralRules(code);
  const seen = new Map();
  for (let n = 0; n <= 1000; n++) {
    const c = rules.select(n);
    seen.set(c, (seen.get(c) ?? 0) + 1);
  }
  return new Set([...seen].filter(([, count]) => count === 1).map(([c]) => c));
}

export const readTable = (code, dir = LOCALES) => JSON.parse(readFileSync(join(dir, `${code}.json`), 'utf8'));
export const presentLanguages = (dir = LOCALES) =>
  readdirSync(dir).filter((n) => n.endsWith('.json')).map((n) => n.slice(0, -5));

const TOKEN = /%(%)|%(?:(\d+)\$)?(?:(@|lld)|\.(\d)f)|%(?:\d+\$)?(?:\.\d+)?(?:l{0,2}[dui]|[sfx])/g;

// The placeholders of a text: {kind, position} (position null when sequential), plus "%%" count
// and foreign forms ("%d", "%s") that neither lookup fills the way the key does.
export function placeholders(text) {
  const out = { list: [], percents: 0, foreign: [] };
  for (const m of text.matchAll(TOKEN)) {
    if (m[1] === '%') { out.percents += 1; continue; }
    if (m[3] || m[4]) {
      out.list.push({ kind: m[3] ?? `.${m[4]}f`, position: m[2] ? Number(m[2]) : null, index: m.index, length: m[0].length });
    } else {
      out.foreign.push(m[0]);
    }
  }
  return out;
}

// Problems of one value (a string or one plural form) against its key.
function placeholderProblems(key, text, { mayDropCount }) {
  const want = placeholders(key);
  const got = placeholders(text);
  const problems = [];
  if (got.foreign.length) problems.push(`unknown placeholder ${got.foreign.join(' ')}`);
  if (got.percents !== want.percents) problems.push(`"%%" ${got.percents} times, the key has it ${want.percents}`);
  const positional = got.list.filter((p) => p.position !== null);
  const describe = (list) => list.map((p) => p.kind).join(',');
  if (positional.length && positional.length !== got.list.length) {
    problems.push('mixes positional and sequential placeholders');
    return problems;
  }
  let used;
  if (positional.length) {
    used = new Map();
    for (const p of positional) {
      const expected = want.list[p.position - 1];
      if (!expected) problems.push(`%${p.position}$ is past the key's ${want.list.length} arguments`);
      else if (expected.kind !== p.kind) problems.push(`%${p.position}$${p.kind} should be %${p.position}$${expected.kind}`);
      if (used.has(p.position)) problems.push(`argument ${p.position} appears twice`);
      used.set(p.position, true);
    }
  } else {
    const wanted = describe(want.list);
    if (describe(got.list) === wanted) return problems;
    // Sequential forms may only leave out the count, and only where it is the last argument.
    if (!(mayDropCount && describe(got.list) === describe(want.list.filter((p) => p.kind !== 'lld')))) {
      problems.push(`placeholders ${describe(got.list) || 'none'} where the key has ${wanted || 'none'}`);
    }
    return problems;
  }
  want.list.forEach((p, i) => {
    if (used.has(i + 1)) return;
    if (mayDropCount && p.kind === 'lld') return;
    problems.push(`argument ${i + 1} (%${p.kind}) is missing`);
  });
  return problems;
}

const RTL_LETTER = /[\p{Script=Arabic}\p{Script=Hebrew}]/u;
const LTR_LETTER = /[\p{L}\p{M}]/u;
const FSI = '\u2068';
const PDI = '\u2069';
const RLM = '\u200F';

// The direction a plain-text run takes from its first strong letter outside the isolates.
function firstStrongDirection(text) {
  let depth = 0;
  for (const ch of text) {
    if (ch === FSI || ch === '\u2066' || ch === '\u2067') { depth += 1; continue; }
    if (ch === PDI) { depth = Math.max(0, depth - 1); continue; }
    if (depth > 0) continue;
    if (ch === RLM) return 'rtl';
    if (RTL_LETTER.test(ch)) return 'rtl';
    if (LTR_LETTER.test(ch)) return 'ltr';
  }
  return null;
}

function rtlProblems(text) {
  const problems = [];
  for (const p of placeholders(text).list) {
    if (text[p.index - 1] !== FSI || text[p.index + p.length] !== PDI) {
      problems.push(`placeholder ${text.substr(p.index, p.length)} is not wrapped in U+2068…U+2069`);
    }
  }
  if (!text.startsWith(RLM) && firstStrongDirection(text) !== 'rtl') {
    problems.push('would begin left-to-right: starts without U+200F');
  }
  return problems;
}

// Marks a translation keeps from the English text: the product's name, a closing "…" (it opens
// something more) and the middle dots that separate parts. The English text, not the key, because
// a Linux wording may differ from its key in these.
function markProblems(english, text) {
  const problems = [];
  const NAME = /\bBrindlewick(?!\w)/;
  if (NAME.test(english) && !NAME.test(text)) problems.push('"Brindlewick" is translated or missing');
  if (english.endsWith('…') && !text.trimEnd().endsWith('…')) problems.push('does not end with "…" as the English does');
  const dots = (s) => (s.match(/·/g) ?? []).length;
  if (dots(text) !== dots(english)) problems.push(`${dots(text)} middle dots where the English has ${dots(english)}`);
  return problems;
}

// Languages not written in Latin letters: a Latin word in their texts is a name or a technical term
// of this list, or English left untranslated ("ADMIT ONE", a theme's name).
const NOT_IN_LATIN_LETTERS = new Set(['zh-Hans', 'zh-Hant', 'ja', 'ko', 'ar', 'ru', 'be', 'kk']);
export const LATIN_WORDS = new Set([
  // the product, its editions and the programs the rules name
  'Brindlewick', 'brindlewick', 'Steam', 'Microsoft', 'Store', 'Demo', 'Windows', 'macOS', 'Linux', 'LINUX', 'Zoom',
  'zoom', 'Tencent', 'Meeting', 'Feishu', 'Lark', 'DingTalk', 'WeCom', 'Teams', 'OBS', 'DEV',
  // formats, units and terms written in Latin letters in these languages
  'D', 'PNG', 'GIF', 'MP4', 'JSON', 'ID', 'PC', 'App', 'Web', 'Cookie', 'cookie', 'GPU', 'CPU', 'RGB', 'UTC', 'ASCII', 'TV',
  'RPG', 'truecolor', 'Truecolor', 'X', 'X11', 'XDG', 'Composite', 'MIT-SHM', 'x86-64', 'SHA-256', 'MB', 'ms', 'fps',
  'px', 'v', 'Ctrl+T', 'config', 'name', 'example.com',
]);

function latinWordProblems(text) {
  const words = text.replace(/%(?:\d+\$)?(?:@|lld|%|\.\df)/g, ' ').match(/[A-Za-z][A-Za-z0-9.+-]*/g) ?? [];
  const stray = [...new Set(words.map((w) => w.replace(/[.-]+$/, '')).filter((w) => !LATIN_WORDS.has(w)))];
  return stray.length ? [`English left in the text: ${stray.join(', ')}`] : [];
}

// Every problem of one language's table against the English one, as "code.json "key": what".
export function tableProblems(code, table, english) {
  const problems = [];
  const say = (key, what) => problems.push(`${code}.json ${JSON.stringify(key)}: ${what}`);
  if (!LANGUAGES.includes(code)) return [`${code}.json: "${code}" is not an interface language`];
  const keys = Object.keys(table);
  const englishKeys = Object.keys(english);
  const missing = englishKeys.filter((k) => !Object.hasOwn(table, k));
  const extra = keys.filter((k) => !Object.hasOwn(english, k));
  for (const k of missing) say(k, 'missing');
  for (const k of extra) say(k, 'not a key of en.json');
  if (!missing.length && !extra.length && keys.some((k, i) => k !== englishKeys[i])) {
    problems.push(`${code}.json: keys are not in the order of en.json`);
  }
  const categories = PLURAL_CATEGORIES[code];
  const single = singleNumberCategories(code);
  for (const key of keys) {
    if (!Object.hasOwn(english, key)) continue;
    const value = table[key];
    const englishPlural = typeof english[key] === 'object';
    const counts = placeholders(key).list.filter((p) => p.kind === 'lld').length;
    const hasCount = counts > 0;
    let forms;
    if (typeof value === 'string') {
      if (englishPlural && categories.length) say(key, `a plural map (${categories.join(', ')}) is needed`);
      if (categories.length) {
        const invariant = COUNT_INVARIANT_WORDS[code] ?? [];
        for (const word of wordsAfterCounts(value)) {
          if (!invariant.includes(word)) say(key, `"${word}" after a count changes with the number: a plural map is needed`);
        }
      }
      forms = [['', value]];
    } else if (value && typeof value === 'object' && !Array.isArray(value)) {
      const got = Object.keys(value);
      if (!categories.length) say(key, 'this language keeps plain strings, not plural maps');
      else if (!hasCount) say(key, 'a plural map for a text without a count');
      else if (got.join() !== categories.join() && [...got].sort().join() !== [...categories].sort().join()) {
        say(key, `plural categories ${got.join(', ')}; ${code} uses ${categories.join(', ')}`);
      }
      if (!Object.hasOwn(value, 'other')) say(key, 'plural map without "other"');
      // One form is chosen for the first count: each further count needs a text of its own.
      if (counts > 1) say(key, `a plural map for a text with ${counts} counts: give each count a text of its own`);
      forms = Object.entries(value);
    } else {
      say(key, 'neither a text nor a plural map');
      continue;
    }
    for (const [category, text] of forms) {
      const label = category ? `[${category}] ` : '';
      if (typeof text !== 'string') { say(key, `${label}is not a text`); continue; }
      if (text.trim() === '') { say(key, `${label}is empty`); continue; }
      const mayDropCount = category !== '' && single.has(category);
      for (const p of placeholderProblems(key, text, { mayDropCount })) say(key, label + p);
      if (code === 'ar') for (const p of rtlProblems(text)) say(key, label + p);
      if (NOT_IN_LATIN_LETTERS.has(code)) for (const p of latinWordProblems(text)) say(key, label + p);
      const englishText = typeof english[key] === 'string' ? english[key] : english[key]?.other;
      if (code !== 'en' && typeof englishText === 'string') {
        for (const p of markProblems(englishText, text)) say(key, label + p);
      }
    }
  }
  return problems;
}

// Every problem of the folder; `all` also wants a table for each of the 16 languages.
export function localeProblems({ dir = LOCALES, all = false } = {}) {
  const problems = [];
  const codes = presentLanguages(dir);
  if (!codes.includes('en')) return ['en.json is missing'];
  const english = readTable('en', dir);
  for (const code of codes) problems.push(...tableProblems(code, readTable(code, dir), english));
  if (all) {
    const absent = LANGUAGES.filter((c) => !codes.includes(c));
    if (absent.length) problems.push(`no table for ${absent.join(', ')}`);
  }
  // Per-language installer tables are not read by the build: their texts belong in <code>.json.
  if (existsSync(join(dir, 'setup'))) {
    problems.push('locales/setup/ is not read by the build: fold it with `node tools/l10n/fold-setup.mjs`');
  }
  return problems;
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const problems = localeProblems({ all: process.argv.includes('--all') });
  for (const p of problems) console.log(p);
  console.log(problems.length ? `${problems.length} problems` : 'the tables are consistent');
  process.exitCode = problems.length ? 1 : 0;
}
