// The close history as the page knows it: the host's records (newest first) with their rule match
// counts and revision, the diagnostics capture, and every list, count and text derived from them.
// The caches are module-level so a view that opens again shows the last data at once.
import { send, on } from '../../core/bridge.js';
import { useState, useEffect } from '../../core/lib.js';
import { t, tk, formatDate, nameCollator } from '../../core/i18n.js';
import {
  settingsOf, runtime, effectSpec, effectTitle, isMultiStyle, variantKey, resolvedSound, selectedStyle,
} from '../../panel/model.js';

export const MAX_RECORDS = 8000;
export const RETENTION_DAYS = 30;
export const DAY_MS = 86_400_000;
export const FIRST_PAGE = 80;
export const MORE_PAGE = 120;
export const CHART_DAYS = 30;
export const CHART_HEIGHT = 66;

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const list = (v) => (Array.isArray(v) ? v : []);

function cacheCell(initial) {
  let value = initial;
  const listeners = new Set();
  return {
    get: () => value,
    set(next) {
      value = next;
      for (const fn of [...listeners]) fn(value);
    },
    use() {
      const [current, setCurrent] = useState(value);
      useEffect(() => {
        setCurrent(value);
        listeners.add(setCurrent);
        return () => listeners.delete(setCurrent);
      }, []);
      return current;
    },
  };
}

const EMPTY_HISTORY = Object.freeze({ records: [], ruleMatches: {}, revision: -1 });
const historyCell = cacheCell(EMPTY_HISTORY);

export const getHistory = () => historyCell.get();
export const useHistory = () => historyCell.use();

const readRecords = (value) => list(value).filter((r) => isObject(r) && Number.isFinite(r.closed_at));

export function receiveHistoryUpdate(m) {
  historyCell.set({
    records: readRecords(m.records).reverse(),
    ruleMatches: isObject(m.rule_matches) ? m.rule_matches : {},
    revision: Number.isInteger(m.revision) ? m.revision : 0,
  });
}

// Applies one close when it follows the cached revision; anything else asks for the whole list
// again rather than guessing what was missed.
export function receiveHistoryAppend(m) {
  const h = historyCell.get();
  if (h.revision >= 0 && m.prev_revision === h.revision && isObject(m.record) && Number.isFinite(m.record.closed_at)) {
    historyCell.set({
      records: [m.record, ...h.records].slice(0, MAX_RECORDS),
      ruleMatches: isObject(m.rule_matches) ? m.rule_matches : h.ruleMatches,
      revision: Number.isInteger(m.revision) ? m.revision : h.revision + 1,
    });
    return true;
  }
  send('history_request');
  return false;
}

export function resetHistoryCache() {
  historyCell.set(EMPTY_HISTORY);
}

const EMPTY_DIAGNOSTICS = Object.freeze({ capturing: false, seconds_remaining: 0, events: [] });
const diagnosticsCell = cacheCell(EMPTY_DIAGNOSTICS);

export function receiveDiagnostics(m) {
  diagnosticsCell.set({
    capturing: m.capturing === true,
    seconds_remaining: Number.isFinite(m.seconds_remaining) ? m.seconds_remaining : 0,
    events: list(m.events).filter(isObject),
  });
}

export function useDiagnostics() {
  useEffect(() => send('diagnostic_request'), []);
  return diagnosticsCell.use();
}

on('history_update', receiveHistoryUpdate);
on('history_append', receiveHistoryAppend);
on('diagnostic_update', receiveDiagnostics);
send('history_request');

// Records.
export const appKey = (r) => r.exe || r.app_name || '';
export const appNameOf = (r) => r.app_name || '—';
export const isPlayed = (r) => r?.outcome?.kind === 'played';
export const matchesFilter = (r, filter) => filter === 'all' || (filter === 'played') === isPlayed(r);
export const lowerExe = (exe) => (typeof exe === 'string' ? exe.trim().toLowerCase() : '');
const sameExe = (a, b) => Boolean(a) && lowerExe(a) === lowerExe(b);

// The name of an app known only by its executable: without ".exe" (any case), first letter up.
export function displayName(exe) {
  const base = String(exe ?? '').replace(/\.exe$/i, '');
  if (!base) return '—';
  const [first, ...rest] = base;
  return first.toUpperCase() + rest.join('');
}

// Local days.
export function dayStart(ms) {
  const d = new Date(ms);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
}
export function addDays(start, n) {
  const d = new Date(start);
  d.setDate(d.getDate() + n);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
}

