// The effect library of the "Close Effect" tab: the random banner, one accordion section per
// pack with its effect tiles, and the stage drawer under the chosen effect.
import { html, cx, useRef, useState, useLayoutEffect, useEffect } from '../core/lib.js';
import { styleSheet } from '../core/style.js';
import { send } from '../core/bridge.js';
import { t, isRTL, ltrIsolated, formatNumber } from '../core/i18n.js';
import { Icon } from '../core/icons.js';
import { VariantIcon } from '../core/variant-icons.js';
import { reduceMotion } from '../core/theme.js';
import { Switch } from '../components/switch.js';
import { DetentSlider } from '../components/detent-slider.js';
import { FitText } from '../components/fit-text.js';
import {
  settingsOf, visiblePacks, packMeta, packTitle, packColorVars, effectSpec, effectTitle, effectSymbol, effectDetail,
  selectedStyle, isMultiStyle, styleTitle, styleDetail, variantKey, selectedSound, followCursorOn, speedStep,
  speedText, multiplierText, speedBadge, speedSubtitle, soundTitle, soundDetail, randomSummary, randomOf, foldChip,
  foldChipIcon, packOfEffect, effectStyleCounts,
} from './model.js';
import { nav, jumps } from './nav.js';
import { useFocusRing, SectionTitle, Chip, PackStatusLabel, Chevron, StatusDot } from './primitives.js';
import { drawerPath, caretFraction, tileRows } from './drawer.js';
import { openPackContextMenu } from './pack-context.js';

styleSheet(new URL('./library.css', import.meta.url));
styleSheet(new URL('./drawer.css', import.meta.url));

export { drawerPath };
export const packVars = packColorVars;

const SPEED_MARKS = [0, 5, 10, 15, 20];

export function randomSubtitle(summary) {
  if (summary.presetId !== null) {
    return t(summary.customWeightCount > 0 ? '%@ · %lld variants · Weighted' : '%@ · %lld variants',
      summary.presetName, summary.variantCount);
  }
  const counts = effectStyleCounts(summary);
  return summary.customWeightCount > 0 ? `${counts} · ${t('Weighted')}` : counts;
}

export function OptionChip({ item, selected, onClick, icon, children, radius = 12, title }) {
  return html`<${Chip} item=${item} selected=${selected} onClick=${onClick} radius=${radius} title=${title}>
    ${icon}${children}</${Chip}>`;
}

export function FollowCursorRow({ state, spec, style }) {
  const on = followCursorOn(state, spec, style);
  const ring = useFocusRing(`follow.${spec.id}`, 8);
  return html`<button type="button" ...${ring} class="bw-follow-row" role="switch" aria-checked=${on ? 'true' : 'false'}
    title=${t('Expands the animation canvas across the whole screen to follow your pointer, using more GPU than rendering only the closed window.')}
    onClick=${() => send('toggle_follow_cursor', { effect: spec.id, style: style.id })}>
    <${Icon} name="cursorarrow" size=${13} weight="semibold" class="bw-follow-icon" />
    <span class="bw-follow-text">
      <span class="bw-follow-title">${t('Follow Cursor')}</span>
      <span class="bw-follow-detail">${t('Full-screen layer, more GPU')}</span>
    </span>
    <${Switch} on=${on} small=${true} tint="var(--bw-pk-accent)" onTint="var(--bw-pk-on-accent)" />
  </button>`;
}

