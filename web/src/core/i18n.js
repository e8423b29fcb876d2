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

// Every number, date and time a page shows is written here, in the digits and separators of the
// interface language's number format: one system per page, whatever the engine's own tables say
// for the language (their Arabic has moved between the two over the years). Arabic writes
// Arabic-Indic digits ("١٫٥"); the other languages Latin ones in their own separators ("1,5" in
// German, "1 234" in Polish). Identifiers (versions, serials, codes) are not numbers and stay as
// written, in elements marked translate="no".
const NUMBERING_SYSTEMS = Object.freeze({ ar: 'arab' });
export const numberingSystem = (code = language) => NUMBERING_SYSTEMS[code] ?? 'latn';

// One formatter per language, kind and shape.
const formatters = new Map();
function formatter(Kind, code, options) {
  const key = `${Kind.name}|${code}|${JSON.stringify(options)}`;
  let f = formatters.get(key);
  if (!f) {
    try {
      f = new Kind(code, { ...options, numberingSystem: numberingSystem(code) });
    } catch {
      f = new Kind('en', options);
    }
    formatters.set(key, f);
  }
  return f;
}

// `digits` decimals exactly, or with `trim` at most that many ("1.5", "2" rather than "1.50", "2.00").
export function formatNumber(value, { digits = 0, trim = false, percent = false, language: code = language } = {}) {
  const n = Number(value);
  if (!Number.isFinite(n)) return String(value);
  return formatter(Intl.NumberFormat, code, { minimumFractionDigits: trim ? 0 : digits, maximumFractionDigits: digits,
    ...(percent ? { style: 'percent' } : {}) }).format(percent ? n / 100 : n);
}

// A figure the program wrote in Latin digits ("2026-02-06", "21:00") in the language's digits,
// each run of digits as written, leading zeros kept.
export function formatDigits(text, { language: code = language } = {}) {
  if (numberingSystem(code) === 'latn') return String(text ?? '');
  const digit = formatter(Intl.NumberFormat, code, { useGrouping: false });
  return String(text ?? '').replace(/[0-9]/g, (d) => digit.format(Number(d)));
}

// A duration in seconds with `digits` decimals, in the language's unit ("0.8s", "0,8 s", "٠٫٨ ث").
export const formatSeconds = (seconds, digits) => t('%@s', formatNumber(seconds, { digits }));

// A date or time (a Date or milliseconds since 1970) with Intl.DateTimeFormat's options.
export function formatDate(value, options, { language: code = language } = {}) {
  return formatter(Intl.DateTimeFormat, code, options).format(value);
}

// Two dates as one span ("6 Feb – 7 Mar 2026"), as the language writes it; one date when both are
// the same day. Ends given the wrong way round are the same span.
export function formatDateRange(from, to, options, { language: code = language } = {}) {
  const f = formatter(Intl.DateTimeFormat, code, options);
  if (Number(from) > Number(to)) [from, to] = [to, from];
  return typeof f.formatRange === 'function' ? f.formatRange(from, to) : `${f.format(from)} – ${f.format(to)}`;
}

// Names sorted as the language sorts them, numbers inside them by value.
export const nameCollator = (code = language) => formatter(Intl.Collator, code, { numeric: true, sensitivity: 'base' });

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

// The word a count takes where the count stands apart from it (a large figure with its unit on the
// line below): the form of `key` ("%lld …") the language's plural rules choose for `count`,
// without the count.
export function countWord(key, count) {
  let entry = Object.hasOwn(table, key) ? table[key] : Object.hasOwn(english, key) ? english[key] : key;
  if (entry && typeof entry === 'object') entry = pluralText(entry, [Math.trunc(Number(count) || 0)]);
  if (typeof entry !== 'string') entry = key;
  return entry.replace(/[\u200E\u200F]?\u2068?%(?:\d+\$)?lld\u2069?/u, '').replace(/\s+/gu, ' ').trim();
}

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