// The records of the local day holding `now`, newest first; the scan stops at the first older one.
export function todayRecords(records, now = Date.now()) {
  const start = dayStart(now);
  const end = addDays(start, 1);
  const out = [];
  for (const r of records) {
    if (r.closed_at < start) break;
    if (r.closed_at < end) out.push(r);
  }
  return out;
}
export const closesToday = (records, now = Date.now()) => todayRecords(records, now).length;

// Today's closes from the history, or the host's own count until the history has arrived.
export function useClosesToday(state) {
  const h = useHistory();
  return h.revision < 0 ? runtime(state).closes_today : closesToday(h.records);
}

// Played closes of the last seven local days (index 6 = today) and the app with the most of them.
export function overviewSummary(state, records, now = Date.now()) {
  const perDay = [0, 0, 0, 0, 0, 0, 0];
  if (settingsOf(state).history_enabled === false) return { total: 0, perDay, topApp: null };
  const today = dayStart(now);
  const starts = Array.from({ length: 8 }, (_, i) => addDays(today, i - 6));
  const apps = new Map();
  let total = 0;
  for (const r of records) {
    if (r.closed_at < starts[0]) break;
    if (r.closed_at >= starts[7] || !isPlayed(r)) continue;
    let i = 6;
    while (r.closed_at < starts[i]) i -= 1;
    perDay[i] += 1;
    total += 1;
    const key = appKey(r);
    const app = apps.get(key) ?? { key, name: appNameOf(r), count: 0 };
    app.count += 1;
    apps.set(key, app);
  }
  let topApp = null;
  for (const app of apps.values()) {
    if (!topApp || app.count > topApp.count || (app.count === topApp.count && app.key < topApp.key)) topApp = app;
  }
  return { total, perDay, topApp };
}

export { nameCollator };
export const shortTime = (ms) => formatDate(ms, { timeStyle: 'short' });
// A window's size as the language's table writes it: its unit and order, the language's digits.
export const windowSize = (width, height) => t('%lld × %lld px', Math.round(width), Math.round(height));
export const timeWithSeconds = (ms) => formatDate(ms, { timeStyle: 'medium' });
export const fullDate = (ms) => formatDate(ms, { dateStyle: 'full' });
export const monthDay = (ms) => formatDate(ms, { month: 'numeric', day: 'numeric' });
export const weekdayMonthDay = (ms) => formatDate(ms, { weekday: 'short', month: 'short', day: 'numeric' });
export const mediumDate = (ms) => formatDate(ms, { month: 'short', day: 'numeric' });

// Settings lists.
export const skipRulesOf = (state) => list(settingsOf(state).app_skip_rules).filter(isObject);
export const appEffectsOf = (state) => list(settingsOf(state).app_rules).filter(isObject);
export const excludedOf = (state) => new Set(list(settingsOf(state).excluded_apps).map(lowerExe).filter(Boolean));
export const rulesOfApp = (state, exe) => skipRulesOf(state).filter((r) => sameExe(r.exe, exe));
export const appEffectOf = (state, exe) => appEffectsOf(state).find((r) => sameExe(r.exe_name, exe)) ?? null;

// One program however its name is written: the settings and the host match a program's file name
// without regard to case or a trailing ".exe", and a program's name is made from that file name.
const programKey = (name) => lowerExe(name).replace(/\.exe$/, '');

// Apps with records by their latest close, then the apps only the settings name, by name: each
// program once, under its own name (a program with closes under the name they carry, one only the
// settings name under its file name as the settings write it).
export function appSummaries(records, state) {
  const byKey = new Map();
  const known = new Set();
  for (const r of records) {
    const key = appKey(r);
    const app = byKey.get(key);
    if (app) app.count += 1;
    else byKey.set(key, { key, name: appNameOf(r), exe: r.exe || null, count: 1, latest: r.closed_at });
    for (const name of [r.exe, r.app_name]) if (programKey(name)) known.add(programKey(name));
  }
  const extra = new Map();
  const add = (exe) => {
    const key = lowerExe(exe);
    const program = programKey(exe);
    if (!program || known.has(program)) return;
    known.add(program);
    extra.set(key, { key, name: displayName(exe.trim()), exe: key, count: 0, latest: null });
  };
  list(settingsOf(state).excluded_apps).forEach(add);
  skipRulesOf(state).forEach((r) => add(r.exe));
  appEffectsOf(state).forEach((r) => add(r.exe_name));
  const collator = nameCollator();
  return [
    ...[...byKey.values()].sort((a, b) => b.latest - a.latest),
    ...[...extra.values()].sort((a, b) => collator.compare(a.name, b.name)),
  ];
}

