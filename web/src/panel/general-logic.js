// The General tab's derived texts and addresses, kept apart from the components so they can be
// checked on their own.
import { t, formatDate, formatNumber } from '../core/i18n.js';
import { SITE_URL } from '/gen/site.js';

export const LANGS = Object.freeze([
  ['en', 'English'], ['zh-Hans', '简体中文'], ['zh-Hant', '繁體中文'], ['ja', '日本語'], ['ko', '한국어'], ['fr', 'Français'],
  ['de', 'Deutsch'], ['it', 'Italiano'], ['es', 'Español'], ['pt-BR', 'Português (Brasil)'], ['pl', 'Polski'],
  ['ru', 'Русский'], ['tr', 'Türkçe'], ['ar', 'العربية'], ['be', 'Беларуская'], ['kk', 'Қазақша'],
].map(([code, name]) => ({ code, name })));

export const languageName = (code) => LANGS.find((l) => l.code === code)?.name ?? 'English';

export const SITE_CODES = Object.freeze({
  'zh-Hant': 'zh-hant', 'zh-Hans': 'zh', 'ja': 'ja', 'ko': 'ko', 'fr': 'fr', 'de': 'de', 'it': 'it', 'es': 'es',
  'pt-BR': 'pt-br', 'pl': 'pl', 'ru': 'ru', 'tr': 'tr', 'ar': 'ar', 'be': 'be', 'kk': 'kk',
});

export const siteHost = (site = SITE_URL) => new URL(site).host;

// The site's home page for the interface language.
export function websiteURL(languageSetting, resolved, site = SITE_URL) {
  const code = SITE_CODES[resolved];
  if (code) return `${site}/${code}/`;
  return languageSetting === 'en' ? `${site}/?lang=en` : `${site}/`;
}

export function websiteChangelogURL(languageSetting, resolved, track, site = SITE_URL) {
  const code = SITE_CODES[resolved];
  const query = `os=linux&track=${track === 'fast' ? 'fast' : 'stable'}`;
  if (code) return `${site}/${code}/changelog/?${query}`;
  return `${site}/changelog/?${query}${languageSetting === 'en' ? '&lang=en' : ''}`;
}

export function updateTrackInfo(track) {
  return track === 'fast'
    ? { track: 'fast', title: t('Early Access'), detail: t('Latest builds early'),
      summary: t('Early Access track. Receives the latest builds before Stable; runs the exact same installer and can switch back to Stable anytime in Privacy & About.') }
    : { track: 'stable', title: t('Stable'), detail: t('Verified releases only'),
      summary: t('Default release track. Receives verified updates only. You can switch to Early Access anytime in Privacy & About.') };
}

// The state's update object, or an idle one made from the version when the state has none.
export function updateOf(state) {
  const track = state?.settings?.update_track === 'fast' ? 'fast' : 'stable';
  const label = `v${state?.app_version ?? ''} (${Number.isFinite(state?.app_build) ? state.app_build : 1})`;
  const u = state?.update;
  if (!u || typeof u !== 'object') return { status: 'idle', track, current: { label } };
  return { ...u, track: u.track ?? track, current: { label, ...(u.current ?? {}) } };
}

export function updateDetail(u) {
  const label = u.current?.label ?? '';
  const track = updateTrackInfo(u.track).title;
  const version = u.release?.version ?? '';
  switch (u.status) {
    case 'unavailable': return t('Installed version only');
    case 'dev_channel': return `${label} · ${t('Local dev build')}`;
    case 'checking': return t('Checking for updates…');
    case 'up_to_date': return `${t('Up to date')} · ${track}`;
    case 'available': return t('Version %@ available', version);
    case 'ahead_of_stable': return t('Ahead of Stable (%@)', version);
    case 'installing': {
      const n = u.progress;
      return Number.isFinite(n) && n >= 1 && n <= 99 ? `${t('Downloading & installing…')} (${formatNumber(Math.round(n), { percent: true })})` : t('Downloading & installing…');
    }
    case 'failed':
      if (u.failure === 'unwritable') return t('Install folder isn’t writable');
      if (u.failure === 'verification_failed') return t('Update verification failed');
      return t('Couldn’t reach update server');
    default: return `${label} · ${track}`;
  }
}

// A leading calendar date is taken as written; anything else by its UTC day.
export function formatChangelogDate(text, language) {
  const raw = String(text ?? '');
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(raw);
  let day;
  if (m) {
    day = new Date(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])));
  } else {
    const parsed = new Date(raw);
    if (Number.isNaN(parsed.getTime())) return raw.slice(0, 10);
    day = new Date(Date.UTC(parsed.getUTCFullYear(), parsed.getUTCMonth(), parsed.getUTCDate()));
  }
  return formatDate(day, { dateStyle: 'medium', timeZone: 'UTC' }, { language });
}

