// Translation: English source strings are the keys; a value is a text or, for texts with a count,
// an object of CLDR plural categories. Missing entries fall back to English, then to the key.
const cache = new Map();  // language code -> promise of its table
let table = {};
let english = {};
let language = 'en';
let pluralRules = new Intl.PluralRules('en');

function load(code) {
  if (!cache.has(code)) {
    cache.set(code, fetch(`/i18n/${code}.json`)
      .then((r) => (r.ok ? r.json() : {}))
      .then((t) => (t && typeof t === 'object' && !Array.isArray(t) ? t : {}))
      .catch(() => ({})));
  }
  return cache.get(code);
}

// Every page needs the English table (the fallback of every other): asked for while the page still
// waits for its state, it is in by the first render.
export function prefetchEnglish() {
  load('en');
}

export async function setLanguage(code) {
  code = code || 'en';
  const [own, en] = await Promise.all([load(code), load('en')]);
  table = own;
  english = en;
  language = code;
  try {
    pluralRules = new Intl.PluralRules(code);
  } catch {
    pluralRules = new Intl.PluralRules('en');
  }
  document.documentElement.lang = code;
  document.documentElement.dir = isRTL() ? 'rtl' : 'ltr';
}

export const currentLanguage = () => language;

// Numbers in the language's own separators ("1,5" in German, "1 234" in Polish), in the Latin
// digits the rest of every page shows, Arabic included. One formatter per language and shape.
const numberFormats = new Map();
function numberFormat(code, options) {
  const key = `${code}|${JSON.stringify(options)}`;
  let f = numberFormats.get(key);
  if (!f) {
    try {
      f = new Intl.NumberFormat(code, { numberingSystem: 'latn', ...options });
    } catch {
      f = new Intl.NumberFormat('en', options);
    }
    numberFormats.set(key, f);
  }
  return f;
}

// `digits` decimals exactly, or with `trim` at most that many ("1.5", "2" rather than "1.50", "2.00").
export function formatNumber(value, { digits = 0, trim = false, percent = false, language: code = language } = {}) {
  const n = Number(value);
  if (!Number.isFinite(n)) return String(value);
  return numberFormat(code, { minimumFractionDigits: trim ? 0 : digits, maximumFractionDigits: digits,
    ...(percent ? { style: 'percent' } : {}) }).format(percent ? n / 100 : n);
}

export const isRTL = () => language === 'ar';

function pluralText(entry, args) {
  const count = args.find((a) => Number.isInteger(a)) ?? 0;
  return entry[pluralRules.select(count)] ?? entry.other;
}

export function t(key, ...args) {
  let entry = Object.hasOwn(table, key) ? table[key] : Object.hasOwn(english, key) ? english[key] : key;
  if (entry && typeof entry === 'object') entry = pluralText(entry, args);
  if (typeof entry !== 'string') entry = key;
  return args.length > 0 || entry.includes('%%') ? format(entry, args) : entry;
}

export const tk = t;

// %% ; %@ %d %ld %lld %f %s %u ; positional %1$@ %2$lld ; precision %.1f (also %1$.2f)
const PLACEHOLDER = /%(?:(%)|(?:(\d+)\$)?(?:\.(\d+))?(@|l{0,2}d|f|s|u))/g;

export function format(text, args = []) {
  let next = 0;
  return text.replace(PLACEHOLDER, (_, percent, position, precision, kind) => {
    if (percent) return '%';
    const index = position ? Number(position) - 1 : next++;
    const value = args[index];
    if (value === undefined || value === null) return '';
    if (precision !== undefined && kind === 'f') return formatNumber(value, { digits: Number(precision) });
    if (kind !== '@' && kind !== 's' && typeof value === 'number') return formatNumber(value, { digits: kind === 'f' ? 6 : 0, trim: kind === 'f' });
    return String(value);
  });
}

export function ltrIsolated(text) {
  return isRTL() ? `\u2066${text}\u2069` : text;
}

export function rtlParagraph(text) {
  return isRTL() ? `\u200F${text}` : text;
}
