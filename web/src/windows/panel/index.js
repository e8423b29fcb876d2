// The tray panel: one 308 px card in a transparent strip beside the tray. The card reports its
// height to the host, which sizes and places the window; a press beside the card hides it.
import { html, cx, useRef, useState, useLayoutEffect, useEffect } from '../../core/lib.js';
import { styleSheet } from '../../core/style.js';
import { host, useWindowState, useWindowShown, useWindowHidden, useViewportSize } from '../../core/host.js';
import { useAppState } from '../../core/store.js';
import { reduceMotion } from '../../core/theme.js';
import { settingsOf } from '../../panel/model.js';
import { nav, presented, concealed } from '../../panel/nav.js';
import { usePanelKeyboard } from '../../panel/keyboard.js';
import { TooltipOverlay, clearTooltip } from '../../panel/tooltip.js';
import { PanelHeader } from '../../panel/header.js';
import { TabSwitcher } from '../../panel/tabs.js';
import { NowStrip } from '../../panel/now-strip.js';
import { EffectsLibrary } from '../../panel/library.js';
import { PackContextMenu } from '../../panel/pack-context.js';
import { VolumeDock, PanelFooter } from '../../panel/footer.js';
import { SetupCard, notesFor, Note } from '../../panel/cards.js';
import { GeneralSection } from '../../panel/general.js';

styleSheet(new URL('./panel.css', import.meta.url));

export const DEFAULT_BLEED = Object.freeze({ left: 44, top: 34, right: 44, bottom: 52 });
const MIN_HEIGHT = 42;
const SHOW_SETTLE_MS = 160;
const REVEAL_SAFETY_MS = 420;
const LATER_PANE_MS = 400;

// How far a scrolling card's content must shrink below the limit before the card stops
// scrolling: where the scrollbar takes no room of its own the scrolling rows are wider and wrap
// shorter, and without this margin a card whose content lies near the limit would switch between
// the two layouts (and animate its height) for ever.
const SCROLL_KEEP = 160;

// The card's height from its three parts; null while the page is not laid out yet. `scrolling`
// is whether the card scrolls now.
export function cardHeight(parts, maxHeight, scrolling = false) {
  const total = Math.ceil(parts.reduce((sum, h) => sum + h, 0));
  if (total <= MIN_HEIGHT) return null;
  const limited = maxHeight !== null && maxHeight !== undefined;
  const overflow = limited && (total > maxHeight || (scrolling && total > maxHeight - SCROLL_KEEP));
  return { height: overflow ? Math.min(total, maxHeight) : total, overflow };
}

// The tallest card the window can show: the host's figure, and never more than the window itself
// leaves inside the bleed (a window manager may keep the window shorter than the host asked).
export function cardLimit(maxHeight, viewportHeight, bleed) {
  const room = viewportHeight > 0 ? Math.floor(viewportHeight - bleed.top - bleed.bottom) : null;
  if (room === null || room < MIN_HEIGHT) return maxHeight ?? null;
  return maxHeight === null || maxHeight === undefined ? room : Math.min(maxHeight, room);
}

// Measures the card, reports each new height once, and says how the card should follow it.
function useCardHeight(refs, maxHeight, tab) {
  const [layout, setLayout] = useState({ height: null, overflow: false, animate: false });
  const reported = useRef(null);
  const shownAt = useRef(performance.now());
  const tracking = useRef({ active: false, timer: 0 });
  const measure = useRef(() => {});
  const measuredTab = useRef(tab);

  const scrolling = useRef({ overflow: false, maxHeight, tab });
  measure.current = () => {
    const [top, middle, bottom] = refs.map((r) => r.current?.getBoundingClientRect().height ?? 0);
    const kept = scrolling.current;
    const next = cardHeight([top, middle, bottom], maxHeight,
      kept.overflow && kept.maxHeight === maxHeight && kept.tab === tab);
    if (next) scrolling.current = { overflow: next.overflow, maxHeight, tab };
    if (!next) return;
    const now = performance.now();
    // The first measure of a new tab snaps however long its render took on a busy machine; the
    // time window covers what settles just after it.
    const switched = tab !== measuredTab.current;
    measuredTab.current = tab;
    const snap = switched || now < nav.get().tabSwitchInstantUntil || reduceMotion();
    const animate = !snap && now - shownAt.current > SHOW_SETTLE_MS && !tracking.current.active;
    if (next.height !== reported.current) {
      reported.current = next.height;
      host.resize(undefined, next.height, snap);
    }
    setLayout((l) => (l.height === next.height && l.overflow === next.overflow ? l
      : { height: next.height, overflow: next.overflow, animate }));
  };

  useLayoutEffect(() => {
    const observer = new ResizeObserver(() => measure.current());
    for (const r of refs) if (r.current) observer.observe(r.current);
    measure.current();
    return () => observer.disconnect();
  }, []);
  // A tab switch is measured in the commit that shows it, well inside its snap window even on a
  // busy machine, rather than when the resize observer gets round to it.
  useLayoutEffect(() => measure.current(), [maxHeight, tab]);

  const markShown = () => {
    shownAt.current = performance.now();
  };
  // An inner reveal animating its rows: the card follows without an animation of its own.
  const revealHandlers = {
    onTransitionStart: (e) => {
      if (e.propertyName !== 'grid-template-rows') return;
      clearTimeout(tracking.current.timer);
      tracking.current.active = true;
      tracking.current.timer = setTimeout(() => (tracking.current.active = false), REVEAL_SAFETY_MS);
    },
    onTransitionEnd: (e) => {
      if (e.propertyName !== 'grid-template-rows') return;
      clearTimeout(tracking.current.timer);
      tracking.current.active = false;
    },
  };
  revealHandlers.onTransitionCancel = revealHandlers.onTransitionEnd;
  return { layout, markShown, revealHandlers };
}

