// Weights: the probability card, the row's weight mixer and the weight popovers.
import { html, cx, useRef, useState } from '../../core/lib.js';
import { send } from '../../core/bridge.js';
import { t, isRTL, ltrIsolated } from '../../core/i18n.js';
import { Icon } from '../../core/icons.js';
import { Button } from '../../components/buttons.js';
import {
  DEFAULT_VARIANT_WEIGHT, VARIANT_WEIGHT_STOPS, VARIANT_WEIGHT_QUICK_MARKS, variantWeight, weightStopIndex,
  weightText, weightTier, shareText, packTitle, packOfEffect,
} from '../../panel/model.js';
import {
  displayName, shortTitle, barFill, chanceLine, steppedWeight, packShares, weightExtremes, splitKey,
  POPOVER_HEIGHT, POPOVER_WIDTH, popoverPlacement,
} from './random-model.js';
import { viewport } from './floating.js';

const setWeight = (key, weight, editing = false) => send('random_set_weight', { key, weight, editing });

// Opens the weight popover of a key under (or over) the element that was clicked.
export function openWeightPopover(layers, key, element) {
  layers.open({
    id: `weight:${key}`, kind: 'weight', key,
    place: popoverPlacement(element.getBoundingClientRect(), { width: POPOVER_WIDTH.weight, height: POPOVER_HEIGHT.weight }, viewport()),
  });
}

export function ProbabilityCard({ state, context, layers }) {
  const { custom } = context;
  const shares = packShares(state, context).filter((s) => s.share > 0);
  const { top, min } = weightExtremes(state, context);
  const topTitle = top && shortTitle(state, top);
  const minTitle = min && shortTitle(state, min);
  return html`<section class="bw-rv-card bw-rv-prob" data-probability>
    <div class="bw-rv-prob-head">
      <span class="bw-rv-prob-title">${t('Probability Distribution')}</span>
      <span class="bw-rv-prob-sub">${custom > 0 ? t('%lld weighted', custom) : t('All equal 1×')}</span>
      <span class="bw-rv-filler"></span>
      <${Button} size="small" disabled=${custom === 0} data-action="reset-weights"
        onClick=${() => send('random_reset_weights')}>${t('Reset to 1×')}</${Button}>
    </div>
    <div class="bw-rv-prob-bar">
      ${context.selected.map((key) => {
        const weight = variantWeight(state, key);
        const prob = context.prob(key);
        const pack = packOfEffect(state, splitKey(state, key).effect);
        return html`<button type="button" key=${key} class="bw-rv-prob-seg" data-key=${key}
          style=${{ width: `${prob * 100}%`, background: `var(--bw-pack-${pack}-accent)`,
            opacity: weight !== DEFAULT_VARIANT_WEIGHT ? 1 : 0.62 }}
          title=${`${displayName(state, key)} · ${weightText(weight)} (${shareText(prob)})`}
          onClick=${(e) => openWeightPopover(layers, key, e.currentTarget)}></button>`;
      })}
    </div>
    <div class="bw-rv-prob-legend">
      ${shares.map(({ pack, share }) => html`<span key=${pack} class="bw-rv-prob-pack" data-pack=${pack}>
        <span class="bw-rv-dot" style=${{ background: `var(--bw-pack-${pack}-accent)` }}></span>
        ${packTitle(state, pack)} <b>${ltrIsolated(shareText(share))}</b></span>`)}
    </div>
    ${custom > 0 && topTitle && minTitle && html`<div class="bw-rv-prob-extremes" data-extremes>
      ${t('Top: %@ %@', topTitle, ltrIsolated(shareText(context.prob(top))))}${top !== min
        ? ` · ${t('Min: %@ %@', minTitle, ltrIsolated(shareText(context.prob(min))))}` : ''}
    </div>`}
  </section>`;
}

