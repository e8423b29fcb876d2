// A full state as the host sends it to the panel pages: the catalogue is the host's own (taken
// from its effect table), the settings are the host's defaults, and a test lays its changes over.
import { readFileSync } from 'node:fs';
import { fixtureFile } from './server.mjs';

export const CATALOG = JSON.parse(readFileSync(fixtureFile('catalog.json'), 'utf8'));

const PACK_META = [
  { effects: ['tv', 'mower'], id: 'included', symbol: 'checkmark.circle', title: 'Included' },
  { effects: ['portal', 'ascii', 'scan', 'sticker', 'prism', 'confetti'], id: 'launch', symbol: 'sparkles', title: 'Launch Effects Pack' },
  { effects: ['chroma', 'flux', 'collage', 'shield'], id: 'cyber', symbol: 'cpu', title: 'Cyber & Kinetic Pack' },
  { effects: ['abyss', 'dust', 'spectrum', 'bloom'], id: 'mirage', symbol: 'wand.and.stars', title: 'Mirage & Bloom Pack' },
];

export const DEFAULT_SETTINGS = {
  active_random_preset_id: null, app_rules: [], app_skip_rules: [], appearance: 'light', capture_window_content: true,
  cloud_sync_enabled: false, collapsed_general_sections: [], collapsed_packs: [], dashboard_sidebar_width: 214,
  effect: 'portal', enabled: true, excluded_apps: [], follow_cursor_variants: [], gpu_quality: 'auto', history_enabled: true,
  language: 'system', late_close_threshold_ms: 500, launch_at_login: false, meeting_quiet_custom_apps: [],
  meeting_quiet_mode: 'pause_all', onboarding_completed: true, play_full_screen_windows: true, privacy_notice_version: 9,
  random_enabled: false, random_presets: [], random_variants: [], skip_late_close: false,
  skip_rules: { skip_meetings: true }, sound_enabled: true, sounds: {}, styles: {}, update_track: 'stable',
  usage_stats_enabled: true, variant_speed_steps: {}, variant_weights: {}, volume: 0.5,
};

const RANDOM = {
  active_dirty: false, active_preset_id: null, all_selected: false, baseline: false, clipboard_offer: null,
  custom_weight_count: 0, effect_count: 0, has_changes: false, presets: [], selected: [], single_pack: null,
  total_weight: 0, variant_count: 0, variants: [], weights: {},
};

export function panelState({ settings = {}, runtime = {}, random = {}, sync, update, ...rest } = {}) {
  return {
    type: 'state',
    app_build: 110,
    app_version: '1.7.1',
    catalog: CATALOG,
    catalog_visible_packs: ['included', 'launch', 'cyber', 'mirage'],
    channel: 'release',
    concurrent_other_channel: null,
    distribution: 'direct',
    gpu: { adapter_name: 'llvmpipe', dedicated_vram_mb: 0, is_discrete: false, raymarch_steps: 92, resolved_tier: 'auto' },
    open_tab: null,
    pack_meta: PACK_META,
    pack_titles: Object.fromEntries(PACK_META.map((p) => [p.id, p.title])),
    random: { ...RANDOM, ...random },
    required_privacy_version: 9,
    resolved_language: 'en',
    runtime: { active_meeting_app: null, can_relaunch: true, closes_today: 12, excluded_apps: [], is_watching: true,
      launch_at_login: 'off', meeting_quiet_custom_apps: [], reduce_motion: false, theater_total_plays: 348, ...runtime },
    settings: { ...DEFAULT_SETTINGS, ...settings },
    steam: null,
    supported_languages: ['en', 'zh-Hans', 'zh-Hant', 'ja', 'ko', 'fr', 'de', 'it', 'es', 'pt-BR', 'pl', 'ru', 'tr', 'ar', 'be', 'kk'],
    sync: { daily_write_limit: 50, enabled: false, error_kind: null, has_pending_local_changes: false, last_remote_device_name: null,
      last_remote_platform: null, last_synced_at: null, local_backup_notice: null, local_tuned_variant_count: 0, phase: 'disabled',
      quota_reset_at: null, remote_snapshot: null, revision: 0, writes_used_today: 0, ...(sync ?? {}) },
    system_language: 'en',
    update: update ?? { status: 'up_to_date', track: 'stable', current: { label: 'v1.7.1 (110)', version: '1.7.1', build: 110 } },
    visible_packs: ['included', 'launch', 'cyber', 'mirage'],
    ...rest,
  };
}
