// The longest texts a user can type (a 64-character preset name, a long title keyword, long
// program names) and the pages that show them, for the pictures in Chromium and for what the DOM
// reads of the same states. Their rows are judged where the pages are laid out, in WebKitGTK
// (tests/pages_look_test.cpp, PagesLook.LongTextsStayInTheirRows, with the same texts).
import { panelState } from './panel-state.mjs';
import { historyScenario, scenarioOptions } from './history.mjs';

// Wide letters without a space: the worst case for a row.
export const PRESET = `W${'M'.repeat(62)}W`;
export const KEYWORD = `Q${'W'.repeat(118)}Q`;
export const APP = `x${'m'.repeat(70)}x`;

const randomOn = (extra = {}) => ({
  settings: {
    random_enabled: true, active_random_preset_id: 'p1',
    random_presets: [{ id: 'p1', name: PRESET, variants: ['tv', 'mower', 'portal.vortex'] }],
    excluded_apps: [APP], meeting_quiet_custom_apps: [APP], ...extra,
  },
  random: {
    active_preset_id: 'p1', active_dirty: true, all_selected: false, effect_count: 3, variant_count: 3,
    selected: ['tv', 'mower', 'portal.vortex'],
    presets: [{ id: 'p1', name: PRESET, usable: true, weight_count: 0, variant_count: 3 }],
  },
});

export const LONG_TEXT_PAGES = [
  { name: 'panel', query: '?win=panel', viewport: { width: 396, height: 776 }, state: panelState(randomOn()) },
  { name: 'panel-general', query: '?win=panel', viewport: { width: 396, height: 776 }, state: panelState(randomOn()),
    tab: 'general' },
  { name: 'dashboard-overview', query: '?win=settings', viewport: { width: 840, height: 660 }, state: panelState(randomOn()),
    pill: true },
  { name: 'dashboard-random', query: '?win=settings&route=random', viewport: { width: 840, height: 660 }, state: panelState(randomOn()) },
  { name: 'dashboard-rules', query: '?win=settings&route=rules', viewport: { width: 840, height: 660 }, state: panelState(randomOn()) },
  { name: 'random', query: '?win=random', viewport: { width: 492, height: 580 }, state: panelState(randomOn()) },
];

// The options of a page of LONG_TEXT_PAGES, or of the history's skip rules with a rule under a
// long keyword, in one appearance.
export function longTextOptions(p, appearance) {
  if (p) return { query: p.query, viewport: p.viewport, state: { ...p.state, settings: { ...p.state.settings, appearance } } };
  const scenario = historyScenario();
  const rule = { id: 'R1', exe: 'xterm', title_contains: KEYWORD, title_is_empty: false, max_width: null, max_height: null, enabled: true };
  const settings = { ...scenario.settings, appearance, app_skip_rules: [...scenario.settings.app_skip_rules, rule],
    excluded_apps: [...scenario.settings.excluded_apps, APP] };
  return { query: '?win=history&selection=rules', viewport: { width: 820, height: 560 }, ...scenarioOptions(scenario, { state: { settings } }) };
}