export function WeightMixer({ state, context, itemKey, embedded, layers }) {
  const weight = variantWeight(state, itemKey);
  const checked = context.checked.has(itemKey);
  const prob = context.prob(itemKey);
  const down = steppedWeight(weight, -1);
  const up = steppedWeight(weight, 1);
  return html`<span class="bw-rv-mixer" data-mixer=${itemKey}>
    <span class=${cx('bw-rv-mixer-bar', weight < DEFAULT_VARIANT_WEIGHT && 'bw-rv-rare')} style=${{ width: `${embedded ? 84 : 56}px` }}>
      <span class="bw-rv-mixer-fill" style=${{ width: `${barFill(prob, context.maxProb) * 100}%` }}></span>
    </span>
    <span class="bw-rv-mixer-pct">${checked ? ltrIsolated(shareText(prob)) : '—'}</span>
    <span class="bw-rv-stepper">
      <button type="button" class="bw-rv-step" data-step="down" aria-label=${t('Lower weight')} disabled=${down === null}
        onClick=${() => setWeight(itemKey, down)}><${Icon} name="minus" size=${10} weight="bold" /></button>
      <button type="button" class=${cx('bw-rv-step-value', weight !== DEFAULT_VARIANT_WEIGHT && 'bw-rv-custom',
        weight < DEFAULT_VARIANT_WEIGHT && 'bw-rv-rare')} title=${t('Adjust random weight')} data-step="value"
        onClick=${(e) => openWeightPopover(layers, itemKey, e.currentTarget)}>${ltrIsolated(weightText(weight))}</button>
      <button type="button" class="bw-rv-step" data-step="up" aria-label=${t('Raise weight')} disabled=${up === null}
        onClick=${() => setWeight(itemKey, up)}><${Icon} name="plus" size=${10} weight="bold" /></button>
    </span>
  </span>`;
}

function QuickMarks({ current, onPick }) {
  return html`<div class="bw-rv-marks">
    ${VARIANT_WEIGHT_QUICK_MARKS.map((w) => html`<button type="button" key=${w} data-mark=${w}
      class=${cx('bw-rv-mark', w === current && 'bw-rv-mark-on')} onClick=${() => onPick(w)}>${ltrIsolated(weightText(w))}</button>`)}
  </div>`;
}

// Ten stops; the default stop is marked. Dragging reports each new stop as still editing.
function StopSlider({ index, onChange, label }) {
  const ref = useRef(null);
  const drag = useRef(null);
  const [dragIndex, setDragIndex] = useState(null);
  const last = VARIANT_WEIGHT_STOPS.length - 1;
  const shown = dragIndex ?? index;
  const rtl = isRTL();
  const indexAt = (clientX) => {
    const r = ref.current.getBoundingClientRect();
    const ratio = Math.min(1, Math.max(0, (clientX - r.left) / Math.max(1, r.width)));
    return Math.round((rtl ? 1 - ratio : ratio) * last);
  };
  const onPointerDown = (e) => {
    if (e.button !== 0) return;
    e.currentTarget.setPointerCapture?.(e.pointerId);
    const i = indexAt(e.clientX);
    drag.current = { pointerId: e.pointerId, index: i };
    setDragIndex(i);
    onChange(i, true);
  };
  const onPointerMove = (e) => {
    const d = drag.current;
    if (!d || d.pointerId !== e.pointerId) return;
    const i = indexAt(e.clientX);
    if (i === d.index) return;
    d.index = i;
    setDragIndex(i);
    onChange(i, true);
  };
  const finish = (e) => {
    const d = drag.current;
    if (!d || d.pointerId !== e.pointerId) return;
    drag.current = null;
    setDragIndex(null);
    onChange(d.index, false);
  };
  const onKeyDown = (e) => {
    const forward = rtl ? 'ArrowLeft' : 'ArrowRight';
    const back = rtl ? 'ArrowRight' : 'ArrowLeft';
    const delta = e.key === forward || e.key === 'ArrowUp' ? 1 : e.key === back || e.key === 'ArrowDown' ? -1 : 0;
    if (!delta) return;
    e.preventDefault();
    e.stopPropagation();
    const i = Math.min(last, Math.max(0, shown + delta));
    if (i !== shown) onChange(i, false);
  };
  const at = (i) => `${(i / last) * 100}%`;
  return html`<div ref=${ref} class=${cx('bw-rv-stops', rtl && 'bw-rv-stops-rtl')} role="slider" tabindex="0"
    aria-label=${label} aria-valuemin="0" aria-valuemax=${last} aria-valuenow=${shown}
    aria-valuetext=${weightText(VARIANT_WEIGHT_STOPS[shown])}
    onPointerDown=${onPointerDown} onPointerMove=${onPointerMove} onPointerUp=${finish} onPointerCancel=${finish}
    onKeyDown=${onKeyDown}>
    <span class="bw-rv-stops-track"></span>
    <span class="bw-rv-stops-fill" style=${{ width: at(shown) }}></span>
    ${VARIANT_WEIGHT_STOPS.map((_, i) => html`<span key=${i}
      class=${cx('bw-rv-stops-tick', i === 2 && 'bw-rv-stops-default', i <= shown && 'bw-rv-stops-on')}
      style=${{ insetInlineStart: at(i) }}></span>`)}
    <span class="bw-rv-stops-knob" style=${{ insetInlineStart: at(shown) }}></span>
  </div>`;
}