export function SpeedCard({ state, spec, style, item = `speed.${spec.id}` }) {
  const step = speedStep(state, variantKey(spec, style));
  const send_ = (s, editing) => send('set_variant_speed', { effect: spec.id, style: style?.id, step: s, editing });
  const sliderRing = useFocusRing(`${item}.slider`, 9);
  return html`<div class=${cx('bw-speed-card', step > 0 && 'bw-speed-card-on')}>
    <div class="bw-speed-head">
      <${Icon} name="gauge" size=${13} weight="semibold" class="bw-speed-icon" />
      <span class="bw-speed-text">
        <span class="bw-speed-title">${t('Speed')}</span>
        <span class="bw-speed-detail">${speedSubtitle(step)}</span>
      </span>
      <span class="bw-speed-badge">${ltrIsolated(speedBadge(style?.duration_ms, step))}</span>
    </div>
    <div class="bw-speed-slider" ...${sliderRing}>
      <${DetentSlider} step=${step} accent="var(--bw-pk-accent)" label=${t('Speed')} valueText=${speedText(step)}
        onChange=${send_} />
    </div>
    <div class="bw-speed-marks">
      ${SPEED_MARKS.map((m) => html`<${SpeedMark} key=${m} item=${`${item}.mark${m}`} mark=${m} on=${m === step}
        onClick=${() => send_(m, false)} />`)}
    </div>
  </div>`;
}

function SpeedMark({ item, mark, on, onClick }) {
  const ring = useFocusRing(item, 6);
  return html`<button type="button" ...${ring} class=${cx('bw-speed-mark', on && 'bw-speed-mark-on')} onClick=${onClick}>
    ${ltrIsolated(mark === 0 ? t('Normal') : multiplierText(mark))}</button>`;
}

export function RandomBanner({ state, showPresets = true }) {
  const s = settingsOf(state);
  const on = Boolean(s.random_enabled);
  const summary = randomSummary(state);
  const presets = Array.isArray(randomOf(state).presets) ? randomOf(state).presets : [];
  const ring = useFocusRing('random.banner', 8);
  const customizeRing = useFocusRing('random.customize', 10);
  return html`<div class=${cx('bw-random-banner', on && 'bw-random-banner-on')} data-random-banner>
    <button type="button" ...${ring} class="bw-random-row" role="switch" aria-checked=${on ? 'true' : 'false'}
      onClick=${() => send('set_random', { on: !on })}>
      <span class="bw-random-icon"><${Icon} name="shuffle" size=${14} weight="semibold" /></span>
      <span class="bw-random-text">
        <span class="bw-random-title">${t('Random Shuffle')}</span>
        <span class="bw-random-subtitle">
          ${summary.dirty && html`<span class="bw-dirty-dot" role="img" aria-label=${t('Unsaved changes')}></span>`}
          <${FitText} class="bw-random-subtitle-text"
            title=${randomSubtitle(summary)}>${randomSubtitle(summary)}</${FitText}>
        </span>
      </span>
      <${Switch} on=${on} small=${true} />
    </button>
    ${on && showPresets && html`<div class="bw-random-presets">
      <div class="bw-random-presets-head">
        <span class="bw-random-presets-title">${t('Quick Presets')}</span>
        <button type="button" ...${customizeRing} class="bw-preset-pill bw-preset-customize" onClick=${() => jumps.random()}>
          ${t('Customize…')}</button>
      </div>
      <div class="bw-random-preset-pills">
        ${presets.map((p) => html`<${PresetPill} key=${p.id} preset=${p} active=${p.id === summary.presetId} />`)}
      </div>
    </div>`}
  </div>`;
}

function PresetPill({ preset, active }) {
  const ring = useFocusRing(`preset.${preset.id}`, 10);
  const usable = preset.usable !== false;
  return html`<button type="button" ...${ring} class=${cx('bw-preset-pill', active && 'bw-preset-pill-active')}
    aria-pressed=${active ? 'true' : 'false'} disabled=${!usable}
    title=${usable ? undefined : t('Needs at least 2 variants to apply')}
    onClick=${() => send('apply_random_preset', { id: preset.id })}>
    ${preset.weight_count > 0 && html`<${Icon} name="slider.horizontal.3" size=${10} weight="semibold" />`}
    <${FitText} class="bw-preset-pill-name" title=${preset.name}>${preset.name}</${FitText}>
  </button>`;
}

