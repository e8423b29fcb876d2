// The dashboard's route parameters and the sidebar splitter's rules, as plain functions.
import { isSettingsRoute } from '../../panel/nav.js';

export const RAIL_WIDTH = 76;
export const MIN_EXPANDED = 172;
export const MAX_EXPANDED = 280;
export const DEFAULT_SIDEBAR = 214;
export const RAIL_CUTOFF = 90;
const COLLAPSE_AT = 142;
const EXPAND_AT = 110;

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
export const clampExpanded = (w) => clamp(w, MIN_EXPANDED, MAX_EXPANDED);
export const isRail = (w) => w <= RAIL_CUTOFF;

// The width the page shows for a stored width (214 when missing).
export function storedSidebarWidth(value) {
  const w = Number.isFinite(value) ? value : DEFAULT_SIDEBAR;
  return isRail(w) ? RAIL_WIDTH : clampExpanded(w);
}

// The nav fields a set of page parameters (route, subtab, expand, tab) opens.
export function resolveParams(params = {}) {
  const patch = {};
  let route;
  const r = params.route;
  if (r === 'filtering' || r === 'rules') {
    route = 'rules';
    patch.rulesSubtab = params.subtab || 'quiet';
  } else if (r === 'sync') {
    route = 'sync';
  } else if (r === 'updates') {
    route = 'about';
  } else if (r === 'feedback') {
    route = 'about';
    patch.aboutFeedbackExpanded = true;
  } else if (r === 'about') {
    route = 'about';
    const drawer = { changelog: 'aboutChangelogExpanded', privacy: 'aboutPrivacyExpanded', feedback: 'aboutFeedbackExpanded' }[params.expand];
    if (drawer) patch[drawer] = true;
  } else if (r === 'advanced') {
    route = 'general';
  } else if (['overview', 'random', 'history', 'general'].includes(r) || (typeof r === 'string' && r.startsWith('pack:') && r.length > 5)) {
    route = r;
  } else {
    route = params.tab === 'general' ? 'general' : 'overview';
  }
  return { route, patch };
}

export function initialDashboardNav(params) {
  const { route, patch } = resolveParams(params);
  return { ...patch, presentation: 'window', dashboardRoute: route, tab: isSettingsRoute(route) ? 'general' : 'effects',
    visitedRoutes: [route] };
}

// Where a drag of the splitter puts the sidebar: from the rail it expands past 110, an expanded
// sidebar snaps to the rail at 142 or less.
export function splitterTarget(startWidth, dx, rtl = false) {
  const raw = startWidth + (rtl ? -dx : dx);
  if (isRail(startWidth)) return raw >= EXPAND_AT ? clampExpanded(raw) : RAIL_WIDTH;
  return raw <= COLLAPSE_AT ? RAIL_WIDTH : clampExpanded(raw);
}

// The splitter's drag: the page follows the pointer, the host hears the width once on release.
export function splitterController(initialWidth, commit) {
  let width = storedSidebarWidth(initialWidth);
  let lastExpanded = isRail(width) ? DEFAULT_SIDEBAR : width;
  let drag = null;
  return {
    get width() {
      return width;
    },
    get dragging() {
      return drag !== null;
    },
    setStored(value) {
      width = storedSidebarWidth(value);
      if (!isRail(width)) lastExpanded = width;
    },
    press(x) {
      drag = { x, start: width, moved: false };
      if (!isRail(width)) lastExpanded = width;
    },
    move(x, rtl = false) {
      if (!drag) return false;
      const target = Math.round(splitterTarget(drag.start, x - drag.x, rtl));
      if (target === Math.round(width)) return false;
      width = target;
      drag.moved = true;
      return true;
    },
    release() {
      if (!drag) return;
      const { moved } = drag;
      drag = null;
      if (!isRail(width)) lastExpanded = width;
      if (moved) commit(width);
    },
    doubleClick() {
      width = isRail(width) ? clampExpanded(lastExpanded) : RAIL_WIDTH;
      if (!isRail(width)) lastExpanded = width;
      commit(width);
      return width;
    },
  };
}
