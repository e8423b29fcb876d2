// Values derived from the state snapshot the way the tray panel and the dashboard derive them:
// packs, effects, styles, weights, speeds and sounds. Read-only; nothing here is stored.
import { t, tk } from '../../core/i18n.js';
import { EFFECT_SYMBOL, SOUND_TITLE, SOUND_DETAIL } from '../../../gen/catalog-ui.js';

export const PACKS = Object.freeze(['included', 'launch', 'cyber', 'mirage']);

export const PACK_META = Object.freeze({
  included: { title: 'Included', symbol: 'checkmark.circle', effects: ['tv', 'mower'] },
  launch: { title: 'Launch Effects Pack', symbol: 'sparkles', effects: ['portal', 'ascii', 'scan', 'sticker', 'prism', 'confetti'] },
  cyber: { title: 'Cyber & Kinetic Pack', symbol: 'cpu', effects: ['chroma', 'flux', 'collage', 'shield'] },
  mirage: { title: 'Mirage & Bloom Pack', symbol: 'wand.and.stars', effects: ['abyss', 'dust', 'spectrum', 'bloom'] },
});

export const DEFAULT_VARIANT_WEIGHT = 4;
export const VARIANT_WEIGHT_STOPS = Object.freeze([1, 2, 4, 6, 8, 12, 16, 20, 32, 40]);
export const VARIANT_WEIGHT_QUICK_MARKS = Object.freeze([1, 2, 4, 8, 20, 40]);
export const WEIGHT_TIERS = Object.freeze(['Rare', 'Low', 'Default', 'Slight', 'Often', 'High', 'Favorite', 'Top Pick',
  'Featured', 'Dominant']);

const EMPTY_RANDOM = Object.freeze({
  variants: [], selected: [], variant_count: 0, custom_weight_count: 0, all_selected: false, weights: {},
  presets: [], active_preset_id: null, active_dirty: false, has_changes: false, clipboard_offer: null,
});

export const randomState = (state) => ({ ...EMPTY_RANDOM, ...(state?.random ?? {}) });

function packMeta(state, pack) {
  const listed = Array.isArray(state?.pack_meta) ? state.pack_meta.find((p) => p?.id === pack) : null;
  if (listed) return { title: listed.title ?? pack, symbol: listed.symbol ?? 'sparkles', effects: listed.effects ?? [] };
  return PACK_META[pack] ?? { title: pack, symbol: 'sparkles', effects: [] };
}

export function visiblePacks(state) {
  const ids = Array.isArray(state?.pack_meta) && state.pack_meta.length > 0 ? state.pack_meta.map((p) => p.id) : PACKS;
  const visible = Array.isArray(state?.visible_packs) ? state.visible_packs : null;
  return visible ? ids.filter((id) => visible.includes(id)) : [...ids];
}

const catalog = (state) => (Array.isArray(state?.catalog) ? state.catalog : []);

export const effectSpec = (state, effect) => catalog(state).find((e) => e.id === effect) ?? null;

export function packEffects(state, pack) {
  return packMeta(state, pack).effects.map((id) => effectSpec(state, id)).filter(Boolean);
}

export const packTitle = (state, pack) => tk(packMeta(state, pack).title);
export const packSymbol = (state, pack) => packMeta(state, pack).symbol;
export const effectPack = (state, effect) => effectSpec(state, effect)?.pack ?? 'included';

export function effectTitle(state, effect) {
  const spec = effectSpec(state, effect);
  return spec ? tk(spec.title_key) : '';
}

export const effectSymbol = (effect) => EFFECT_SYMBOL[effect] ?? 'sparkles';

// The CSS variables a pack's card is drawn with.
export function packVars(pack) {
  const v = (ending) => `var(--bw-pack-${pack}-${ending})`;
  return {
    '--pk-accent': v('accent'), '--pk-head-a': v('header-start'), '--pk-head-b': v('header-end'),
    '--pk-border': v('border'), '--pk-pill': v('pill-bg'), '--pk-body': v('body'), '--pk-rail': v('rail'),
  };
}

const clampWeight = (w) => Math.min(40, Math.max(1, Math.round(w)));

export function variantWeight(state, key) {
  const own = state?.random?.weights?.[key];
  if (typeof own === 'number') return clampWeight(own);
  const stored = state?.settings?.variant_weights?.[key];
  return typeof stored === 'number' ? clampWeight(stored) : DEFAULT_VARIANT_WEIGHT;
}

// The nearest stop; a weight halfway between two stops takes the lower one.
export function weightStopIndex(weight) {
  let best = 0;
  VARIANT_WEIGHT_STOPS.forEach((stop, i) => {
    if (Math.abs(stop - weight) < Math.abs(VARIANT_WEIGHT_STOPS[best] - weight)) best = i;
  });
  return best;
}

const trimmedMultiple = (x) => `${x.toFixed(2).replace(/\.00$/, '').replace(/(\.\d)0$/, '$1')}×`;

export const formattedWeight = (weight) => trimmedMultiple(weight / DEFAULT_VARIANT_WEIGHT);
export const weightTierTitle = (weight) => tk(WEIGHT_TIERS[weightStopIndex(weight)]);

// prob is a share of 1.
export function formatPercent(prob) {
  return prob === 0 ? '0%' : `${(prob * 100).toFixed(1)}%`;
}

export function speedStep(state, key) {
  const step = state?.settings?.variant_speed_steps?.[key];
  return typeof step === 'number' ? Math.min(20, Math.max(0, Math.round(step))) : 0;
}

export const formattedSpeedNumeric = (step) => trimmedMultiple(1 + step * 0.05);
export const formattedSpeed = (step) => (step === 0 ? t('Normal') : formattedSpeedNumeric(step));

// The variant's chosen sound when its style offers it, else the style's own.
export function resolvedSound(state, key, style) {
  const chosen = state?.settings?.sounds?.[key];
  if (typeof chosen === 'string' && style?.sounds?.includes(chosen)) return chosen;
  return style?.default_sound ?? null;
}

export const soundTitle = (id) => (SOUND_TITLE[id] ? tk(SOUND_TITLE[id]) : id);
export const soundDetail = (id) => (SOUND_DETAIL[id] ? tk(SOUND_DETAIL[id]) : '');

export const reduceMotionOn = (state) => state?.runtime?.reduce_motion === true;
