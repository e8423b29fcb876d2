// What the random page derives from the state: variant keys and names, the weight context with
// each key's chance, stepper stops, floating-layer placement and the clipboard card's title.
import { t, tk } from '../../core/i18n.js';
import { reduceMotion } from '../../core/theme.js';
import {
  DEFAULT_VARIANT_WEIGHT, VARIANT_WEIGHT_STOPS, effectSpec, effectTitle, variantWeight, weightStopIndex,
  weightText, shareText, visiblePacks, packEffects, runtime, variantKey, isMultiStyle,
} from '../../panel/model.js';

// [effect id, style id] of a key; one-style effects use their only style.
export function splitKey(state, key) {
  const dot = key.indexOf('.');
  const effect = dot < 0 ? key : key.slice(0, dot);
  const spec = effectSpec(state, effect);
  const style = dot < 0 ? spec?.styles?.[0] : spec?.styles?.find((s) => s.id === key.slice(dot + 1));
  return { effect, spec, style: style ?? null };
}

export function displayName(state, key) {
  const { spec, style } = splitKey(state, key);
  if (!spec || !style) return '';
  return isMultiStyle(spec) ? `${effectTitle(state, spec.id)} · ${tk(style.title_key)}` : effectTitle(state, spec.id);
}

export function shortTitle(state, key) {
  const { spec, style } = splitKey(state, key);
  if (!spec || !style) return '';
  return isMultiStyle(spec) ? tk(style.title_key) : effectTitle(state, spec.id);
}

export function catalogKeys(state) {
  const keys = new Set();
  for (const spec of state?.catalog ?? []) for (const style of spec.styles ?? []) keys.add(variantKey(spec, style));
  return keys;
}

// The weights over the weighted keys and each checked key's chance of being picked.
export function weightContext(state) {
  const random = state?.random ?? {};
  const selected = Array.isArray(random.selected) ? random.selected : [];
  const checked = new Set(Array.isArray(random.variants) ? random.variants : []);
  const weights = new Map(selected.map((k) => [k, variantWeight(state, k)]));
  const total = [...weights.values()].reduce((a, b) => a + b, 0);
  const custom = [...weights.values()].filter((w) => w !== DEFAULT_VARIANT_WEIGHT).length;
  const largest = Math.max(0, ...weights.values());
  const maxProb = total > 0 ? Math.max(largest / total, 0.01) : 0.01;
  const prob = (key) => (total > 0 && checked.has(key) ? variantWeight(state, key) / total : 0);
  return { selected, checked, total, custom, maxProb, prob };
}

// The row bar's fill: the share of the likeliest key, never quite empty.
export const barFill = (prob, maxProb) => Math.max(prob / maxProb, 0.06);

// "~1 in N closes"
export const oneIn = (prob) => Math.max(1, Math.round(1 / prob));

export function chanceLine(prob, checked) {
  return checked ? t('~1 in %lld closes', oneIn(prob)) : t('Unchecked · takes effect when selected');
}

// The stepper moves one stop along the stops from the nearest one; null at the end it cannot pass.
export function steppedWeight(weight, direction) {
  if (direction < 0 && weight <= VARIANT_WEIGHT_STOPS[0]) return null;
  if (direction > 0 && weight >= VARIANT_WEIGHT_STOPS.at(-1)) return null;
  const i = Math.min(VARIANT_WEIGHT_STOPS.length - 1, Math.max(0, weightStopIndex(weight) + direction));
  return VARIANT_WEIGHT_STOPS[i];
}

export const POPOVER_HEIGHT = Object.freeze({ speed: 120, weight: 148, group: 115 });
export const POPOVER_WIDTH = Object.freeze({ speed: 248, weight: 256, group: 256 });
const EDGE = 8;

// Below the control when it fits in the window, else above; centred, kept inside the window.
export function popoverPlacement(rect, { width, height }, viewport) {
  const below = rect.bottom + EDGE + height <= viewport.height;
  const centred = rect.left + rect.width / 2 - width / 2;
  const left = Math.min(Math.max(EDGE, centred), Math.max(EDGE, viewport.width - width - EDGE));
  return below ? { side: 'below', left, top: rect.bottom + EDGE } : { side: 'above', left, bottom: viewport.height - rect.top + EDGE };
}

export function contextMenuPlacement(x, y, viewport) {
  return { left: Math.max(0, Math.min(x, viewport.width - 200)), top: Math.max(0, Math.min(y, viewport.height - 220)) };
}

const SOUND_ROW = 26;
// The sound menu opens with the current sound under the pointer, kept inside the window.
export function soundMenuPlacement(x, y, index, count, viewport) {
  const height = count * SOUND_ROW + 8;
  const top = Math.min(Math.max(EDGE, y - 4 - index * SOUND_ROW - SOUND_ROW / 2), viewport.height - height - EDGE);
  return { left: Math.max(EDGE, Math.min(x - 18, viewport.width - 188)), top: Math.max(EDGE, top) };
}

export function clipboardTitle(offer) {
  if (offer.action === 'update_existing') {
    return offer.existing_name === offer.name
      ? t('Update in Clipboard: “%@”', offer.name)
      : t('Update “%@” → “%@”', offer.existing_name ?? '', offer.name);
  }
  return t('Preset in Clipboard: “%@”', offer.name);
}

// The composer offers a minimal start only when there is more than the minimum to start from.
export const offersSeedChoice = (mode, selectedCount) => mode === 'new' && selectedCount > 2;

export const motionReduced = (state) => runtime(state).reduce_motion === true || reduceMotion();

// The probability card's legend: each shown pack's share of the checked keys.
export function packShares(state, context) {
  return visiblePacks(state).map((pack) => {
    let share = 0;
    for (const spec of packEffects(state, pack)) {
      for (const style of spec.styles ?? []) share += context.prob(variantKey(spec, style));
    }
    return { pack, share };
  });
}

// The heaviest key (first of equals) and the lightest (last of equals), in `selected` order.
export function weightExtremes(state, context) {
  let top = null;
  let min = null;
  for (const key of context.selected) {
    const w = variantWeight(state, key);
    if (top === null || w > variantWeight(state, top)) top = key;
    if (min === null || w <= variantWeight(state, min)) min = key;
  }
  return { top, min };
}

export function weightLabel(state, key, context) {
  const w = variantWeight(state, key);
  return context.checked.has(key) ? `${weightText(w)} · ${shareText(context.prob(key))}` : weightText(w);
}