// Variants.
export function variantLabel(state, effect, style) {
  const spec = effectSpec(state, effect);
  if (!spec) return effect ?? '';
  const own = list(spec.styles).find((s) => s?.id === style);
  if (!isMultiStyle(spec) || !own || style === 'default') return effectTitle(state, effect);
  return `${effectTitle(state, effect)} · ${tk(own.title_key)}`;
}

// The sound a preview of a variant plays, as the panel would choose it.
export function variantSound(state, effect, style) {
  const spec = effectSpec(state, effect);
  if (!spec) return null;
  const own = list(spec.styles).find((s) => s?.id === style) ?? selectedStyle(state, spec);
  return resolvedSound(state, variantKey(spec, own), own);
}

export function previewMessage(state, effect, style) {
  return { effect, ...(style ? { style } : {}), sound: variantSound(state, effect, style) };
}

// Skip rules on the page side: the same test the host applies, where records loaded from disk have
// lost their titles and so never match a title condition.
export const hasTitleCondition = (rule) => rule.title_is_empty === true || typeof rule.title_contains === 'string';
const limit = (v) => (Number.isFinite(v) ? v : null);
export const hasCondition = (rule) => hasTitleCondition(rule) || limit(rule.max_width) !== null || limit(rule.max_height) !== null;

export function ruleMatchesRecord(rule, record) {
  if (!isObject(rule) || !isObject(record) || rule.enabled === false || !hasCondition(rule)) return false;
  if (!record.exe || !sameExe(rule.exe, record.exe)) return false;
  if (hasTitleCondition(rule)) {
    if (record.loaded_from_disk) return false;
    const title = typeof record.title === 'string' ? record.title.trim() : '';
    if (rule.title_is_empty === true) {
      if (title !== '') return false;
    } else if (!title.toLowerCase().includes(rule.title_contains.toLowerCase())) {
      return false;
    }
  }
  const w = limit(rule.max_width);
  const h = limit(rule.max_height);
  return !(w !== null && record.width > w) && !(h !== null && record.height > h);
}

export function conditionBadges(rule) {
  const badges = [];
  if (rule.title_is_empty === true) badges.push({ text: t('Untitled Window') });
  else if (typeof rule.title_contains === 'string') badges.push({ text: t('Title contains “%@”', rule.title_contains), strong: true });
  const w = limit(rule.max_width);
  const h = limit(rule.max_height);
  if (w !== null && h !== null) badges.push({ text: t('Up to %lld × %lld px', Math.trunc(w), Math.trunc(h)) });
  else if (w !== null) badges.push({ text: t('Width up to %lld px', Math.trunc(w)) });
  else if (h !== null) badges.push({ text: t('Height up to %lld px', Math.trunc(h)) });
  return badges;
}

export function ruleSummary(rule) {
  const texts = conditionBadges(rule).map((b) => b.text);
  return texts.length === 0 ? '' : texts.reduce((a, b) => t('%@, %@', a, b));
}

// Outcomes.
const REASON_KINDS = ['paused', 'app_excluded', 'rule', 'reduce_motion', 'delayed', 'meeting_quiet', 'full_screen'];
export function skipReasonKind(reason) {
  const kind = reason?.kind;
  return Number.isInteger(kind) ? REASON_KINDS[kind] ?? '' : typeof kind === 'string' ? kind : '';
}

export function skipReasonSymbol(reason) {
  switch (skipReasonKind(reason)) {
    case 'paused': return 'pause.circle';
    case 'app_excluded': return 'minus.circle';
    case 'reduce_motion': return 'figure.walk.motion';
    case 'delayed': return 'clock.badge.exclamationmark';
    case 'meeting_quiet': return 'video.slash';
    case 'full_screen': return 'play.rectangle';
    default: return 'line.3.horizontal.decrease.circle';
  }
}

export function skipText(reason, state) {
  switch (skipReasonKind(reason)) {
    case 'paused': return t('Paused');
    case 'app_excluded': return t('App excluded');
    case 'reduce_motion': return t('Reduce Motion');
    case 'delayed': return t('Delayed close');
    case 'meeting_quiet': return t('Meeting quiet');
    case 'full_screen': return t('Full-screen window');
    default: {
      const rule = skipRulesOf(state).find((r) => r.id === reason?.id);
      return rule ? t('Rule: %@', ruleSummary(rule)) : t('Matched a rule');
    }
  }
}

