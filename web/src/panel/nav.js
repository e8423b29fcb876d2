// The page's own navigation state (never sent to the host) and the jumps to other pages: the tray
// panel opens another window, the dashboard changes its route in place.
import { createStore } from '../core/store.js';
import { host, windowParams } from '../core/host.js';
import { PACKS } from './model.js';

export const SETTINGS_ROUTES = Object.freeze(['general', 'rules', 'sync', 'about']);
export const isSettingsRoute = (route) => SETTINGS_ROUTES.includes(route);
export const TAB_SWITCH_INSTANT_MS = 120;

export function initialNav(params = windowParams) {
  return {
    presentation: 'popover',
    tab: params.tab === 'general' ? 'general' : 'effects',
    focus: null,
    presentations: 0,
    concealed: false,
    hoveredTooltip: null,
    activeTooltip: null,
    inlineDrawerCollapsed: false,
    locateEffectPulse: 0,
    excludedAppsExpanded: false,
    tabSwitchInstantUntil: 0,
    dashboardRoute: 'overview',
    dashboardRouteMovedDown: true,
    dashboardRouteChanges: 0,
    rulesSubtab: 'quiet',
    aboutChangelogExpanded: false,
    aboutPrivacyExpanded: false,
    aboutFeedbackExpanded: false,
    embeddedDiagnosticsOpen: false,
    randomQuickMenuOpen: false,
    visitedRoutes: ['overview'],
    historySelection: 'all',
    feedbackPrefill: null,
  };
}

export const nav = createStore(initialNav());
export const useNav = (selector) => nav.use(selector);
const now = () => performance.now();

// Position of a route in the sidebar, for the direction of the page entrance.
export function routeOrder(route) {
  const fixed = { overview: 0, random: 1, history: 2, general: 100, rules: 101, licenseSync: 102, sync: 102, about: 103 };
  if (route in fixed) return fixed[route];
  if (typeof route === 'string' && route.startsWith('pack:')) {
    const i = PACKS.indexOf(route.slice(5));
    return i >= 0 ? 10 + i : 50;
  }
  return 50;
}

export function switchTab(target) {
  const v = nav.get();
  const patch = { hoveredTooltip: null, activeTooltip: null };
  if (v.tab !== target) {
    patch.tab = target;
    patch.tabSwitchInstantUntil = now() + TAB_SWITCH_INSTANT_MS;
  }
  if (target === 'effects' && isSettingsRoute(v.dashboardRoute)) patch.dashboardRoute = 'overview';
  if (target === 'general' && !isSettingsRoute(v.dashboardRoute)) patch.dashboardRoute = 'general';
  nav.set(patch);
}

export function navigate(route) {
  const v = nav.get();
  const patch = { randomQuickMenuOpen: false };
  if (route !== v.dashboardRoute) {
    Object.assign(patch, {
      hoveredTooltip: null,
      activeTooltip: null,
      dashboardRouteMovedDown: routeOrder(route) > routeOrder(v.dashboardRoute),
      dashboardRouteChanges: v.dashboardRouteChanges + 1,
      dashboardRoute: route,
      tab: isSettingsRoute(route) ? 'general' : 'effects',
      visitedRoutes: v.visitedRoutes.includes(route) ? v.visitedRoutes : [...v.visitedRoutes, route],
    });
  }
  nav.set(patch);
}

export function presented() {
  nav.set((v) => ({ focus: null, excludedAppsExpanded: false, inlineDrawerCollapsed: false,
    presentations: v.presentations + 1, concealed: false }));
}

// The window is going: what animates in at each showing goes back to its start now, so that the
// frame the window keeps until it shows again is that start, not the finished look shown once more
// before it animates in.
export function concealed() {
  nav.set({ concealed: true });
}

const inWindow = () => nav.get().presentation === 'window';

// Each jump: (what the tray panel opens) and (what the dashboard does in place).
function jump(win, params, inPlace) {
  if (inWindow()) inPlace();
  else host.open(win, params);
}
export const jumps = {
  history: (selection = 'all') => jump('history', { selection }, () => {
    nav.set({ historySelection: selection });
    navigate('history');
  }),
  diagnostics: () => jump('history', { selection: 'all', diagnostics: '1' }, () => nav.set({ embeddedDiagnosticsOpen: true })),
  rules: () => jump('settings', { route: 'rules', subtab: 'skipRules' }, () => {
    nav.set({ rulesSubtab: 'skipRules' });
    navigate('rules');
  }),
  appEffects: () => jump('settings', { route: 'rules', subtab: 'appEffects' }, () => {
    nav.set({ rulesSubtab: 'appEffects' });
    navigate('rules');
  }),
  privacy: () => jump('privacy', {}, () => {
    nav.set({ aboutPrivacyExpanded: true });
    navigate('about');
  }),
  feedback: () => jump('feedback', {}, () => {
    nav.set({ aboutFeedbackExpanded: true });
    navigate('about');
  }),
  random: () => jump('random', {}, () => navigate('random')),
  sync: () => jump('settings', { route: 'sync' }, () => navigate('sync')),
  updates: () => jump('settings', { route: 'about' }, () => navigate('about')),
  changelog: () => jump('settings', { route: 'about', expand: 'changelog' }, () => {
    nav.set({ aboutChangelogExpanded: true });
    navigate('about');
  }),
};