export const CHANGELOG_KIND = Object.freeze({ added: 'Added', fixed: 'Fixed', changed: 'Changes' });
export const changelogKindTitle = (kind) => t(CHANGELOG_KIND[kind] ?? 'Improved');

// Sections worth showing: a known list with at least one item.
export function changelogSections(log) {
  const sections = Array.isArray(log?.sections) ? log.sections : [];
  return sections.filter((s) => Array.isArray(s?.items) && s.items.length > 0);
}

const MENU_WIDTH = 220;
const MENU_EDGE = 8;
const MENU_GAP = 4;
const MENU_MARGIN = 6;

// Where an in-page menu opens: horizontally from the anchor (dx in from its reading side), or with
// `end` its end edge on the anchor's (a control at a row's end: the menu stays under it however wide
// the row); vertically below unless it only fits above; with neither, the larger side, scrolling
// inside.
export function menuPlacement({ anchor, size, win, range, rtl, dx = 48, end = false }) {
  const within = (x) => Math.max(MENU_EDGE, Math.min(x, win.width - MENU_WIDTH - MENU_EDGE));
  const left = end ? within(rtl ? anchor.left : anchor.right - MENU_WIDTH)
    : rtl ? Math.max(MENU_EDGE, anchor.right - MENU_WIDTH - dx)
    : Math.max(MENU_EDGE, Math.min(anchor.left + dx, win.width - MENU_WIDTH - 28));
  const below = range.bottom - MENU_MARGIN - (anchor.bottom + MENU_GAP);
  const above = anchor.top - MENU_GAP - (range.top + MENU_MARGIN);
  if (size.height <= below || above <= below) {
    return { left, top: anchor.bottom + MENU_GAP, side: 'below', maxHeight: size.height <= below ? null : Math.max(0, below) };
  }
  const height = Math.min(size.height, above);
  return { left, top: anchor.top - MENU_GAP - height, side: 'above', maxHeight: size.height <= above ? null : Math.max(0, above) };
}

const appName = (app) => (typeof app === 'string' ? app : app?.name ?? app?.exe ?? '');
const appExe = (app) => String(typeof app === 'string' ? app : app?.exe ?? '').toLowerCase();

// The add menu of the excluded apps: the frontmost app first (tray panel only), then every running
// app that is not excluded yet.
export function excludedAppsMenu(apps, excluded, fromPanel, exclude) {
  const taken = new Set((excluded ?? []).map(appExe));
  const open = (apps ?? []).filter((a) => a?.exe && !taken.has(appExe(a)));
  const items = [];
  const front = fromPanel ? open.find((a) => a.frontmost === true) : null;
  if (front) {
    items.push({ kind: 'item', title: t('Exclude Frontmost App: %@', appName(front)), action: () => exclude(front.exe) },
      { kind: 'separator' });
  }
  items.push({ kind: 'header', title: t('Running Apps') });
  if (open.length === 0) items.push({ kind: 'item', title: t('No Apps to Exclude'), disabled: true });
  for (const a of open) items.push({ kind: 'item', title: appName(a), hint: a.exe, action: () => exclude(a.exe) });
  return items;
}

// The add menu of the meeting apps: every running app not listed yet, then a name to type for a
// program that is not running.
export function meetingAppsMenu(apps, listed, add, type) {
  const taken = new Set((listed ?? []).map(appExe));
  const open = (apps ?? []).filter((a) => a?.exe && !taken.has(appExe(a)));
  return [
    { kind: 'header', title: t('Running Apps') },
    ...(open.length === 0 ? [{ kind: 'item', title: t('No Apps to Add'), disabled: true }]
      : open.map((a) => ({ kind: 'item', title: appName(a), hint: a.exe, action: () => add(a.exe) }))),
    { kind: 'separator' },
    { kind: 'item', title: t('Type a Program Name…'), action: type },
  ];
}

// A file name is at most this many bytes; the host refuses longer program names.
export const PROGRAM_NAME_MAX_BYTES = 255;

// A typed program name as the lists store it: trimmed and ASCII lower-cased; null when that leaves
// nothing, or more bytes than a file name can have.
export function typedProgramName(text) {
  const trimmed = String(text ?? '').trim();
  if (!trimmed || new TextEncoder().encode(trimmed).length > PROGRAM_NAME_MAX_BYTES) return null;
  return trimmed.replace(/[A-Z]+/g, (c) => c.toLowerCase());
}

export { appName, appExe };