export function WeightPopover({ state, context, itemKey }) {
  const weight = variantWeight(state, itemKey);
  const checked = context.checked.has(itemKey);
  const prob = context.prob(itemKey);
  const name = displayName(state, itemKey);
  return html`<div class="bw-rv-pop-body" data-popover="weight">
    <div class="bw-rv-pop-head">
      <span class="bw-rv-pop-title">${name} · ${t('Weight')}</span>
      ${weight !== DEFAULT_VARIANT_WEIGHT && html`<button type="button" class="bw-rv-link" data-action="reset-weight"
        onClick=${() => setWeight(itemKey, DEFAULT_VARIANT_WEIGHT)}>${t('Reset to 1×')}</button>`}
    </div>
    <div class="bw-rv-pop-line">
      <span class=${cx('bw-rv-badge', weight < DEFAULT_VARIANT_WEIGHT && 'bw-rv-rare')} data-badge>
        ${ltrIsolated(weightText(weight))}${checked ? ` · ${ltrIsolated(shareText(prob))}` : ''}</span>
      <span class="bw-rv-pop-detail" data-chance>${weightTier(weight)} · ${chanceLine(prob, checked)}</span>
    </div>
    <${StopSlider} index=${weightStopIndex(weight)} label=${t('Weight')}
      onChange=${(i, editing) => setWeight(itemKey, VARIANT_WEIGHT_STOPS[i], editing)} />
    <${QuickMarks} current=${weight} onPick=${(w) => setWeight(itemKey, w)} />
  </div>`;
}

// target: {effect} or {pack}; a mark applies to every checked variant of that group.
export function GroupWeightPopover({ title, target, close }) {
  const pick = (weight) => {
    if (target.pack) send('random_set_pack_weight', { pack: target.pack, weight });
    else send('random_set_group_weight', { effect: target.effect, weight });
    close();
  };
  return html`<div class="bw-rv-pop-body" data-popover="group">
    <div class="bw-rv-pop-head"><span class="bw-rv-pop-title">${title} · ${t('Set Group Weight')}</span></div>
    <div class="bw-rv-pop-detail">${t('Apply weight to all checked variants in this group')}</div>
    <${QuickMarks} current=${null} onPick=${pick} />
  </div>`;
}

export function GroupWeightPill({ share, onOpen }) {
  return html`<button type="button" class="bw-rv-chip bw-rv-group-pill" title=${t('Set Group Weight')} data-group-pill
    onClick=${onOpen}><${Icon} name="slider.horizontal.3" size=${10} weight="semibold" />
    ${ltrIsolated(shareText(share))}<${Icon} name="chevron.down" size=${9} weight="semibold" /></button>`;
}
