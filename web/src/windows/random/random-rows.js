// The toolbar, the pack cards and their rows with the per-variant chips.
import { html, cx, useRef } from '../../core/lib.js';
import { send } from '../../core/bridge.js';
import { t, tk, ltrIsolated, formatNumber, formatSeconds } from '../../core/i18n.js';
import { Icon } from '../../core/icons.js';
import { VariantIcon } from '../../core/variant-icons.js';
import { DetentSlider } from '../../components/detent-slider.js';
import { FitText } from '../../components/fit-text.js';
import {
  DEFAULT_VARIANT_WEIGHT, variantKey, isMultiStyle, packEffects, packTitle, packMeta, packColorVars, effectTitle,
  effectSymbol, variantWeight, weightText, shareText, speedStep, speedText, multiplierText, resolvedSound, soundTitle,
  soundDetail,
} from '../../panel/model.js';
import { displayName, POPOVER_HEIGHT, POPOVER_WIDTH, popoverPlacement, soundMenuPlacement, motionReduced } from './random-model.js';
import { WeightMixer, GroupWeightPill } from './random-weights.js';
import { viewport } from './floating.js';

const TILT_DEGREES = 4.4;

const countText = (checked, all) => ltrIsolated(`${formatNumber(checked)} / ${formatNumber(all)}`);

function triState(keys, checked) {
  const n = keys.filter((k) => checked.has(k)).length;
  return n === 0 ? 'off' : n === keys.length ? 'on' : 'partial';
}

function CheckGlyph({ value }) {
  return html`<span class=${cx('bw-rv-check', `bw-rv-check-${value}`)} aria-hidden="true">
    ${value === 'on' && html`<${Icon} name="checkmark" size=${9} weight="heavy" />`}
    ${value === 'partial' && html`<${Icon} name="minus" size=${9} weight="heavy" />`}
  </span>`;
}

function Disclosure({ open, onClick, label }) {
  return html`<button type="button" class=${cx('bw-rv-disclosure', open && 'bw-rv-disclosure-open')}
    aria-expanded=${open ? 'true' : 'false'} aria-label=${label} onClick=${onClick}>
    <${Icon} name="chevron.forward" size=${10} weight="semibold" /></button>`;
}

// Rows lean toward the pointer with a glare that follows it.
function tiltHandlers(enabled) {
  if (!enabled) return {};
  return {
    onPointerMove: (e) => {
      const el = e.currentTarget;
      const r = el.getBoundingClientRect();
      const x = (e.clientX - r.left) / r.width;
      const y = (e.clientY - r.top) / r.height;
      el.style.transform = `perspective(600px) rotateX(${(y - 0.5) * -TILT_DEGREES}deg) rotateY(${(x - 0.5) * TILT_DEGREES}deg)`;
      el.style.setProperty('--bw-rv-glare-x', `${e.clientX - r.left}px`);
      el.style.setProperty('--bw-rv-glare-y', `${e.clientY - r.top}px`);
      el.classList.add('bw-rv-tilting');
    },
    onPointerLeave: (e) => {
      e.currentTarget.style.transform = '';
      e.currentTarget.classList.remove('bw-rv-tilting');
    },
  };
}

function PreviewButton({ state, itemKey }) {
  return html`<button type="button" class="bw-rv-icon-button" title=${t('Preview')} aria-label=${t('Preview')}
    data-preview=${itemKey} disabled=${motionReduced(state)} onClick=${() => send('random_preview', { key: itemKey })}>
    <${Icon} name="play.fill" size=${10} weight="semibold" /></button>`;
}

function FollowChip({ state, spec, style, itemKey, checked }) {
  const on = (state?.settings?.follow_cursor_variants ?? []).includes(itemKey);
  return html`<button type="button" class=${cx('bw-rv-chip', on && 'bw-rv-chip-on', !checked && 'bw-rv-dim')}
    aria-pressed=${on ? 'true' : 'false'} title=${`${t('Follow Cursor')} · ${t('Full-screen layer, more GPU')}`}
    data-follow=${itemKey} onClick=${() => send('toggle_follow_cursor', { effect: spec.id, style: style.id })}>
    <${CheckGlyph} value=${on ? 'on' : 'off'} /><${Icon} name="cursorarrow" size=${10} weight="semibold" /></button>`;
}

function SpeedChip({ state, spec, style, itemKey, checked, layers }) {
  const step = speedStep(state, itemKey);
  const open = (e) => layers.open({
    id: `speed:${itemKey}`, kind: 'speed', key: itemKey, effect: spec.id, style,
    place: popoverPlacement(e.currentTarget.getBoundingClientRect(), { width: POPOVER_WIDTH.speed, height: POPOVER_HEIGHT.speed }, viewport()),
  });
  return html`<button type="button" class=${cx('bw-rv-chip', step > 0 && 'bw-rv-chip-tinted', !checked && 'bw-rv-dim')}
    title=${t('Speed')} data-speed=${itemKey} onClick=${open}>${ltrIsolated(multiplierText(step))}</button>`;
}

