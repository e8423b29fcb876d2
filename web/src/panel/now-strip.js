// The sticky strip above the library: what plays now, and the preview button.
import { html, cx, useRef, useState, useLayoutEffect } from '../core/lib.js';
import { styleSheet } from '../core/style.js';
import { send } from '../core/bridge.js';
import { t } from '../core/i18n.js';
import { Icon } from '../core/icons.js';
import { VariantIcon } from '../core/variant-icons.js';
import {
  settingsOf, effectSpec, effectTitle, effectSymbol, selectedStyle, isMultiStyle, styleTitle, randomSummary,
  effectStyleCounts,
  packOfEffect, packColorVars,
} from './model.js';
import { nav } from './nav.js';
import { useFocusRing, DotBackdrop } from './primitives.js';
import { FitText } from '../components/fit-text.js';

styleSheet(new URL('./now-strip.css', import.meta.url));

export function locateActiveEffect(state) {
  const s = settingsOf(state);
  if (!s.random_enabled) {
    const pack = packOfEffect(state, s.effect);
    if ((s.collapsed_packs ?? []).includes(pack)) send('toggle_pack_collapsed', { pack });
    nav.set({ inlineDrawerCollapsed: false });
  }
  nav.set((v) => ({ locateEffectPulse: v.locateEffectPulse + 1 }));
}

// A text that does not fit its line as it is: wider than its box, or made smaller or wrapped to do so.
const overflows = (el) => el && (el.scrollWidth > el.clientWidth + 0.5 || el.classList.contains('bw-fit-wrap')
  || Boolean(el.style.fontSize));

// Level 0: full; 1: without the "Ctrl+T" hint; 2: the play icon alone. A wider strip tries again; a
// text that still does not fit once the button is small shrinks and wraps (FitText).
function useFitLevel(rowRef, textRefs, key) {
  const [level, setLevel] = useState(0);
  const failedAt = useRef([]);
  useLayoutEffect(() => {
    failedAt.current = [];
    setLevel(0);
  }, [key]);
  useLayoutEffect(() => {
    const row = rowRef.current;
    const check = () => {
      const width = row.getBoundingClientRect().width;
      if (level > 0 && width > (failedAt.current[level - 1] ?? Infinity) + 0.5) return setLevel(level - 1);
      const [kicker, title] = textRefs.map((r) => r.current);
      const tooTight = level < 2 && (overflows(kicker) || overflows(title));
      if (tooTight) {
        failedAt.current[level] = width;
        setLevel(level + 1);
      }
    };
    check();
    const observer = new ResizeObserver(check);
    observer.observe(row);
    return () => observer.disconnect();
  }, [level, key]);
  return level;
}

export function PreviewPlayButton({ state, level = 0, item = 'now.preview', shuffle }) {
  const random = shuffle ?? Boolean(settingsOf(state).random_enabled);
  const ring = useFocusRing(item, 999);
  return html`<button type="button" ...${ring} class=${cx('bw-preview-button', level >= 2 && 'bw-preview-icon-only')}
    aria-label=${t('Preview Effect')} title=${t('Previews the current effect in the center of this screen (Ctrl+T)')}
    onClick=${() => send('play_test')}>
    <${Icon} name="play.fill" size=${10} weight="semibold" />
    ${level < 2 && html`<span class="bw-preview-label">${t(random ? 'Shuffle Preview' : 'Preview')}</span>`}
    ${level < 1 && html`<span class="bw-preview-hint">Ctrl+T</span>`}
  </button>`;
}

export function NowStrip({ state }) {
  const s = settingsOf(state);
  const random = Boolean(s.random_enabled);
  const row = useRef(null);
  const kicker = useRef(null);
  const titleRef = useRef(null);
  const ring = useFocusRing('now.locate', 12);
  let title;
  let emblem;
  let pack = 'included';
  let dirty = false;
  if (random) {
    const summary = randomSummary(state);
    dirty = summary.dirty;
    title = summary.presetId !== null
      ? t('%@ · %lld variants', summary.presetName, summary.variantCount)
      : effectStyleCounts(summary);
    emblem = html`<${Icon} name="shuffle" size=${15} weight="semibold" />`;
  } else {
    const spec = effectSpec(state, s.effect);
    const style = spec && selectedStyle(state, spec);
    pack = packOfEffect(state, s.effect);
    const styleName = spec && isMultiStyle(spec) ? styleTitle(spec, style) : '';
    title = [effectTitle(state, s.effect), styleName].filter(Boolean).join(' · ');
    emblem = html`<${VariantIcon} effect=${s.effect} style=${isMultiStyle(spec) ? style?.id : undefined} size=${17}
      fallback=${effectSymbol(s.effect)} />`;
  }
  const level = useFitLevel(row, [kicker, titleRef], `${random}|${title}`);
  return html`<div class=${cx('bw-now-strip', random ? 'bw-now-random' : 'bw-now-effect')} ref=${row}
    style=${random ? undefined : packColorVars(pack)}>
    ${!random && html`<${DotBackdrop} spacing=${11} radius=${0.65} />`}
    <button type="button" ...${ring} class="bw-now-locate" aria-label=${t('Locate active effect')}
      onClick=${() => locateActiveEffect(state)}>
      <span class="bw-now-emblem">${emblem}</span>
      <span class="bw-now-text">
        <${FitText} class="bw-now-kicker" elRef=${kicker}>${t(random ? 'Random Shuffle' : 'Current Exit')}</${FitText}>
        <span class="bw-now-title">
          ${dirty && html`<span class="bw-dirty-dot" role="img" aria-label=${t('Unsaved changes')}></span>`}<${FitText} class="bw-now-title-text" elRef=${titleRef}
            title=${title}>${title}</${FitText}></span>
      </span>
    </button>
    <${PreviewPlayButton} state=${state} level=${level} />
  </div>`;
}
