// The settings dashboard: a stage hairline, the sidebar with its splitter and the workspace.
import { html, cx, useRef, useState, useEffect } from '../../core/lib.js';
import { styleSheet } from '../../core/style.js';
import { send, on } from '../../core/bridge.js';
import { host, windowParams, useWindowShown, useWindowTitle } from '../../core/host.js';
import { useAppState, getState } from '../../core/store.js';
import { t, isRTL } from '../../core/i18n.js';
import { reduceMotion } from '../../core/theme.js';
import { settingsOf, statusPresentation, visiblePacks } from '../../panel/model.js';
import { nav, navigate, switchTab, presented } from '../../panel/nav.js';
import { usePanelKeyboard } from '../../panel/keyboard.js';
import { TooltipOverlay, clearTooltip } from '../../panel/tooltip.js';
import { PackContextMenu } from '../../panel/pack-context.js';
import { Hairline } from '../../panel/hairline.js';
import { Sidebar } from './sidebar.js';
import { Workspace } from './workspace.js';
import { DiagnosticSheet } from '../history/history-forms.js';
import { resolveParams, initialDashboardNav, splitterController, isRail, storedSidebarWidth } from './layout.js';

styleSheet(new URL('./settings.css', import.meta.url));

export { resolveParams };

const CROSSING_MS = 320;

nav.set(initialDashboardNav(windowParams));

function applyParams(params) {
  const { route, patch } = resolveParams(params);
  if (params.route) {
    nav.set(patch);
    navigate(route);
  } else if (params.tab) {
    switchTab(params.tab === 'general' ? 'general' : 'effects');
  }
}

// Drops pack routes that are no longer shown; a vanished current pack route goes to the overview.
function usePackRoutes(state) {
  const packs = visiblePacks(state).join();
  useEffect(() => {
    const shown = new Set(visiblePacks(getState()).map((p) => `pack:${p}`));
    const v = nav.get();
    const kept = v.visitedRoutes.filter((r) => !r.startsWith('pack:') || shown.has(r));
    if (kept.length !== v.visitedRoutes.length) nav.set({ visitedRoutes: kept });
    if (v.dashboardRoute.startsWith('pack:') && !shown.has(v.dashboardRoute)) navigate('overview');
  }, [packs]);
}

function useSidebarWidth(stored) {
  const controller = useRef(null);
  if (!controller.current) controller.current = splitterController(stored, (width) => send('set_sidebar_width', { width, editing: false }));
  const [width, setWidth] = useState(controller.current.width);
  const [crossing, setCrossing] = useState(false);
  const timer = useRef(0);
  useEffect(() => {
    if (controller.current.dragging) return;
    controller.current.setStored(stored);
    setWidth(controller.current.width);
  }, [stored]);
  const show = (next) => {
    if (isRail(next) !== isRail(width) && !reduceMotion()) {
      setCrossing(true);
      clearTimeout(timer.current);
      timer.current = setTimeout(() => setCrossing(false), CROSSING_MS);
    }
    setWidth(next);
  };
  const handlers = {
    onPointerDown: (e) => {
      if (e.button !== 0) return;
      e.currentTarget.setPointerCapture?.(e.pointerId);
      controller.current.press(e.screenX);
    },
    onPointerMove: (e) => {
      if (controller.current.move(e.screenX, isRTL())) show(controller.current.width);
    },
    onPointerUp: () => controller.current.release(),
    onPointerCancel: () => controller.current.release(),
    onDblClick: () => show(controller.current.doubleClick()),
  };
  return { width, crossing, handlers, dragging: () => controller.current.dragging };
}

export default function SettingsPage() {
  const state = useAppState();
  const s = settingsOf(state);
  const { width, crossing, handlers } = useSidebarWidth(s.dashboard_sidebar_width);
  const rail = isRail(width);
  usePanelKeyboard('window');
  usePackRoutes(state);
  useWindowShown(() => presented());
  useEffect(() => {
    const stops = [
      on('window_params', (m) => {
        const params = Object.fromEntries(new URLSearchParams(typeof m.query === 'string' ? m.query : '').entries());
        applyParams(params);
      }),
      on('feedback_prefill', (m) => {
        nav.set((v) => ({ feedbackPrefill: { summary: typeof m.summary === 'string' ? m.summary : '',
          nonce: (v.feedbackPrefill?.nonce ?? 0) + 1 }, aboutFeedbackExpanded: true }));
        navigate('about');
      }),
    ];
    return () => stops.forEach((stop) => stop());
  }, []);
  useWindowTitle('settings');
  const [hover, setHover] = useState(false);
  const diagnostics = nav.use((v) => v.embeddedDiagnosticsOpen);
  return html`<div class="bw-dashboard" onWheel=${clearTooltip} style=${{ '--bw-sidebar-width': `${width}px` }}>
    <${Hairline} stage=${statusPresentation(state).stage} />
    <div class="bw-dashboard-body">
      <div class=${cx('bw-sidebar-slot', crossing && 'bw-sidebar-crossing')} style=${{ width: `${width}px` }}>
        <${Sidebar} state=${state} rail=${rail} />
      </div>
      <div class=${cx('bw-splitter', hover && 'bw-splitter-hover')} role="separator" aria-orientation="vertical"
        title=${t('Drag to resize sidebar (double-click to toggle icons only)')} data-splitter
        onPointerEnter=${() => setHover(true)} onPointerLeave=${() => setHover(false)} ...${handlers}>
        <span class="bw-splitter-line"></span>
      </div>
      <${Workspace} state=${state} sidebarWidth=${width} />
    </div>
    ${diagnostics && html`<${DiagnosticSheet} state=${state} embedded=${true} onClose=${() => nav.set({ embeddedDiagnosticsOpen: false })} />`}
    <${PackContextMenu} />
    <${TooltipOverlay} />
  </div>`;
}

export { storedSidebarWidth };