function useTilt(enabled) {
  const [tilt, setTilt] = useState(null);
  if (!enabled) return { tilt: null, handlers: {} };
  return {
    tilt,
    handlers: {
      onPointerMove: (e) => {
        if (reduceMotion()) return;
        const r = e.currentTarget.getBoundingClientRect();
        setTilt({ x: (e.clientX - r.left) / r.width, y: (e.clientY - r.top) / r.height });
      },
      onPointerLeave: () => setTilt(null),
    },
  };
}

export function EffectTile({ state, spec, pack, selected }) {
  const style = selectedStyle(state, spec);
  const step = speedStep(state, variantKey(spec, style));
  const subtitle = isMultiStyle(spec) ? styleTitle(spec, style) : soundTitle(selectedSound(state, spec, style) ?? '');
  const ring = useFocusRing(`tile.${spec.id}`, 8);
  const { tilt, handlers } = useTilt(pack !== 'included');
  const transform = tilt
    ? `perspective(300px) rotateX(${(0.5 - tilt.y) * 12}deg) rotateY(${(tilt.x - 0.5) * 12}deg)` : undefined;
  const choose = () => {
    nav.set({ inlineDrawerCollapsed: false });
    send('choose_effect', { effect: spec.id });
  };
  return html`<button type="button" ...${ring} ...${handlers} class=${cx('bw-tile', selected && 'bw-tile-selected')}
    data-effect=${spec.id} aria-pressed=${selected ? 'true' : 'false'} aria-description=${effectDetail(spec.id)}
    style=${{ ...ring.style, transform }} onClick=${choose}>
    ${tilt && html`<span class="bw-tile-glare" style=${{ '--x': `${tilt.x * 100}%`, '--y': `${tilt.y * 100}%` }}></span>`}
    <span class="bw-tile-well"><${Icon} name=${effectSymbol(spec.id)} size=${13} weight="semibold" /></span>
    <span class="bw-tile-text">
      <${FitText} class="bw-tile-title">${effectTitle(state, spec.id)}</${FitText}>
      <${FitText} class="bw-tile-subtitle">${subtitle}${step > 0 && html` <b class="bw-tile-speed">${ltrIsolated(speedText(step))}</b>`}</${FitText}>
    </span>
    ${selected && html`<span class="bw-tile-check"><${Icon} name="checkmark" size=${8} weight="heavy" /></span>`}
  </button>`;
}