export function SpeedPopover({ state, layer }) {
  const { key, effect, style } = layer;
  const step = speedStep(state, key);
  const seconds = formatSeconds((style.duration_ms ?? 1000) / (1 + step * 0.05) / 1000, 2);
  const sendStep = (next, editing) => send('set_variant_speed', { effect, style: style.id, step: next, editing });
  return html`<div class="bw-rv-pop-body" data-popover="speed">
    <div class="bw-rv-pop-head"><span class="bw-rv-pop-title">${displayName(state, key)} · ${t('Speed')}</span></div>
    <div class="bw-rv-pop-line"><span class="bw-rv-badge" data-badge>${ltrIsolated(speedText(step))} · ${ltrIsolated(seconds)}</span></div>
    <${DetentSlider} step=${step} label=${t('Speed')} valueText=${speedText(step)} onChange=${sendStep} />
    <div class="bw-rv-marks">
      ${[0, 5, 10, 15, 20].map((s) => html`<button type="button" key=${s} class=${cx('bw-rv-mark', s === step && 'bw-rv-mark-on')}
        onClick=${() => sendStep(s, false)}>${ltrIsolated(multiplierText(s))}</button>`)}
    </div>
  </div>`;
}

function SoundPicker({ state, spec, style, itemKey, checked, layers }) {
  const current = resolvedSound(state, itemKey, style);
  if (!current) return null;
  const soundOn = state?.settings?.sound_enabled !== false;
  const sounds = style.sounds ?? [current];
  const onClick = (e) => {
    if (sounds.length <= 1) {
      send('choose_sound', { effect: spec.id, style: style.id, sound: current });
      return;
    }
    const index = Math.max(0, sounds.indexOf(current));
    layers.open({
      id: `sound:${itemKey}`, kind: 'sound', key: itemKey, effect: spec.id, style, current,
      place: soundMenuPlacement(e.clientX, e.clientY, index, sounds.length, viewport()),
    });
  };
  return html`<button type="button" class=${cx('bw-rv-chip', 'bw-rv-sound', (!checked || !soundOn) && 'bw-rv-faded')}
    disabled=${!soundOn} title=${soundDetail(current)} data-sound=${itemKey} onClick=${onClick}>
    <${Icon} name="speaker.wave.2" size=${10} weight="semibold" /><${FitText} class="bw-rv-sound-name">${soundTitle(current)}</${FitText}>
    ${sounds.length > 1 && html`<${Icon} name="chevron.up.chevron.down" size=${8} weight="semibold" />`}</button>`;
}

export function SoundMenu({ layer, close }) {
  return (layer.style.sounds ?? []).map((sound) => html`<button type="button" role="menuitemradio" key=${sound}
    aria-checked=${sound === layer.current ? 'true' : 'false'}
    class=${cx('bw-rv-menu-item', sound === layer.current && 'bw-rv-menu-current')} title=${soundDetail(sound)}
    onClick=${() => {
      send('choose_sound', { effect: layer.effect, style: layer.style.id, sound });
      close();
    }}>${sound === layer.current ? html`<${Icon} name="checkmark" size=${10} weight="bold" />` : html`<span class="bw-rv-menu-gap"></span>`}
    ${soundTitle(sound)}</button>`);
}

// The controls at the end of a variant row.
function VariantControls({ state, context, spec, style, itemKey, ui, layers, embedded }) {
  const checked = context.checked.has(itemKey);
  if (ui.weightMode) {
    return html`<${WeightMixer} state=${state} context=${context} itemKey=${itemKey} embedded=${embedded} layers=${layers} />
      <${PreviewButton} state=${state} itemKey=${itemKey} />`;
  }
  const props = { state, spec, style, itemKey, checked, layers };
  return html`${style.follow_cursor && html`<${FollowChip} ...${props} />`}
    <${SpeedChip} ...${props} /><${SoundPicker} ...${props} /><${PreviewButton} state=${state} itemKey=${itemKey} />`;
}