export const isAmberSkip = (record) => !isPlayed(record) && skipReasonKind(record?.outcome?.reason) === 'meeting_quiet';

export function outcomeText(record, state) {
  const o = record?.outcome;
  return isPlayed(record) ? variantLabel(state, o.effect, o.style) : skipText(o?.reason, state);
}

// The one action a row offers: resume an excluded app, edit the rule that applies, or make one.
export function entryAction(record, state) {
  if (!record?.exe) return null;
  if (excludedOf(state).has(lowerExe(record.exe))) return { kind: 'resume' };
  const rules = skipRulesOf(state);
  const reason = record.outcome?.reason;
  if (!isPlayed(record) && skipReasonKind(reason) === 'rule') {
    const rule = rules.find((r) => r.id === reason.id && r.enabled !== false);
    if (rule) return { kind: 'edit', rule };
  }
  const matching = rules.find((r) => ruleMatchesRecord(r, record));
  return matching ? { kind: 'edit', rule: matching } : { kind: 'skipSimilar' };
}

export function entryActionText(action) {
  if (action.kind === 'resume') return t('Resume App');
  return action.kind === 'edit' ? t('Edit Rule') : t('Skip Similar…');
}

// Timeline.
export function visibleRecords(records, { app = null, filter = 'all', day = null } = {}) {
  const end = day === null ? null : addDays(day, 1);
  return records.filter((r) => (app === null || appKey(r) === app) && matchesFilter(r, filter)
    && (day === null || (r.closed_at >= day && r.closed_at < end)));
}

export const pageAfterMore = (shown) => shown + MORE_PAGE;

export function dayLabel(start, now = Date.now()) {
  const today = dayStart(now);
  if (start === today) return t('Today');
  if (start === addDays(today, -1)) return t('Yesterday');
  return fullDate(start);
}

// Consecutive records of one local day under one heading.
export function dayGroups(records, now = Date.now()) {
  const groups = [];
  for (const r of records) {
    const start = dayStart(r.closed_at);
    const last = groups.at(-1);
    if (last && last.start === start) last.records.push(r);
    else groups.push({ start, label: dayLabel(start, now), records: [r] });
  }
  return groups;
}

// The 30-day chart.
export function chartTop(highest) {
  const base = Math.max(4, highest);
  if (base <= 6) return 6;
  if (base <= 10) return 10;
  return Math.ceil(base / 4) * 4;
}

export function bucketValue(bucket, filter) {
  if (filter === 'played') return bucket.played;
  if (filter === 'notPlayed') return bucket.notPlayed;
  return bucket.played + bucket.notPlayed;
}

// Pixel heights of one day's bar: the whole bar and, when both parts show, its two parts.
export function barHeights(played, notPlayed, top, filter = 'all') {
  const value = bucketValue({ played, notPlayed }, filter);
  if (value <= 0) return { height: 0, played: 0, notPlayed: 0 };
  const both = filter === 'all' && played > 0 && notPlayed > 0;
  const height = Math.min(CHART_HEIGHT, Math.max(both ? 5 : 4, Math.round((value / top) * CHART_HEIGHT)));
  if (!both) {
    const playedPart = filter === 'notPlayed' || (filter === 'all' && played === 0) ? 0 : height;
    return { height, played: playedPart, notPlayed: height - playedPart };
  }
  const playedPart = Math.min(height - 3, Math.max(2, Math.round((played / value) * height)));
  return { height, played: playedPart, notPlayed: Math.max(2, height - playedPart - 1) };
}

function bucketIndex(starts, time, from) {
  let i = from;
  while (i > 0 && time < starts[i]) i -= 1;
  while (i < starts.length - 2 && time >= starts[i + 1]) i += 1;
  return i;
}

