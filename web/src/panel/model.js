// Values the panel pages derive from the state snapshot. Nothing here is stored: every function
// reads the state it is given.
import { t, tk, formatNumber, formatSeconds } from '../core/i18n.js';
import { EFFECT_SYMBOL, EFFECT_DETAIL, STYLE_DETAIL, SOUND_TITLE, SOUND_DETAIL } from '/gen/catalog-ui.js';

export const PACKS = Object.freeze(['included', 'launch', 'cyber', 'mirage']);

export const PACK_META = Object.freeze({
  included: { id: 'included', title: 'Included', symbol: 'checkmark.circle', effects: ['tv', 'mower'] },
  launch: { id: 'launch', title: 'Launch Effects Pack', symbol: 'sparkles',
    effects: ['portal', 'ascii', 'scan', 'sticker', 'prism', 'confetti'] },
  cyber: { id: 'cyber', title: 'Cyber & Kinetic Pack', symbol: 'cpu', effects: ['chroma', 'flux', 'collage', 'shield'] },
  mirage: { id: 'mirage', title: 'Mirage & Bloom Pack', symbol: 'wand.and.stars', effects: ['abyss', 'dust', 'spectrum', 'bloom'] },
});

const PACK_COLOR_ENDINGS = ['accent', 'on-accent', 'header-start', 'header-end', 'body', 'pill-bg', 'border', 'rail'];

const list = (v) => (Array.isArray(v) ? v : []);
const object = (v) => (v && typeof v === 'object' && !Array.isArray(v) ? v : {});

export const settingsOf = (state) => object(state?.settings);

export function packIds(state) {
  const meta = list(state?.pack_meta).map((m) => m?.id).filter((id) => typeof id === 'string');
  return meta.length > 0 ? meta : [...PACKS];
}

export function packMeta(state, id) {
  const own = list(state?.pack_meta).find((m) => m?.id === id);
  const base = own ?? PACK_META[id] ?? { id, title: id, symbol: 'sparkles', effects: [] };
  const catalog = list(state?.catalog);
  const effects = list(base.effects).filter((e) => catalog.some((c) => c?.id === e));
  return { id, title: base.title ?? id, symbol: base.symbol ?? 'sparkles', effects };
}

export function visiblePacks(state) {
  const visible = state?.visible_packs;
  const ids = packIds(state);
  return Array.isArray(visible) ? ids.filter((id) => visible.includes(id)) : ids;
}

export const packTitle = (state, id) => tk(packMeta(state, id).title);
export const packColor = (pack, ending) => `var(--bw-pack-${pack}-${ending})`;
export function packColorVars(pack) {
  return Object.fromEntries(PACK_COLOR_ENDINGS.map((e) => [`--bw-pk-${e}`, packColor(pack, e)]));
}

export const effectSpec = (state, id) => list(state?.catalog).find((c) => c?.id === id) ?? null;
export const packEffects = (state, pack) => packMeta(state, pack).effects.map((id) => effectSpec(state, id));
export const packOfEffect = (state, id) => effectSpec(state, id)?.pack ?? 'included';
export const effectTitle = (state, id) => {
  const key = effectSpec(state, id)?.title_key;
  return key ? tk(key) : id;
};
export const effectSymbol = (id) => EFFECT_SYMBOL[id] ?? 'sparkles';
export const effectDetail = (id) => (EFFECT_DETAIL[id] ? tk(EFFECT_DETAIL[id]) : '');
export const soundTitle = (id) => (SOUND_TITLE[id] ? tk(SOUND_TITLE[id]) : id);
export const soundDetail = (id) => (SOUND_DETAIL[id] ? tk(SOUND_DETAIL[id]) : '');

export const RUNTIME_DEFAULTS = Object.freeze({
  is_watching: true, active_meeting_app: null, reduce_motion: false, closes_today: 0, theater_total_plays: 0,
  excluded_apps: [], meeting_quiet_custom_apps: [], can_relaunch: true, launch_at_login: null,
});

export function runtime(state) {
  const own = object(state?.runtime);
  const out = {};
  for (const [key, value] of Object.entries(RUNTIME_DEFAULTS)) out[key] = own[key] !== undefined ? own[key] : value;
  return out;
}