function VariantRow({ state, context, spec, style, ui, layers, embedded, tilt, nested = false }) {
  const itemKey = variantKey(spec, style);
  const checked = context.checked.has(itemKey);
  const weight = variantWeight(state, itemKey);
  const title = nested ? tk(style.title_key) : effectTitle(state, spec.id);
  return html`<div class=${cx('bw-rv-row', nested && 'bw-rv-style-row', !checked && 'bw-rv-unchecked')} data-key=${itemKey}
    ...${tiltHandlers(tilt)}>
    <button type="button" class="bw-rv-row-main" role="checkbox" aria-checked=${checked ? 'true' : 'false'}
      aria-label=${displayName(state, itemKey)} onClick=${() => send('random_toggle_variant', { key: itemKey })}>
      <${CheckGlyph} value=${checked ? 'on' : 'off'} />
      <span class=${cx('bw-rv-tile', nested && 'bw-rv-tile-small')}>
        <${VariantIcon} effect=${spec.id} style=${nested ? style.id : undefined} fallback=${effectSymbol(spec.id)}
          size=${nested ? 13 : 15} /></span>
      <${FitText} class="bw-rv-row-title">${title}</${FitText}>
      ${weight !== DEFAULT_VARIANT_WEIGHT && !ui.weightMode && html`<span
        class=${cx('bw-rv-badge', weight < DEFAULT_VARIANT_WEIGHT && 'bw-rv-rare')} data-weight-badge>${ltrIsolated(weightText(weight))}</span>`}
    </button>
    <span class="bw-rv-row-controls">
      <${VariantControls} state=${state} context=${context} spec=${spec} style=${style} itemKey=${itemKey} ui=${ui}
        layers=${layers} embedded=${embedded} />
    </span>
  </div>`;
}

const groupShare = (context, keys) => keys.reduce((sum, k) => sum + context.prob(k), 0);

function openGroupPopover(layers, target, title, element) {
  layers.open({
    id: `group:${target.pack ?? target.effect}`, kind: 'group', target, title,
    place: popoverPlacement(element.getBoundingClientRect(), { width: POPOVER_WIDTH.group, height: POPOVER_HEIGHT.group }, viewport()),
  });
}

function GroupRow({ state, context, spec, ui, set, layers, embedded, tilt }) {
  const keys = spec.styles.map((s) => variantKey(spec, s));
  const checkedKeys = keys.filter((k) => context.checked.has(k));
  const open = ui.expanded.has(spec.id);
  const title = effectTitle(state, spec.id);
  const follow = state?.settings?.follow_cursor_variants ?? [];
  const weighted = checkedKeys.filter((k) => variantWeight(state, k) !== DEFAULT_VARIANT_WEIGHT).length;
  const following = checkedKeys.filter((k) => follow.includes(k)).length;
  const toggleOpen = () => set((u) => {
    const expanded = new Set(u.expanded);
    if (expanded.has(spec.id)) expanded.delete(spec.id);
    else expanded.add(spec.id);
    return { expanded };
  });
  const value = triState(keys, context.checked);
  return html`<div class=${cx('bw-rv-group', open && 'bw-rv-group-open')} data-effect=${spec.id}>
    <div class=${cx('bw-rv-row', 'bw-rv-group-row', value === 'off' && 'bw-rv-unchecked')} ...${tiltHandlers(tilt)}>
      <${Disclosure} open=${open} onClick=${toggleOpen} label=${title} />
      <button type="button" class="bw-rv-row-main" role="checkbox" aria-checked=${value === 'partial' ? 'mixed' : value === 'on' ? 'true' : 'false'}
        aria-label=${title} onClick=${() => send('random_toggle_group', { effect: spec.id })}>
        <${CheckGlyph} value=${value} />
        <span class="bw-rv-tile"><${VariantIcon} effect=${spec.id} fallback=${effectSymbol(spec.id)} size=${15} /></span>
        <${FitText} class="bw-rv-row-title">${title}</${FitText}>
        <span class="bw-rv-count">${countText(checkedKeys.length, keys.length)}</span>
      </button>
      <span class="bw-rv-row-controls">
        ${!open && !ui.weightMode && html`
          ${weighted > 0 && html`<span class="bw-rv-badge" title=${t('Adjust random weight')} data-group-weighted>
            <${Icon} name="slider.horizontal.3" size=${9} weight="semibold" />${formatNumber(weighted)}</span>`}
          ${following > 0 && html`<span class="bw-rv-badge" title=${t('Follow Cursor')} data-group-following>
            <${Icon} name="cursorarrow" size=${9} weight="semibold" />${formatNumber(following)}</span>`}
          ${context.custom > 0 && html`<span class="bw-rv-share">${ltrIsolated(shareText(groupShare(context, keys)))}</span>`}`}
        ${ui.weightMode && checkedKeys.length > 0 && html`<${GroupWeightPill} share=${groupShare(context, keys)}
          onOpen=${(e) => openGroupPopover(layers, { effect: spec.id }, title, e.currentTarget)} />`}
      </span>
    </div>
    ${open && html`<div class="bw-rv-styles">
      ${spec.styles.map((style) => html`<${VariantRow} key=${style.id} state=${state} context=${context} spec=${spec}
        style=${style} ui=${ui} layers=${layers} embedded=${embedded} tilt=${tilt} nested=${true} />`)}
    </div>`}
  </div>`;
}