// A pane's rows are built once it has been shown, or once the window has shown the other.
function TabPane({ active, built, children, id }) {
  return html`<div class=${cx('bw-tab-pane', !active && 'bw-tab-pane-inactive')} data-pane=${id}
    data-tab-inactive=${active ? undefined : ''} aria-hidden=${active ? undefined : 'true'} inert=${!active}>${built ? children : null}</div>`;
}

// The tab not shown is built a moment after the window has shown, once its opening has played:
// on a first opening its rows added a third to the render the window waits for.
function useLaterPane() {
  const [ready, setReady] = useState(false);
  const timer = useRef(0);
  useEffect(() => () => clearTimeout(timer.current), []);
  const windowShown = () => {
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setReady(true), LATER_PANE_MS);
  };
  return [ready, windowShown];
}

export default function PanelPage() {
  const state = useAppState();
  const tab = nav.use((v) => v.tab);
  const { maxHeight, bleed: ownBleed, anchor } = useWindowState();
  const bleed = ownBleed ?? DEFAULT_BLEED;
  const limit = cardLimit(maxHeight, useViewportSize().height, bleed);
  const top = useRef(null);
  const middle = useRef(null);
  const bottom = useRef(null);
  const scroller = useRef(null);
  const card = useRef(null);
  const { layout, markShown, revealHandlers } = useCardHeight([top, middle, bottom], limit, tab);
  usePanelKeyboard('popover');
  const shownPanes = useRef(new Set());
  shownPanes.current.add(tab);
  const [laterPane, buildLaterPane] = useLaterPane();
  const built = (id) => laterPane || shownPanes.current.has(id);

  useEffect(() => {
    nav.set({ presentation: 'popover' });
    presented();
  }, []);
  useWindowShown(() => {
    markShown();
    presented();
    buildLaterPane();
    if (scroller.current) scroller.current.scrollTop = 0;
  });
  // Back at the top, the header's entrance at its start, while the window goes: its next opening
  // shows the frame drawn now.
  useWindowHidden(() => {
    clearTooltip();
    concealed();
    if (scroller.current) scroller.current.scrollTop = 0;
  });
  useEffect(() => {
    if (scroller.current) scroller.current.scrollTop = 0;
  }, [tab]);

  const onPress = (e) => {
    clearTooltip();
    if (card.current?.contains(e.target) || e.target.closest?.('[data-menu], .bw-tooltip')) return;
    host.close();
  };

  const settings = settingsOf(state);
  const notes = notesFor(state);
  const effects = tab === 'effects';
  const cardStyle = {
    left: `${bleed.left}px`,
    ...(anchor === 'top' ? { top: `${bleed.top}px` } : { bottom: `${bleed.bottom}px` }),
    ...(layout.height !== null ? { height: `${layout.height}px` } : {}),
  };
  return html`<div class="bw-panel-window" onPointerDown=${onPress}>
    <div ref=${card} class=${cx('bw-panel-card', layout.animate && 'bw-panel-card-animate')} data-panel-root
      data-anchor=${anchor} style=${cardStyle}>
      <div ref=${top} class="bw-panel-top">
        <${PanelHeader} presentation="popover" />
        <${TabSwitcher} />
        ${effects && html`<${NowStrip} state=${state} />`}
        <div class="bw-panel-line"></div>
      </div>
      <div ref=${scroller} class=${cx('bw-panel-middle', layout.overflow && 'bw-panel-middle-scrolls')}
        data-scrolling=${layout.overflow ? 'true' : 'false'} ...${revealHandlers}>
        <div ref=${middle} class="bw-panel-content">
          ${settings.onboarding_completed === false && html`<${SetupCard} />`}
          ${notes.map((n) => html`<${Note} key=${n.id} note=${n} />`)}
          <div class="bw-tab-panes">
            <${TabPane} id="effects" active=${effects} built=${built('effects')}>
              <${EffectsLibrary} state=${state} />
            </${TabPane}>
            <${TabPane} id="general" active=${!effects} built=${built('general')}>
              <${GeneralSection} state=${state} presentation="popover" />
            </${TabPane}>
          </div>
        </div>
      </div>
      <div ref=${bottom} class="bw-panel-bottom">
        ${effects && html`<${VolumeDock} />`}
        <${PanelFooter} />
      </div>
    </div>
    <${PackContextMenu} />
    <${TooltipOverlay} />
  </div>`;
}
