// Step 2's effect list: a section per pack with its tiles two to a row, and under the row of the
// chosen effect a drawer with its detail, its styles and its sounds. Each pick plays at once on
// the sample window.
import { html, cx, useState, useEffect, useRef, useLayoutEffect } from '../../core/lib.js';
import { t, tk, isRTL, formatNumber } from '../../core/i18n.js';
import { Icon } from '../../core/icons.js';
import { VariantIcon } from '../../core/variant-icons.js';
import { reduceMotion as systemReduceMotion } from '../../core/theme.js';
import { FitText } from '../../components/fit-text.js';
import {
  packIds, packMeta, packTitle, packColorVars, effectSpec, effectSymbol, soundTitle, soundDetail, styleDetail,
} from '../../panel/model.js';
import { drawerPath, caretFraction, tileRows } from '../../panel/drawer.js';
import { tooltipAnchor } from '../../panel/tooltip.js';
import { soundKey } from './flow.js';
import { listHeight, boxOf } from './layout.js';

// Effects whose shaders were asked for ahead, for the page's whole life.
const prewarmed = new Set();

// Subtitle of a tile: the style in view for a multi-style effect, else the sound that would play.
function tileSubtitle(flow, hooks, spec) {
  const styles = hooks.styleOptions(spec.id) ?? [];
  if (styles.length) {
    const selected = spec.id === flow.effect ? flow.activeStyle() : null;
    const remembered = flow.chosenStyles[spec.id];
    const stored = hooks.defaultStyleRaw(spec.id);
    const id = [selected, remembered, stored].find((s) => styles.some((o) => o.id === s)) ?? styles[0].id;
    return styles.find((s) => s.id === id)?.title ?? '';
  }
  const sound = spec.id === flow.effect ? flow.selectedSound
    : flow.chosenSounds[soundKey(spec.id, null)] ?? hooks.defaultSound(spec.id, null) ?? hooks.effectDefaultSound(spec.id);
  return soundTitle(sound);
}

function Tile({ flow, hooks, spec, pack }) {
  const selected = flow.effect === spec.id;
  const playing = selected && flow.phase === 'playing';
  const enabled = flow.phase === 'ready' || flow.phase === 'playing';
  const [tilt, setTilt] = useState(null);
  const tilts = pack !== 'included' && !flow.reduceMotion;
  const onEnter = (e) => {
    if (!prewarmed.has(spec.id)) {
      prewarmed.add(spec.id);
      hooks.prewarm(spec.id);
    }
    flow.setHover({ rect: boxOf(e.currentTarget.getBoundingClientRect()), pack });
  };
  const onMove = (e) => {
    if (!tilts) return;
    const r = e.currentTarget.getBoundingClientRect();
    setTilt({ x: (e.clientX - r.left) / r.width, y: (e.clientY - r.top) / r.height });
  };
  const onLeave = () => {
    setTilt(null);
    flow.setHover(null);
  };
  // The page's own bubble rather than the engine's: it goes with the press that chooses the tile,
  // the scroll that follows it and the pointer leaving.
  const tip = tooltipAnchor(`effect-${spec.id}`, { title: t('Plays this effect') });
  const transform = tilt
    ? `perspective(300px) rotateX(${((0.5 - tilt.y) * 12).toFixed(2)}deg) rotateY(${((tilt.x - 0.5) * 12).toFixed(2)}deg)`
    : undefined;
  return html`<button type="button" class=${cx('bw-ob-tile', selected && 'bw-ob-tile-selected')}
    data-effect=${spec.id} data-hover="effect" data-pack=${pack} disabled=${!enabled}
    data-tooltip=${tip['data-tooltip']} aria-description=${tip['aria-description']}
    aria-pressed=${selected ? 'true' : 'false'} style=${{ transform }}
    onPointerEnter=${(e) => (tip.onPointerEnter(e), onEnter(e))} onPointerMove=${onMove}
    onPointerLeave=${() => (tip.onPointerLeave(), onLeave())} onClick=${() => flow.choose(spec.id)}>
    <span class="bw-ob-tile-icon"><${VariantIcon} effect=${spec.id} fallback=${effectSymbol(spec.id)} size=${18} /></span>
    <span class="bw-ob-tile-text">
      <${FitText} class="bw-ob-tile-title" wrap=${false}>${tk(spec.title_key ?? spec.id)}</${FitText}>
      <${FitText} class="bw-ob-tile-subtitle" wrap=${false}>${tileSubtitle(flow, hooks, spec)}</${FitText}>
    </span>
    ${playing && html`<span class="bw-ob-tile-badge bw-ob-tile-playing" data-playing-badge>
      <${Icon} name="speaker.wave.2.fill" size=${10} weight="semibold" /></span>`}
    ${selected && !playing && html`<span class="bw-ob-tile-badge" data-selected-badge>
      <${Icon} name="checkmark" size=${10} weight="bold" /></span>`}
  </button>`;
}

