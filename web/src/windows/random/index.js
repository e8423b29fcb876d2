// The random window: the shuffle editor in a framed window with the preview button, and a footer
// that saves or rolls back the editing session the host keeps.
import { html, cx, useEffect, useRef, useCallback } from '../../core/lib.js';
import { styleSheet } from '../../core/style.js';
import { send } from '../../core/bridge.js';
import { host, useWindowShown, useWindowTitle } from '../../core/host.js';
import { useAppState } from '../../core/store.js';
import { useFitHeight, availableHeight } from '../../components/framed-window.js';
import { t, ltrIsolated } from '../../core/i18n.js';
import { Icon } from '../../core/icons.js';
import { Button } from '../../components/buttons.js';
import { WindowHeader } from '../../components/window-header.js';
import { useCompactFallback } from '../../components/compact-fallback.js';
import { RandomEffectView, useRandomUi, escapeRandomUi, isEditingName } from './random-view.js';
import { randomState } from '../../panel/model.js';
import { TooltipOverlay } from '../../panel/tooltip.js';
import { motionReduced } from './random-model.js';

styleSheet(new URL('./random.css', import.meta.url));

const MIN_HEIGHT = 420;
const SCREEN_MARGIN = 48;

// Enter saves and closes unless it belongs to something focused: a field, a control, the caption.
function enterIsForTheWindow(target) {
  if (!(target instanceof Element)) return true;
  if (target.closest('input, textarea, select, [contenteditable="true"]')) return false;
  if (target.closest('.bw-caption')) return false;
  return !target.closest('button, [role="slider"], [role="menuitem"]');
}

export default function RandomWindow({ language }) {
  const state = useAppState();
  const [ui, set] = useRandomUi();
  const random = randomState(state);
  const reduced = motionReduced(state);

  useWindowTitle('random');

  useEffect(() => send('random_session_begin'), []);
  useWindowShown(useCallback(() => send('random_session_begin'), []));
  useEffect(() => {
    const onFocus = () => send('clipboard_check');
    window.addEventListener('focus', onFocus);
    return () => window.removeEventListener('focus', onFocus);
  }, []);

  const shuffle = () => {
    if (!reduced) send('random_preview_shuffle');
  };
  const close = () => host.close();
  const finish = (type) => {
    send(type);
    close();
  };

  const keys = useRef(null);
  keys.current = { ui, set, shuffle, hasChanges: random.has_changes === true };
  useEffect(() => {
    const onKey = (e) => {
      if (e.defaultPrevented || e.isComposing) return;
      const k = keys.current;
      if (e.ctrlKey && !e.altKey && !e.metaKey && e.key.toLowerCase() === 't') {
        e.preventDefault();
        k.shuffle();
      } else if (e.key === 'Escape') {
        e.preventDefault();
        // The changes stay in force: closing is not cancelling.
        if (!escapeRandomUi(k.ui, k.set)) host.close();
      } else if (e.key === 'Enter' && !e.repeat && !isEditingName(k.ui) && enterIsForTheWindow(e.target)) {
        e.preventDefault();
        if (k.hasChanges) send('random_save');
        host.close();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const header = useRef(null);
  const content = useRef(null);
  const footer = useRef(null);
  const scrolling = useFitHeight({ header, content, footer },
    () => ({ min: MIN_HEIGHT, max: availableHeight() - SCREEN_MARGIN, round: Math.round }), []);

  const custom = random.custom_weight_count ?? 0;
  const count = random.variant_count ?? 0;
  const countText = custom > 0 ? t('%lld variants · Weighted', count) : t('%lld variants', count);
  // Where the title would be cut, the pill keeps only the count and the button only its icon.
  const titleRef = { get current() { return header.current?.querySelector('.bw-window-header-title') ?? null; } };
  const compact = useCompactFallback(header, titleRef, `${language}|${countText}`);
  return html`<div class="bw-framed">
    <div ref=${header} class="bw-framed-fixed">
      <${WindowHeader} symbol="shuffle" title=${t('Customize Random Shuffle')}>
        <span class=${cx('bw-rw-count', compact && 'bw-rw-compact')} data-variant-pill title=${countText}>
          ${compact ? t('%lld variants', count) : countText}
          ${compact && custom > 0 && html`<${Icon} name="slider.horizontal.3" size=${10} weight="semibold" />`}</span>
        <button type="button" class=${cx('bw-rw-shuffle', compact && 'bw-rw-compact')} disabled=${reduced} data-action="shuffle"
          title=${`${t('Shuffle Preview')} (${ltrIsolated('Ctrl+T')})`} aria-label=${t('Shuffle Preview')} onClick=${shuffle}>
          <${Icon} name="play.fill" size=${9} weight="semibold" />
          ${!compact && html`${t('Shuffle Preview')}<kbd class="bw-rw-kbd">${ltrIsolated('Ctrl+T')}</kbd>`}</button>
      </${WindowHeader}>
    </div>
    <div class="bw-framed-scroll" data-scrolling=${scrolling ? 'true' : 'false'}>
      <div ref=${content} class="bw-rw-content">
        <${RandomEffectView} state=${state} ui=${ui} set=${set} />
      </div>
    </div>
    <div class="bw-framed-line"></div>
    <footer ref=${footer} class="bw-framed-fixed bw-rw-footer">
      ${state?.settings?.sound_enabled === false && html`<span class="bw-rw-muted" data-muted>
        <${Icon} name="speaker.slash" size=${12} weight="medium" />${t('Sound is currently muted in the tray panel.')}</span>`}
      <span class="bw-rw-filler"></span>
      ${random.has_changes
        ? html`<${Button} data-action="cancel" onClick=${() => finish('random_discard')}>${t('Cancel')}</${Button}>
          <${Button} variant="primary" data-action="save" onClick=${() => finish('random_save')}>${t('Save & Done')}</${Button}>`
        : html`<${Button} variant="primary" data-action="done" onClick=${close}>${t('Done')}</${Button}>`}
    </footer>
    <${TooltipOverlay} />
  </div>`;
}
