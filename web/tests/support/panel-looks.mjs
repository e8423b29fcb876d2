// The host states the tray panel is looked at in, by name: the browser test takes a screenshot of
// each, the DOM test reads what each one says. `window` is the host's limit and the window's height.
export const PANEL_LOOKS = [
  ['light', {}, {}],
  ['dark', { settings: { appearance: 'dark', effect: 'ascii', styles: { ascii: 'cipher' }, variant_speed_steps: { 'ascii.cipher': 5 } } }, {}],
  ['random', { settings: { random_enabled: true }, random: { active_preset_id: 'p2', active_dirty: true, effect_count: 5,
    variant_count: 9, custom_weight_count: 2, presets: [
      { id: 'p1', name: 'Calm', usable: true, weight_count: 0 }, { id: 'p2', name: 'Party mix', usable: true, weight_count: 2 },
      { id: 'p3', name: 'Lonely', usable: false, weight_count: 0 }] } }, {}],
  ['collapsed', { settings: { effect: 'bloom', collapsed_packs: ['mirage', 'launch'] } }, {}],
  ['notes', { concurrent_other_channel: 'ms-store', runtime: { reduce_motion: true },
    settings: { onboarding_completed: false, update_track: 'fast', collapsed_packs: ['launch', 'cyber', 'mirage'] },
    update: { status: 'available', track: 'fast', release: { version: '1.8.0', summary: 'Smoother portal, fixes for multi-monitor setups.' } } }, {}],
  ['short', {}, { maxHeight: 420, height: 520 }],
  // A window manager kept the window shorter than the host asked: the card stays inside it.
  ['kept-short', {}, { maxHeight: 1400, height: 520 }],
];