export function PackCard({ state, context, pack, ui, set, layers, embedded }) {
  const effects = packEffects(state, pack);
  const keys = effects.flatMap((spec) => spec.styles.map((s) => variantKey(spec, s)));
  const checkedCount = keys.filter((k) => context.checked.has(k)).length;
  const collapsed = ui.collapsedPacks.has(pack);
  const title = packTitle(state, pack);
  const tilt = pack !== 'included' && !motionReduced(state);
  const value = triState(keys, context.checked);
  const toggleCollapsed = () => set((u) => {
    const collapsedPacks = new Set(u.collapsedPacks);
    if (collapsedPacks.has(pack)) collapsedPacks.delete(pack);
    else collapsedPacks.add(pack);
    return { collapsedPacks };
  });
  const share = groupShare(context, keys);
  return html`<section class=${cx('bw-rv-pack', collapsed && 'bw-rv-pack-collapsed')} data-pack=${pack} style=${packColorVars(pack)}>
    <header class="bw-rv-pack-head">
      <${Disclosure} open=${!collapsed} onClick=${toggleCollapsed} label=${title} />
      <button type="button" class="bw-rv-row-main" role="checkbox"
        aria-checked=${value === 'partial' ? 'mixed' : value === 'on' ? 'true' : 'false'} aria-label=${title}
        onClick=${() => send('random_toggle_pack', { pack })}>
        <${CheckGlyph} value=${value} />
        <span class="bw-rv-pack-symbol"><${Icon} name=${packMeta(state, pack).symbol} size=${12} weight="semibold" /></span>
        <${FitText} class="bw-rv-pack-title bw-phrased">${title}</${FitText}>
        ${pack === 'included' && html`<span class="bw-rv-pack-status">${t('Built-in')}</span>`}
      </button>
      <span class="bw-rv-filler"></span>
      ${ui.weightMode && checkedCount > 0 && html`<${GroupWeightPill} share=${share}
        onOpen=${(e) => openGroupPopover(layers, { pack }, title, e.currentTarget)} />`}
      ${!ui.weightMode && context.custom > 0 && html`<span class="bw-rv-share">${ltrIsolated(shareText(share))}</span>`}
      <span class="bw-rv-count">${countText(checkedCount, keys.length)}</span>
    </header>
    ${!collapsed && html`<div class="bw-rv-pack-body">
      ${effects.map((spec) => (!isMultiStyle(spec)
        ? html`<${VariantRow} key=${spec.id} state=${state} context=${context} spec=${spec} style=${spec.styles[0]}
            ui=${ui} layers=${layers} embedded=${embedded} tilt=${tilt} />`
        : html`<${GroupRow} key=${spec.id} state=${state} context=${context} spec=${spec} ui=${ui} set=${set}
            layers=${layers} embedded=${embedded} tilt=${tilt} />`))}
    </div>`}
  </section>`;
}

export function Toolbar({ state, ui, set, packs }) {
  const random = state?.random ?? {};
  const allCollapsed = packs.length > 0 && packs.every((p) => ui.collapsedPacks.has(p));
  const custom = random.custom_weight_count ?? 0;
  const weightLabel = ui.weightMode ? t('Done Weights') : custom > 0 ? t('Weights · %lld', custom) : t('Weights');
  return html`<div class="bw-rv-toolbar">
    <button type="button" class="bw-rv-tool" data-action="collapse-all"
      onClick=${() => set({ collapsedPacks: allCollapsed ? new Set() : new Set(packs) })}>
      ${allCollapsed ? t('Expand All') : t('Collapse All')}</button>
    <span class="bw-rv-tool-sep"></span>
    <button type="button" class="bw-rv-tool" data-action="select-all"
      disabled=${random.all_selected === true && !random.active_preset_id}
      onClick=${() => send('random_select_all')}>${t('Select All')}</button>
    <button type="button" class="bw-rv-tool" data-action="reset-defaults"
      onClick=${() => send('random_reset_defaults')}>${t('Reset Defaults')}</button>
    <span class="bw-rv-filler"></span>
    <button type="button" class=${cx('bw-rv-tool', 'bw-rv-weight-toggle', ui.weightMode && 'bw-rv-weight-on',
      !ui.weightMode && custom > 0 && 'bw-rv-weight-tinted')} aria-pressed=${ui.weightMode ? 'true' : 'false'}
      title=${t('Adjust random weight')} data-action="weight-mode" onClick=${() => set((u) => ({ weightMode: !u.weightMode }))}>
      <${Icon} name="slider.horizontal.3" size=${11} weight="semibold" />${weightLabel}</button>
  </div>`;
}