function useSize(ref) {
  const [size, setSize] = useState({ w: 0, h: 0 });
  useLayoutEffect(() => {
    const el = ref.current;
    const measure = () => {
      const r = el.getBoundingClientRect();
      setSize((s) => (Math.abs(s.w - r.width) < 0.5 && Math.abs(s.h - r.height) < 0.5 ? s : { w: r.width, h: r.height }));
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  return size;
}

function ListenButton({ disabled }) {
  const [pulse, setPulse] = useState(0);
  const ring = useFocusRing('drawer.listen', 10);
  return html`<button type="button" ...${ring} class="bw-listen" aria-label=${t('Listen to Sound')} disabled=${disabled}
    onClick=${() => {
      setPulse((p) => p + 1);
      send('play_test');
    }}>
    <span key=${pulse} class=${cx('bw-listen-icon', pulse > 0 && 'bw-listen-bounce')}>
      <${Icon} name="speaker.wave.2.fill" size=${11} weight="semibold" /></span>
    ${t('Listen')}
  </button>`;
}

// The sound of a variant: "Listen", the style's sounds as chips and the chosen one's detail,
// dimmed while sound is off.
export function SoundGroup({ state, spec, style }) {
  const sound = selectedSound(state, spec, style);
  const soundOn = settingsOf(state).sound_enabled !== false;
  return html`<div class=${cx('bw-drawer-group', 'bw-sound-group', !soundOn && 'bw-sound-group-off')}>
    <div class="bw-drawer-label-row">
      <span class="bw-drawer-label">${t('Sound')}</span>
      <${ListenButton} disabled=${!soundOn} />
    </div>
    <div class="bw-drawer-chips">
      ${(style.sounds ?? []).map((id) => html`<${OptionChip} key=${id} item=${`sound.${spec.id}.${id}`}
        selected=${id === sound} title=${soundDetail(id)}
        onClick=${() => send('choose_sound', { effect: spec.id, style: style.id, sound: id })}>${soundTitle(id)}</${OptionChip}>`)}
    </div>
    ${sound && html`<p class="bw-drawer-sound-detail">${soundDetail(sound)}</p>`}
  </div>`;
}

export function StageDrawer({ state, spec, fraction, drawerRef }) {
  const box = useRef(null);
  const { w, h } = useSize(box);
  const style = selectedStyle(state, spec);
  const foldRing = useFocusRing('drawer.fold', 10);
  const multi = isMultiStyle(spec);
  return html`<div class="bw-drawer" ref=${(el) => {
    box.current = el;
    if (drawerRef) drawerRef.current = el;
  }} data-drawer=${spec.id} data-caret=${String(fraction)}>
    ${w > 0 && html`<svg class="bw-drawer-outline" width=${w} height=${h} aria-hidden="true">
      <path d=${drawerPath(w, h, 0.6, fraction)} fill="var(--bw-card)" />
      <path d=${drawerPath(w, h, 0.6, fraction)} fill="none" stroke="color-mix(in srgb, var(--bw-pk-accent) 58%, transparent)"
        stroke-width="1.2" />
    </svg>`}
    <div class="bw-drawer-content">
      <div class="bw-drawer-head">
        <p class="bw-drawer-detail">${styleDetail(spec, style)}</p>
        <button type="button" ...${foldRing} class="bw-drawer-fold" title=${t('Collapse')} aria-label=${t('Collapse')}
          onClick=${() => nav.set({ inlineDrawerCollapsed: true })}>
          <${Icon} name="chevron.up" size=${10} weight="bold" /></button>
      </div>
      ${multi && html`<div class="bw-drawer-group">
        <span class="bw-drawer-label">${t('Style')}</span>
        <div class="bw-drawer-chips">
          ${spec.styles.map((st) => html`<${OptionChip} key=${st.id} item=${`style.${spec.id}.${st.id}`} radius=${7}
            selected=${st.id === style.id} onClick=${() => send('choose_style', { effect: spec.id, style: st.id })}
            icon=${html`<${VariantIcon} effect=${spec.id} style=${st.id} size=${13} fallback=${effectSymbol(spec.id)} />`}>
            ${t(st.title_key)}</${OptionChip}>`)}
        </div>
      </div>`}
      ${style?.follow_cursor && html`<${FollowCursorRow} state=${state} spec=${spec} style=${style} />`}
      ${style && html`<${SpeedCard} state=${state} spec=${spec} style=${style} />`}
      ${style && html`<${SoundGroup} state=${state} spec=${spec} style=${style} />`}
    </div>
  </div>`;
}

function PackSection({ state, pack, target, drawerRef }) {
  const s = settingsOf(state);
  const meta = packMeta(state, pack);
  const open = !(s.collapsed_packs ?? []).includes(pack);
  const chosenHere = !s.random_enabled && packOfEffect(state, s.effect) === pack && meta.effects.includes(s.effect);
  const ring = useFocusRing(`pack.${pack}`, 8);
  const rtl = isRTL();
  const specs = meta.effects.map((id) => effectSpec(state, id)).filter(Boolean);
  const { rows, drawerAfter } = tileRows(meta.effects, target && meta.effects.includes(target) ? target : null);
  const onContext = (e) => {
    e.preventDefault();
    openPackContextMenu(pack, e.clientX, e.clientY);
  };
  return html`<section class=${cx('bw-pack', open && 'bw-pack-open')} style=${packColorVars(pack)} data-pack=${pack}>
    <button type="button" ...${ring} class="bw-pack-header" aria-expanded=${open ? 'true' : 'false'}
      onClick=${() => send('toggle_pack_collapsed', { pack })} onContextMenu=${onContext}>
      <${Chevron} open=${open} size=${9} />
      <span class="bw-pack-symbol"><${Icon} name=${meta.symbol} size=${13} weight="semibold" /></span>
      <${FitText} class="bw-pack-title">${packTitle(state, pack)}</${FitText}>
      <span class="bw-pack-count">${ltrIsolated(formatNumber(specs.length))}</span>
      <${PackStatusLabel} pack=${pack} />
      ${!open && chosenHere && html`<span class="bw-pack-current" data-current-tag>
        <${StatusDot} color="var(--bw-pk-accent)" size=${5} /><${FitText}>${effectTitle(state, s.effect)}</${FitText}></span>`}
    </button>
    ${open && html`<div class="bw-pack-body">
      ${specs.length === 0 && html`<p class="bw-pack-empty">${t('No uncategorized effects yet')}</p>`}
      ${rows.map((row, i) => html`<div class="bw-tile-row" key=${row.join()}>
          ${row.map((id) => html`<${EffectTile} key=${id} state=${state} spec=${effectSpec(state, id)} pack=${pack}
            selected=${!s.random_enabled && s.effect === id} />`)}
        </div>
        ${i === drawerAfter && html`<${StageDrawer} key="drawer" state=${state} spec=${effectSpec(state, target)}
          fraction=${caretFraction(meta.effects.indexOf(target), rtl)} drawerRef=${drawerRef} />`}`)}
    </div>`}
  </section>`;
}

function FoldChip({ state }) {
  const chip = foldChip(state);
  const ring = useFocusRing('library.fold', 10);
  const [type, payload] = chip.message;
  return html`<button type="button" ...${ring} class="bw-fold-chip" data-fold=${chip.title} onClick=${() => send(type, payload)}>
    <${Icon} name=${foldChipIcon(chip)} size=${10} weight="semibold" /><${FitText} class="bw-fold-chip-label">${chip.title}</${FitText}></button>`;
}

export function EffectsLibrary({ state }) {
  const s = settingsOf(state);
  const collapsed = nav.use((v) => v.inlineDrawerCollapsed);
  const pulse = nav.use((v) => v.locateEffectPulse);
  const target = s.random_enabled || collapsed || !effectSpec(state, s.effect) ? null : s.effect;
  const drawerRef = useRef(null);
  const bannerRef = useRef(null);
  const lastEffect = useRef(s.effect);
  const behavior = () => (reduceMotion() ? 'auto' : 'smooth');

  useEffect(() => {
    if (lastEffect.current === s.effect) return;
    lastEffect.current = s.effect;
    if (s.random_enabled) return;
    nav.set({ inlineDrawerCollapsed: false });
    requestAnimationFrame(() => drawerRef.current?.scrollIntoView({ block: 'nearest', behavior: behavior() }));
  }, [s.effect]);
  useEffect(() => {
    if (pulse === 0) return;
    requestAnimationFrame(() => {
      if (s.random_enabled) bannerRef.current?.querySelector('[data-random-banner]')?.scrollIntoView({ block: 'start', behavior: behavior() });
      else drawerRef.current?.scrollIntoView({ block: 'center', behavior: behavior() });
    });
  }, [pulse]);

  return html`<section class="bw-library">
    <${SectionTitle} trailing=${html`<${FoldChip} state=${state} />`}>${t('Effect Library')}</${SectionTitle}>
    <div class="bw-library-card" ref=${bannerRef}>
      <${RandomBanner} state=${state} showPresets=${true} />
      ${visiblePacks(state).map((pack) => html`<${PackSection} key=${pack} state=${state} pack=${pack} target=${target}
        drawerRef=${drawerRef} />`)}
    </div>
  </section>`;
}