export function buildDailyChartBuckets(records, { app = null, filter = 'all', now = Date.now() } = {}) {
  const today = dayStart(now);
  const starts = Array.from({ length: CHART_DAYS + 1 }, (_, i) => addDays(today, i - (CHART_DAYS - 1)));
  const buckets = starts.slice(0, CHART_DAYS).map((start) => ({ start, played: 0, notPlayed: 0, variants: new Map(), apps: new Map() }));
  let i = CHART_DAYS - 1;
  for (const r of records) {
    if (r.closed_at < starts[0]) break;
    if (r.closed_at >= starts[CHART_DAYS] || (app !== null && appKey(r) !== app)) continue;
    i = bucketIndex(starts, r.closed_at, i);
    const b = buckets[i];
    if (isPlayed(r)) {
      b.played += 1;
      const key = `${r.outcome.effect}\u0000${r.outcome.style ?? ''}`;
      b.variants.set(key, (b.variants.get(key) ?? 0) + 1);
    } else {
      b.notPlayed += 1;
    }
    if (matchesFilter(r, filter)) {
      const k = appKey(r);
      const entry = b.apps.get(k) ?? { key: k, name: appNameOf(r), count: 0 };
      entry.count += 1;
      b.apps.set(k, entry);
    }
  }
  for (const b of buckets) b.value = bucketValue(b, filter);
  const total = buckets.reduce((n, b) => n + b.value, 0);
  const highest = Math.max(0, ...buckets.map((b) => b.value));
  return {
    buckets,
    total,
    activeDays: buckets.filter((b) => b.value > 0).length,
    average: total / CHART_DAYS,
    top: chartTop(highest),
  };
}

// Among the day's most played variants, the one whose title sorts first; titles are looked up
// only for those.
export function topVariant(bucket, state) {
  let best = 0;
  for (const n of bucket.variants.values()) best = Math.max(best, n);
  if (best === 0) return null;
  const collator = nameCollator();
  return [...bucket.variants].filter(([, n]) => n === best)
    .map(([key]) => {
      const [effect, style] = key.split('\u0000');
      return variantLabel(state, effect, style);
    })
    .sort((a, b) => collator.compare(a, b))[0];
}

export const topApps = (bucket) => [...bucket.apps.values()]
  .sort((a, b) => b.count - a.count || (a.key < b.key ? -1 : a.key > b.key ? 1 : 0)).slice(0, 3);

export const AXIS_INDICES = Object.freeze([0, 7, 14, 21, 29]);
export const axisLabel = (bucket, index) => (index === CHART_DAYS - 1 ? t('Today') : monthDay(bucket.start));

// The skip rule form.
export const newId = () => globalThis.crypto.randomUUID().toUpperCase();

export function newRuleDraft(exe = null) {
  return { id: null, enabled: true, canChangeApp: !exe, exe: exe ? lowerExe(exe) : null, sourceTitle: null, fromDisk: false,
    titleOn: true, titleMode: 'contains', keyword: '', widthOn: false, width: '480', heightOn: false, height: '360' };
}

export function ruleDraftFromRecord(record) {
  const title = typeof record.title === 'string' ? record.title.trim() : '';
  const fromDisk = record.loaded_from_disk === true;
  const untitled = !fromDisk && title === '';
  return {
    ...newRuleDraft(record.exe),
    canChangeApp: false,
    sourceTitle: title || null,
    fromDisk,
    titleOn: title !== '' || untitled,
    titleMode: untitled ? 'isEmpty' : 'contains',
    keyword: title,
    widthOn: fromDisk,
    width: String(Math.max(1, Math.round(record.width) || 0)),
    height: String(Math.max(1, Math.round(record.height) || 0)),
  };
}

export function ruleDraftFromRule(rule) {
  const w = limit(rule.max_width);
  const h = limit(rule.max_height);
  return {
    ...newRuleDraft(rule.exe),
    id: rule.id ?? null,
    enabled: rule.enabled !== false,
    canChangeApp: false,
    titleOn: hasTitleCondition(rule),
    titleMode: rule.title_is_empty === true ? 'isEmpty' : 'contains',
    keyword: typeof rule.title_contains === 'string' ? rule.title_contains : '',
    widthOn: w !== null,
    width: String(w ?? 480),
    heightOn: h !== null,
    height: String(h ?? 360),
  };
}

const whole = (text) => (/^\d+$/.test(String(text).trim()) ? Number(text) : NaN);

export function ruleDraftValid(d) {
  if (!d.exe) return false;
  if (!d.titleOn && !d.widthOn && !d.heightOn) return false;
  if (d.titleOn && d.titleMode === 'contains' && d.keyword.trim() === '') return false;
  if (d.widthOn && !(whole(d.width) >= 1)) return false;
  return !(d.heightOn && !(whole(d.height) >= 1));
}