function Drawer({ flow, hooks, spec, index, onCollapse }) {
  const box = useRef(null);
  const [size, setSize] = useState({ w: 0, h: 0 });
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return undefined;
    const read = () => setSize({ w: el.clientWidth, h: el.clientHeight });
    read();
    const observer = new ResizeObserver(read);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  const styles = hooks.styleOptions(spec.id) ?? [];
  const style = flow.activeStyle();
  const offeredStyle = styles.find((s) => s.id === style);
  const sounds = offeredStyle?.sounds?.length ? offeredStyle.sounds : hooks.effectSounds(spec.id) ?? [];
  const detail = styleDetail(spec, styles.length ? { id: style } : null);
  const muted = flow.muted;
  return html`<div class="bw-ob-drawer" ref=${box} data-drawer=${spec.id}>
    <svg class="bw-ob-drawer-outline" width=${size.w} height=${size.h} aria-hidden="true">
      <path d=${drawerPath(size.w, size.h, 0.5, caretFraction(index, isRTL()))} />
    </svg>
    <div class="bw-ob-drawer-head">
      <p class="bw-ob-drawer-detail">${detail}</p>
      <button type="button" class="bw-ob-drawer-collapse" data-action="collapse-drawer" onClick=${onCollapse}>
        ${t('Collapse')}</button>
    </div>
    ${styles.length > 0 && html`<div class="bw-ob-drawer-group">
      <span class="bw-ob-drawer-label">${t('Style')}</span>
      <div class="bw-ob-chip-row">${styles.map((s) => html`<button type="button" key=${s.id}
        class=${cx('bw-ob-option', s.id === style && 'bw-ob-option-on')} data-style=${s.id}
        onClick=${() => flow.chooseStyle(s.id)}>${s.title}</button>`)}</div>
    </div>`}
    <div class=${cx('bw-ob-drawer-group', muted && 'bw-ob-muted')}>
      <span class="bw-ob-drawer-label">${t('Sound')}</span>
      <div class="bw-ob-chip-row">
        ${sounds.map((s) => html`<button type="button" key=${s} disabled=${muted}
          class=${cx('bw-ob-option', s === flow.selectedSound && 'bw-ob-option-on')} data-sound=${s}
          onClick=${() => flow.chooseSound(s)}>${soundTitle(s)}</button>`)}
        <button type="button" class="bw-ob-option bw-ob-listen" disabled=${muted} data-action="listen"
          onClick=${() => flow.closeSample()}>
          <${Icon} name="play.fill" size=${9} weight="semibold" />${t('Listen')}</button>
      </div>
      <p class="bw-ob-sound-detail">${soundDetail(flow.selectedSound)}</p>
    </div>
  </div>`;
}