// Launch at login as it stands on the disk, the one answer every page shows: 'on', 'off',
// 'needs_approval' (the program's entry, switched off in the desktop's startup applications) or
// 'theirs' (an entry of the user's at that name). The setting speaks only while the program has
// not said.
export function launchAtLoginState(state) {
  const own = runtime(state).launch_at_login;
  if (own === 'on' || own === 'off' || own === 'needs_approval' || own === 'theirs') return own;
  return settingsOf(state).launch_at_login ? 'on' : 'off';
}

export const meetingQuietOn = (state) => object(settingsOf(state).skip_rules).skip_meetings !== false;

// The status of the header pill, the sidebar and the stage hairline.
export function statusPresentation(state) {
  const s = settingsOf(state);
  const rt = runtime(state);
  if (s.enabled === false) return { color: 'var(--bw-muted)', text: t('Paused'), stage: 'paused' };
  if (rt.is_watching && meetingQuietOn(state) && rt.active_meeting_app) {
    return { color: 'var(--bw-amber)', text: t('Quiet · %@', rt.active_meeting_app), stage: 'quiet' };
  }
  if (rt.is_watching) return { color: 'var(--bw-green)', text: t('Running'), stage: 'running' };
  return { color: 'var(--bw-amber)', text: t('Setup needed'), stage: 'quiet' };
}

// Effects and their variants.
export function selectedStyle(state, spec) {
  const styles = list(spec?.styles);
  if (styles.length === 0) return null;
  const wanted = object(settingsOf(state).styles)[spec.id];
  return styles.find((st) => st?.id === wanted) ?? styles[0];
}
export const isMultiStyle = (spec) => list(spec?.styles).length > 1;
export const styleTitle = (spec, style) => (isMultiStyle(spec) && style?.title_key ? tk(style.title_key) : '');
export function styleDetail(spec, style) {
  const own = style && STYLE_DETAIL[`${spec.id}.${style.id}`];
  return isMultiStyle(spec) && own ? tk(own) : effectDetail(spec?.id);
}
export const variantKey = (spec, style) => (isMultiStyle(spec) && style ? `${spec.id}.${style.id}` : spec?.id);
// The variant's chosen sound when its style offers it, else the style's own.
export function resolvedSound(state, key, style) {
  const stored = object(settingsOf(state).sounds)[key];
  return list(style?.sounds).includes(stored) ? stored : style?.default_sound ?? null;
}
export const selectedSound = (state, spec, style) => resolvedSound(state, variantKey(spec, style), style);
export const followCursorOn = (state, spec, style) => Boolean(style?.follow_cursor)
  && list(settingsOf(state).follow_cursor_variants).includes(variantKey(spec, style));
export function speedStep(state, key) {
  const step = object(settingsOf(state).variant_speed_steps)[key];
  return Number.isFinite(step) ? Math.min(20, Math.max(0, Math.round(step))) : 0;
}

// At most two decimals, in the interface language's separators ("1.25", "1.1", "2").
export const trimmed = (value) => formatNumber(value, { digits: 2, trim: true });
export const speedMultiplier = (step) => 1 + 0.05 * step;
export const multiplierText = (step) => `${trimmed(speedMultiplier(step))}×`;
export const speedText = (step) => (step > 0 ? multiplierText(step) : t('Normal'));

// The speed card's badge and subtitle for a style of `durationMs` at `step`.
export function speedBadge(durationMs, step) {
  const base = Number.isFinite(durationMs) && durationMs > 0 ? durationMs : 1000;
  return `${speedText(step)} · ${formatSeconds(base / speedMultiplier(step) / 1000, 2)}`;
}
export function speedSubtitle(step) {
  if (step <= 0) return t('20-step speed, original pitch');
  return t('%@ shorter, original pitch', formatNumber(Math.round((1 - 1 / speedMultiplier(step)) * 100), { percent: true }));
}