// The rule a draft describes; a new rule has no id yet.
export function ruleFromDraft(d) {
  return {
    id: d.id,
    exe: d.exe,
    title_contains: d.titleOn && d.titleMode === 'contains' ? d.keyword.trim() : null,
    title_is_empty: d.titleOn && d.titleMode === 'isEmpty',
    max_width: d.widthOn ? whole(d.width) : null,
    max_height: d.heightOn ? whole(d.height) : null,
    enabled: d.enabled,
  };
}

// How many of the app's records the drafted rule would match, and how many it cannot judge.
export function rulePreview(d, records) {
  const rule = { ...ruleFromDraft(d), enabled: true };
  const own = records.filter((r) => r.exe && sameExe(r.exe, d.exe));
  return {
    matched: own.filter((r) => ruleMatchesRecord(rule, r)).length,
    total: own.length,
    fromDisk: d.titleOn ? own.filter((r) => r.loaded_from_disk === true).length : 0,
  };
}

export function sendSkipRule(rule, editing) {
  send(editing ? 'skip_rule_update' : 'skip_rule_add', { rule: { ...rule, id: rule.id || newId() } });
}

// Title parts worth offering as keywords: split at dashes, bars, dots and colons, distinct
// ignoring case, at least two characters; offered only when there are two or more.
export function quickPickTokens(title) {
  const seen = new Set();
  const out = [];
  for (const part of String(title ?? '').split(/[—–\-|·:]/)) {
    const text = part.trim();
    const key = text.toLocaleLowerCase();
    if ([...text].length < 2 || seen.has(key)) continue;
    seen.add(key);
    out.push(text);
  }
  return out.length >= 2 ? out.slice(0, 4) : [];
}

// The app effect form.
export function appEffectDraft(state, exe = null) {
  const own = exe ? appEffectOf(state, exe) : null;
  if (own) {
    return { id: own.id ?? null, enabled: own.enabled !== false, canChangeApp: false, exe: lowerExe(own.exe_name),
      effect: own.effect, style: own.style ?? '', sound: own.sound ?? null };
  }
  const catalog = list(state?.catalog);
  const spec = effectSpec(state, settingsOf(state).effect) ?? catalog[0] ?? null;
  const style = spec && isMultiStyle(spec) ? selectedStyle(state, spec)?.id ?? '' : '';
  return { id: null, enabled: true, canChangeApp: !exe, exe: exe ? lowerExe(exe) : null, effect: spec?.id ?? 'tv', style, sound: null };
}

export function appEffectRule(state, d) {
  const spec = effectSpec(state, d.effect);
  const style = spec && isMultiStyle(spec) ? d.style || spec.styles[0].id : '';
  return { id: d.id || newId(), exe_name: d.exe, effect: d.effect, style, sound: d.sound ?? null, enabled: d.enabled };
}

// Diagnostics.
export function diagnosticVerdict(event, state) {
  const d = isObject(event.app_decision) ? event.app_decision : null;
  const tone = event.watcher_decision === 'eligible' && d && event.skipped !== true ? 'green' : 'amber';
  const own = d && appDecisionText(d, state);
  return { text: own || watcherText(event.watcher_decision), tone };
}

function appDecisionText(d, state) {
  switch (d.kind) {
    case 'played': return t('Played: %@', variantLabel(state, d.effect, d.style));
    case 'paused': return t('Skipped: Paused');
    case 'app_excluded': return t('Skipped: App excluded');
    case 'rule': return t('Skipped: Matched a skip rule');
    case 'delayed': return t('Skipped: Delayed close');
    // The skip carries no app name; the meeting app active now is the best the page knows.
    case 'meeting_quiet': return t('Skipped: Meeting quiet (%@)', runtime(state).active_meeting_app || '—');
    case 'reduce_motion': return t('Skipped: Reduce Motion is on');
    case 'full_screen': return t('Skipped: full-screen window');
    default: return null;
  }
}

function watcherText(decision) {
  switch (decision) {
    case 'eligible': return t('Passed window filter');
    case 'minimized': return t('Skipped: window was minimized');
    case 'full_screen': return t('Skipped: full-screen window');
    case 'too_small': return t('Skipped: window smaller than 120 × 80 px');
    case 'excluded_subrole': return t('Skipped: floating panel, sheet, popover or system dialog');
    case 'other_space': return t('Skipped: window was on another virtual desktop or off-screen');
    default: return String(decision ?? '');
  }
}