// The list's sections; `workHeight` is the work area's height, for the list's own cap.
export function EffectList({ flow, hooks, state, workHeight }) {
  const [collapsed, setCollapsed] = useState(() => new Set());
  const [drawerClosed, setDrawerClosed] = useState(false);
  const scroller = useRef(null);
  const content = useRef(null);
  const [contentHeight, setContentHeight] = useState(null);

  useLayoutEffect(() => {
    const el = content.current;
    if (!el) return undefined;
    const read = () => setContentHeight(el.scrollHeight);
    read();
    const observer = new ResizeObserver(read);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  // Another effect opens its drawer again and, 30 ms later, scrolls just enough to show it.
  const lastEffect = useRef(flow.effect);
  useEffect(() => {
    if (lastEffect.current === flow.effect) return undefined;
    lastEffect.current = flow.effect;
    setDrawerClosed(false);
    const timer = setTimeout(() => scrollToDrawer(scroller.current, flow.reduceMotion || systemReduceMotion()), 30);
    return () => clearTimeout(timer);
  }, [flow.effect]);

  const packs = packIds(state).map((id) => packMeta(state, id)).filter((p) => p.effects.length > 0);
  const toggle = (id) => setCollapsed((s) => {
    const next = new Set(s);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    return next;
  });
  return html`<div class="bw-ob-list" ref=${scroller} data-effect-list
    style=${{ height: `${listHeight(contentHeight, workHeight, flow.reduceMotion)}px` }}>
    <div class="bw-ob-list-content" ref=${content}>
      ${packs.map((pack) => {
        const open = !collapsed.has(pack.id);
        const specs = pack.effects.map((id) => effectSpec(state, id)).filter(Boolean);
        const holdsChoice = pack.effects.includes(flow.effect);
        const { rows, drawerAfter } = tileRows(specs, specs.find((s) => s.id === flow.effect) ?? null);
        return html`<section key=${pack.id} class="bw-ob-pack" style=${packColorVars(pack.id)} data-pack-section=${pack.id}>
          <button type="button" class="bw-ob-pack-toggle" aria-expanded=${open ? 'true' : 'false'}
            onClick=${() => toggle(pack.id)}>
            <${Icon} name="chevron.down" size=${10} weight="semibold" class=${cx('bw-ob-chevron', !open && 'bw-ob-chevron-closed')} />
            <${Icon} name=${pack.symbol} size=${12} weight="semibold" class="bw-ob-pack-symbol" />
            <span class="bw-ob-pack-title bw-phrased">${packTitle(state, pack.id)}</span>
            ${!open && holdsChoice && html`<span class="bw-ob-pack-choice" data-pack-choice>${hooks.effectTitle(flow.effect)}</span>`}
            <span class="bw-ob-pack-count">${formatNumber(specs.length)}</span>
          </button>
          ${open && rows.map((row, i) => html`<div key=${i} class="bw-ob-row-group">
            <div class="bw-ob-tile-row">${row.map((spec) => html`<${Tile} key=${spec.id} flow=${flow} hooks=${hooks}
              spec=${spec} pack=${pack.id} />`)}</div>
            ${i === drawerAfter && !drawerClosed && html`<${Drawer} flow=${flow} hooks=${hooks}
              spec=${effectSpec(state, flow.effect)} index=${specs.findIndex((s) => s.id === flow.effect)}
              onCollapse=${() => setDrawerClosed(true)} />`}
          </div>`)}
        </section>`;
      })}
    </div>
  </div>`;
}

// Scrolls the list just enough to show the drawer with a 10 px margin, over 200 ms (cubic
// ease-out), or at once.
function scrollToDrawer(list, instant) {
  const drawer = list?.querySelector('[data-drawer]');
  if (!drawer) return;
  const l = list.getBoundingClientRect();
  const d = drawer.getBoundingClientRect();
  let delta = 0;
  if (d.bottom + 10 > l.bottom) delta = d.bottom + 10 - l.bottom;
  if (d.top - 10 - delta < l.top) delta = d.top - 10 - l.top;
  if (Math.abs(delta) < 0.5) return;
  const from = list.scrollTop;
  if (instant) {
    list.scrollTop = from + delta;
    return;
  }
  const start = performance.now();
  const step = () => {
    const p = Math.min(1, (performance.now() - start) / 200);
    list.scrollTop = from + delta * (1 - (1 - p) ** 3);
    if (p < 1) requestAnimationFrame(step);
  };
  requestAnimationFrame(step);
}
