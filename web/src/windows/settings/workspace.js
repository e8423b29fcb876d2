// The dashboard's workspace: the page header with the caption buttons, the banners, and the route
// pages, each mounted on its first visit and kept alive while hidden.
import { html, cx, useRef, useLayoutEffect, useState, useMemo, useEffect } from '../../core/lib.js';
import { host, useViewportSize } from '../../core/host.js';
import { t } from '../../core/i18n.js';
import { reduceMotion } from '../../core/theme.js';
import { CaptionButtons } from '../../components/caption-buttons.js';
import { startDragOnPress } from '../../components/title-bar.js';
import { FitText } from '../../components/fit-text.js';
import { settingsOf, runtime, packTitle } from '../../panel/model.js';
import { nav } from '../../panel/nav.js';
import { PackStatusLabel } from '../../panel/primitives.js';
import { PreviewPlayButton } from '../../panel/now-strip.js';
import { SetupCard, notesFor, Note } from '../../panel/cards.js';
import { OverviewPage, PackPage } from './pages.js';
import { useClosesToday } from '../history/history-data.js';
import { GeneralPage, RulesPage, SyncPage, AboutPage, RandomPage, HistoryPage } from './pages-prefs.js';

// The route change the last entrance played for: each change plays its page's entrance once,
// however long the render took, and a page shown any other way (a tab switch, the window's first
// route) just appears.
let enteredRouteChange = 0;

// Title, subtitle and whether the route's header offers the preview (and in which form).
export function routeHeader(state, route, today = runtime(state).closes_today) {
  const s = settingsOf(state);
  if (route.startsWith('pack:')) return { title: packTitle(state, route.slice(5)), pack: route.slice(5), preview: 'effect' };
  switch (route) {
    case 'overview': return { title: t('Overview'), subtitle: t('Current exit effect, status & today’s history'),
      preview: s.random_enabled ? 'shuffle' : 'effect' };
    case 'random': return { title: t('Random Shuffle'), subtitle: t('Switch effects & styles on every close'), preview: 'shuffle' };
    case 'history': return { title: t('Close History'),
      subtitle: s.history_enabled === false ? t('Recording off') : t('%lld today', today) };
    case 'general': return { title: t('General'), subtitle: t('Appearance, startup & playback') };
    case 'rules': return { title: t('Rules & Quiet'), subtitle: t('Meeting quiet, excluded apps, skip rules & app effects') };
    case 'sync': return { title: t('Cloud Sync') };
    case 'about': return { title: t('Privacy & About'), subtitle: t('Updates, permissions, privacy, diagnostics & feedback') };
    default: return { title: route };
  }
}

function WorkspaceHeader({ state, route }) {
  const head = routeHeader(state, route, useClosesToday(state));
  const onDblClick = (e) => {
    if (!e.target.closest('button, [data-no-drag]')) host.toggleMaximize();
  };
  return html`<header class="bw-work-header" onPointerDown=${startDragOnPress} onDblClick=${onDblClick}>
    <div class=${cx('bw-work-titles', !head.subtitle && 'bw-work-titles-alone')}>
      <div class="bw-work-title-line">
        <${FitText} class="bw-work-title">${head.title}</${FitText}>
        ${head.pack && html`<${PackStatusLabel} pack=${head.pack} />`}
      </div>
      ${head.subtitle && html`<${FitText} tag="div" class="bw-work-subtitle">${head.subtitle}</${FitText}>`}
    </div>
    ${head.preview && html`<div class="bw-work-actions" data-no-drag>
      <${PreviewPlayButton} state=${state} item="work.preview" shuffle=${head.preview === 'shuffle'} /></div>`}
    <${CaptionButtons} maximize=${true} />
  </header>`;
}

const PAGES = { overview: OverviewPage, random: RandomPage, history: HistoryPage, general: GeneralPage, rules: RulesPage,
  sync: SyncPage, about: AboutPage };

function routeContent(route, state, canvas, active) {
  if (route.startsWith('pack:')) return html`<${PackPage} state=${state} pack=${route.slice(5)} canvas=${canvas} active=${active} />`;
  const Page = PAGES[route];
  return Page ? html`<${Page} state=${state} canvas=${canvas} active=${active} />` : null;
}

// One route's page: its place, its scroll and its entrance. A hidden page keeps the state and
// canvas it last had while shown, so later states cost it nothing.
function RoutePage({ route, active, canvas, state }) {
  const kept = useRef({ state, canvas });
  if (active) kept.current = { state, canvas };
  const content = useMemo(() => routeContent(route, kept.current.state, kept.current.canvas, active),
    [route, kept.current.state, kept.current.canvas, active]);
  const ref = useRef(null);
  const scroll = useRef(0);
  const [entrance, setEntrance] = useState(null);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!active) return undefined;
    el.scrollTop = scroll.current;
    const v = nav.get();
    const fresh = v.dashboardRouteChanges !== enteredRouteChange;
    enteredRouteChange = v.dashboardRouteChanges;
    setEntrance(fresh && !reduceMotion() ? (v.dashboardRouteMovedDown ? 'below' : 'above') : null);
    const onScroll = () => (scroll.current = el.scrollTop);
    el.addEventListener('scroll', onScroll);
    return () => el.removeEventListener('scroll', onScroll);
  }, [active]);
  return html`<section ref=${ref} class=${cx('bw-route-page', entrance && `bw-route-enter-${entrance}`)} data-route-page=${route}
    data-active=${active ? 'true' : 'false'} style=${{ display: active ? undefined : 'none' }}>
    <div class="bw-route-canvas" style=${{ '--bw-canvas-width': `${kept.current.canvas}px` }}>${content}</div>
  </section>`;
}

export function Workspace({ state, sidebarWidth }) {
  const windowWidth = useViewportSize().width || 1000;
  const route = nav.use((v) => v.dashboardRoute);
  const visited = nav.use((v) => v.visitedRoutes);
  const notes = notesFor(state);
  const setup = settingsOf(state).onboarding_completed === false;
  const canvas = Math.max(360, windowWidth - sidebarWidth - 40);
  return html`<main class="bw-workspace" data-nav-column>
    <${WorkspaceHeader} state=${state} route=${route} />
    ${(setup || notes.length > 0) && html`<div class="bw-banners">
      ${setup && html`<${SetupCard} />`}
      ${notes.map((n) => html`<${Note} key=${n.id} note=${n} />`)}
    </div>`}
    <div class="bw-route-pages">
      ${visited.map((r) => html`<${RoutePage} key=${r} route=${r} active=${r === route} canvas=${canvas} state=${state} />`)}
    </div>
  </main>`;
}