// Random mode.
export const DEFAULT_VARIANT_WEIGHT = 4;
export const VARIANT_WEIGHT_STOPS = Object.freeze([1, 2, 4, 6, 8, 12, 16, 20, 32, 40]);
export const VARIANT_WEIGHT_QUICK_MARKS = Object.freeze([1, 2, 4, 8, 20, 40]);
export const WEIGHT_TIERS = Object.freeze(['Rare', 'Low', 'Default', 'Slight', 'Often', 'High', 'Favorite', 'Top Pick',
  'Featured', 'Dominant']);

export const randomOf = (state) => object(state?.random);

const EMPTY_RANDOM = Object.freeze({
  variants: [], selected: [], variant_count: 0, custom_weight_count: 0, all_selected: false, weights: {},
  presets: [], active_preset_id: null, active_dirty: false, has_changes: false, clipboard_offer: null,
});

// The random object with every member the random editor reads.
export const randomState = (state) => ({ ...EMPTY_RANDOM, ...randomOf(state) });

export function randomSummary(state) {
  const r = randomOf(state);
  const presets = list(r.presets);
  const active = presets.find((p) => p?.id === r.active_preset_id) ?? null;
  const count = (v) => (Number.isFinite(v) ? v : 0);
  return {
    presetId: active?.id ?? null,
    presetName: active?.name ?? null,
    effectCount: count(r.effect_count),
    variantCount: count(r.variant_count),
    customWeightCount: count(r.custom_weight_count),
    dirty: Boolean(active) && Boolean(r.active_dirty),
  };
}

// "3 effects · 12 styles": each count with its own plural form.
export function effectStyleCounts(summary) {
  return [t('%lld effects', summary.effectCount), t('%lld styles', summary.variantCount)].join(' · ');
}

export function variantWeight(state, key) {
  const own = object(randomOf(state).weights)[key];
  const stored = object(settingsOf(state).variant_weights)[key];
  const w = Number.isFinite(own) ? own : Number.isFinite(stored) ? stored : DEFAULT_VARIANT_WEIGHT;
  return Math.min(40, Math.max(1, Math.round(w)));
}

// The nearest stop names the tier; a tie keeps the lower stop.
export function weightStopIndex(weight) {
  let best = 0;
  VARIANT_WEIGHT_STOPS.forEach((stop, i) => {
    if (Math.abs(stop - weight) < Math.abs(VARIANT_WEIGHT_STOPS[best] - weight)) best = i;
  });
  return best;
}
export const weightTier = (weight) => t(WEIGHT_TIERS[weightStopIndex(weight)]);
export const weightText = (weight) => `${trimmed(weight / DEFAULT_VARIANT_WEIGHT)}×`;
export const percentText = (p) => formatNumber(p, { digits: p === 0 ? 0 : 1, percent: true });
// A share of 1 as a percentage.
export const shareText = (share) => percentText(share * 100);

export function packVariantCount(state, pack) {
  return packMeta(state, pack).effects.reduce((n, id) => n + list(effectSpec(state, id)?.styles).length, 0);
}

// The library's fold chip: its title, icon and the message it sends.
export function foldChip(state) {
  const s = settingsOf(state);
  const packs = visiblePacks(state);
  const collapsed = list(s.collapsed_packs);
  const isCollapsed = (p) => collapsed.includes(p);
  if (packs.length === 1) {
    const expand = isCollapsed(packs[0]);
    return { title: t(expand ? 'Expand' : 'Collapse'), expand,
      message: ['toggle_pack_collapsed', { pack: packs[0] }] };
  }
  const random = Boolean(s.random_enabled);
  const active = packOfEffect(state, s.effect);
  const open = packs.filter((p) => !isCollapsed(p));
  const onlyActiveOpen = !random && open.length === 1 && open[0] === active;
  if (onlyActiveOpen || open.length === 0) {
    return { title: t('Expand All'), expand: true, message: ['set_collapsed_packs', { packs: [] }] };
  }
  return {
    title: t(random ? 'Collapse All' : 'Collapse Others'),
    expand: false,
    message: ['set_collapsed_packs', { packs: packs.filter((p) => random || p !== active) }],
  };
}
export const foldChipIcon = (chip) => (chip.expand ? 'rectangle.expand.vertical' : 'rectangle.compress.vertical');
