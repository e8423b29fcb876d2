#include "settings/app_settings.h"

#include "base/json_read.h"
#include "settings/defaults.h"

namespace bw {
namespace {

using StringMap = std::unordered_map<std::string, std::string>;
using StepMap = std::unordered_map<std::string, uint8_t>;
using WeightMap = std::unordered_map<std::string, uint16_t>;
using Field = JsonField<AppSettings>;
using S = AppSettings;
using N = JsonNode;

Result<uint8_t> read_u8(const N& v) { return read_json_uint<uint8_t>(v); }
Result<uint16_t> read_u16(const N& v) { return read_json_uint<uint16_t>(v); }
Result<uint32_t> read_u32(const N& v) { return read_json_uint<uint32_t>(v); }
Result<uint64_t> read_u64(const N& v) { return read_json_uint<uint64_t>(v); }
Result<std::optional<uint64_t>> read_optional_u64(const N& v) {
  return read_json_optional<uint64_t>(v, read_u64);
}
Result<std::optional<bool>> read_optional_bool(const N& v) {
  return read_json_optional<bool>(v, read_json_bool);
}

// Declaration order; the reserved slot sits at position 28 of the array form only.
const Field FIELDS[] = {
    {"enabled", false, [](const N& v, S& s) { return assign_json(s.enabled, read_json_bool(v)); }},
    {"effect", false,
     [](const N& v, S& s) { return assign_json(s.effect, effect_kind_from_json(v)); }},
    {"styles", false,
     [](const N& v, S& s) {
       return assign_json(s.styles, read_json_map<StringMap>(v, read_json_string));
     }},
    {"sounds", false,
     [](const N& v, S& s) {
       return assign_json(s.sounds, read_json_map<StringMap>(v, read_json_string));
     }},
    {"sound_enabled", false,
     [](const N& v, S& s) { return assign_json(s.sound_enabled, read_json_bool(v)); }},
    {"volume", false, [](const N& v, S& s) { return assign_json(s.volume, read_json_f32(v)); }},
    {"variant_speed_steps", false,
     [](const N& v, S& s) {
       return assign_json(s.variant_speed_steps, read_json_map<StepMap>(v, read_u8));
     }},
    {"variant_weights", false,
     [](const N& v, S& s) {
       return assign_json(s.variant_weights, read_json_map<WeightMap>(v, read_u16));
     }},
    {"follow_cursor_variants", false,
     [](const N& v, S& s) {
       return assign_json(s.follow_cursor_variants, read_json_string_list(v));
     }},
    {"capture_window_content", false,
     [](const N& v, S& s) { return assign_json(s.capture_window_content, read_json_bool(v)); }},
    {"random_enabled", false,
     [](const N& v, S& s) { return assign_json(s.random_enabled, read_json_bool(v)); }},
    {"random_variants", false,
     [](const N& v, S& s) { return assign_json(s.random_variants, read_json_string_list(v)); }},
    {"random_presets", false,
     [](const N& v, S& s) {
       return assign_json(s.random_presets, random_preset_from_json_value(v));
     }},
    {"active_random_preset_id", false,
     [](const N& v, S& s) {
       return assign_json(s.active_random_preset_id, read_json_optional_string(v));
     }},
    {"app_rules", false,
     [](const N& v, S& s) {
       return assign_json(s.app_rules, app_effect_rules_from_json_value(v));
     }},
    {"app_skip_rules", false,
     [](const N& v, S& s) {
       return assign_json(s.app_skip_rules, app_skip_rules_from_json_value(v));
     }},
    {"skip_rules", false,
     [](const N& v, S& s) { return assign_json(s.skip_rules, skip_rules_from_json(v)); }},
    {"gpu_quality", false,
     [](const N& v, S& s) { return assign_json(s.gpu_quality, gpu_quality_from_json(v)); }},
    {"language", false,
     [](const N& v, S& s) { return assign_json(s.language, read_json_string(v)); }},
    {"appearance", false,
     [](const N& v, S& s) { return assign_json(s.appearance, appearance_from_json(v)); }},
    {"launch_at_login", false,
     [](const N& v, S& s) { return assign_json(s.launch_at_login, read_json_bool(v)); }},
    {"update_track", false,
     [](const N& v, S& s) { return assign_json(s.update_track, update_track_from_json(v)); }},
    {"privacy_notice_version", false,
     [](const N& v, S& s) { return assign_json(s.privacy_notice_version, read_u32(v)); }},
    {"onboarding_completed", false,
     [](const N& v, S& s) { return assign_json(s.onboarding_completed, read_json_bool(v)); }},
    {"stats", false,
     [](const N& v, S& s) { return assign_json(s.stats, theater_stats_from_json_value(v)); }},
    {"theater_show_website", false,
     [](const N& v, S& s) { return assign_json(s.theater_show_website, read_json_bool(v)); }},
    {"collapsed_packs", false,
     [](const N& v, S& s) { return assign_json(s.collapsed_packs, read_json_string_list(v)); }},
    {"", false,
     [](const N& v, S&) -> Result<void> {
       auto ignored = read_json_string_list(v);
       if (!ignored) return Err(ignored.error());
       return {};
     },
     true},
    {"collapsed_general_sections", false,
     [](const N& v, S& s) {
       return assign_json(s.collapsed_general_sections, read_json_string_list(v));
     }},
    {"dashboard_sidebar_width", false,
     [](const N& v, S& s) { return assign_json(s.dashboard_sidebar_width, read_json_f64(v)); }},
    {"excluded_apps", false,
     [](const N& v, S& s) { return assign_json(s.excluded_apps, read_json_string_list(v)); }},
    {"meeting_quiet_mode", false,
     [](const N& v, S& s) { return assign_json(s.meeting_quiet_mode, read_json_string(v)); }},
    {"meeting_quiet_custom_apps", false,
     [](const N& v, S& s) {
       return assign_json(s.meeting_quiet_custom_apps, read_json_string_list(v));
     }},
    {"history_enabled", false,
     [](const N& v, S& s) { return assign_json(s.history_enabled, read_json_bool(v)); }},
    {"usage_stats_enabled", false,
     [](const N& v, S& s) { return assign_json(s.usage_stats_enabled, read_json_bool(v)); }},
    {"cloud_sync_enabled", false,
     [](const N& v, S& s) { return assign_json(s.cloud_sync_enabled, read_json_bool(v)); }},
    {"skip_late_close", false,
     [](const N& v, S& s) { return assign_json(s.skip_late_close, read_json_bool(v)); }},
    {"late_close_threshold_ms", false,
     [](const N& v, S& s) { return assign_json(s.late_close_threshold_ms, read_u32(v)); }},
    {"last_seen_app_version", false,
     [](const N& v, S& s) {
       return assign_json(s.last_seen_app_version, read_json_optional_string(v));
     }},
    {"play_full_screen_windows", false,
     [](const N& v, S& s) { return assign_json(s.play_full_screen_windows, read_json_bool(v)); }},
    {"speed_index", false,
     [](const N& v, S& s) { return assign_json(s.speed_index, read_optional_u64(v)); }},
    {"follow_cursor", false,
     [](const N& v, S& s) { return assign_json(s.follow_cursor, read_optional_bool(v)); }},
    {"presets", false,
     [](const N& v, S& s) {
       return assign_json(s.presets, legacy_random_preset_from_json_value(v));
     }},
    {"active_preset_id", false,
     [](const N& v, S& s) {
       return assign_json(s.active_preset_id, read_json_optional_string(v));
     }},
};
static_assert(std::size(FIELDS) == APP_SETTINGS_POSITIONAL_MAX);

// What every absent key takes: the default record, except five fields whose values are the
// reader's own (equal to today's defaults, but fixed even if those change).
AppSettings absent_values() {
  AppSettings s = default_settings();
  s.variant_weights.clear();
  s.usage_stats_enabled = true;
  s.cloud_sync_enabled = false;
  s.last_seen_app_version.reset();
  s.play_full_screen_windows = true;
  return s;
}

template <class J>
void add_weights(J& object, const std::map<std::string, uint16_t>& weights) {
  J member = J::object();
  for (const auto& [key, weight] : weights) member[key] = weight;
  object["weights"] = std::move(member);
}

template <class J>
void add_sounds(J& object, const std::map<std::string, std::string>& sounds) {
  J member = J::object();
  for (const auto& [key, sound] : sounds) member[key] = sound;
  object["sounds"] = std::move(member);
}

}  // namespace

std::optional<size_t> app_settings_field(std::string_view name) {
  return json_field_index<AppSettings>(FIELDS, name);
}

Result<AppSettings> app_settings_from_json_value(const JsonNode& v) {
  return read_json_record<AppSettings>(v, "struct AppSettings", FIELDS, 0, absent_values());
}

Result<AppSettings> app_settings_from_json_value(const nlohmann::json& v) {
  return read_json_value(v, [](const JsonNode& n) { return app_settings_from_json_value(n); });
}

Result<AppSettings> app_settings_from_text(std::string_view text) {
  return read_json_text(text, [](const JsonNode& n) { return app_settings_from_json_value(n); });
}

Result<std::string> settings_to_json(const AppSettings& s) {
  PrettyJsonWriter w;
  w.begin_object();
  w.key("enabled");
  w.bool_value(s.enabled);
  w.key("effect");
  w.string_value(effect_kind_to_json(s.effect));
  w.key("styles");
  write_sorted_map(w, s.styles);
  w.key("sounds");
  write_sorted_map(w, s.sounds);
  w.key("sound_enabled");
  w.bool_value(s.sound_enabled);
  w.key("volume");
  w.f32_value(s.volume);
  w.key("variant_speed_steps");
  write_sorted_map(w, s.variant_speed_steps);
  w.key("variant_weights");
  write_sorted_map(w, s.variant_weights);
  w.key("follow_cursor_variants");
  write_string_list(w, s.follow_cursor_variants);
  w.key("capture_window_content");
  w.bool_value(s.capture_window_content);
  w.key("random_enabled");
  w.bool_value(s.random_enabled);
  w.key("random_variants");
  write_string_list(w, s.random_variants);
  w.key("random_presets");
  w.begin_array();
  for (const auto& p : s.random_presets) write_json(w, p);
  w.end_array();
  w.key("active_random_preset_id");
  write_optional_string(w, s.active_random_preset_id);
  w.key("app_rules");
  w.begin_array();
  for (const auto& r : s.app_rules) write_json(w, r);
  w.end_array();
  w.key("app_skip_rules");
  w.begin_array();
  for (const auto& r : s.app_skip_rules) write_json(w, r);
  w.end_array();
  w.key("skip_rules");
  write_json(w, s.skip_rules);
  w.key("gpu_quality");
  w.string_value(gpu_quality_to_json(s.gpu_quality));
  w.key("language");
  w.string_value(s.language);
  w.key("appearance");
  w.string_value(appearance_to_json(s.appearance));
  w.key("launch_at_login");
  w.bool_value(s.launch_at_login);
  w.key("update_track");
  w.string_value(update_track_to_json(s.update_track));
  w.key("privacy_notice_version");
  w.uint_value(s.privacy_notice_version);
  w.key("onboarding_completed");
  w.bool_value(s.onboarding_completed);
  w.key("stats");
  write_json(w, s.stats);
  w.key("theater_show_website");
  w.bool_value(s.theater_show_website);
  w.key("collapsed_packs");
  write_string_list(w, s.collapsed_packs);
  w.key("collapsed_general_sections");
  write_string_list(w, s.collapsed_general_sections);
  w.key("dashboard_sidebar_width");
  w.f64_value(s.dashboard_sidebar_width);
  w.key("excluded_apps");
  write_string_list(w, s.excluded_apps);
  w.key("meeting_quiet_mode");
  w.string_value(s.meeting_quiet_mode);
  w.key("meeting_quiet_custom_apps");
  write_string_list(w, s.meeting_quiet_custom_apps);
  w.key("history_enabled");
  w.bool_value(s.history_enabled);
  w.key("usage_stats_enabled");
  w.bool_value(s.usage_stats_enabled);
  w.key("cloud_sync_enabled");
  w.bool_value(s.cloud_sync_enabled);
  w.key("skip_late_close");
  w.bool_value(s.skip_late_close);
  w.key("late_close_threshold_ms");
  w.uint_value(s.late_close_threshold_ms);
  w.key("last_seen_app_version");
  write_optional_string(w, s.last_seen_app_version);
  w.key("play_full_screen_windows");
  w.bool_value(s.play_full_screen_windows);
  w.end_object();
  return w.take();
}

void write_sounds_field(PrettyJsonWriter& w, const std::map<std::string, std::string>& sounds) {
  w.key("sounds");
  write_sorted_map(w, sounds);
}

void weights_to_json(nlohmann::json& object, const std::map<std::string, uint16_t>& weights) {
  add_weights(object, weights);
}
void weights_to_json(nlohmann::ordered_json& object,
                     const std::map<std::string, uint16_t>& weights) {
  add_weights(object, weights);
}
void sounds_to_json(nlohmann::json& object, const std::map<std::string, std::string>& sounds) {
  add_sounds(object, sounds);
}
void sounds_to_json(nlohmann::ordered_json& object,
                    const std::map<std::string, std::string>& sounds) {
  add_sounds(object, sounds);
}

}  // namespace bw
