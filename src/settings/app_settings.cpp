#include "settings/app_settings.h"

#include <array>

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

// One member of settings.json: how it is read and, unless it is only read, how it is written.
struct SettingsField {
  Field read;
  void (*write)(PrettyJsonWriter& w, const S& s) = nullptr;
};

Result<uint8_t> read_speed_step(const N& v) { return read_json_uint<uint8_t>(v); }
Result<uint16_t> read_u16(const N& v) { return read_json_uint<uint16_t>(v); }
Result<uint32_t> read_u32(const N& v) { return read_json_uint<uint32_t>(v); }
Result<uint64_t> read_u64(const N& v) { return read_json_uint<uint64_t>(v); }
Result<std::optional<uint64_t>> read_optional_u64(const N& v) {
  return read_json_optional<uint64_t>(v, read_u64);
}
Result<std::optional<bool>> read_optional_bool(const N& v) {
  return read_json_optional<bool>(v, read_json_bool);
}

template <class T>
void write_records(PrettyJsonWriter& w, const std::vector<T>& list) {
  w.begin_array();
  for (const T& item : list) write_json(w, item);
  w.end_array();
}

// Declaration order; the reserved slot sits at position 28 of the array form only. The members
// without a writer (the reserved slot and the legacy members) are read but never written.
constexpr SettingsField SETTINGS_FIELDS[] = {
    {{"enabled", false, [](const N& v, S& s) { return assign_json(s.enabled, read_json_bool(v)); }},
     [](PrettyJsonWriter& w, const S& s) { w.bool_value(s.enabled); }},
    {{"effect", false,
      [](const N& v, S& s) { return assign_json(s.effect, effect_kind_from_json(v)); }},
     [](PrettyJsonWriter& w, const S& s) { w.string_value(effect_kind_to_json(s.effect)); }},
    {{"styles", false,
      [](const N& v, S& s) {
        return assign_json(s.styles, read_json_map<StringMap>(v, read_json_string));
      }},
     [](PrettyJsonWriter& w, const S& s) { write_sorted_map(w, s.styles); }},
    {{"sounds", false,
      [](const N& v, S& s) {
        return assign_json(s.sounds, read_json_map<StringMap>(v, read_json_string));
      }},
     [](PrettyJsonWriter& w, const S& s) { write_sorted_map(w, s.sounds); }},
    {{"sound_enabled", false,
      [](const N& v, S& s) { return assign_json(s.sound_enabled, read_json_bool(v)); }},
     [](PrettyJsonWriter& w, const S& s) { w.bool_value(s.sound_enabled); }},
    {{"volume", false, [](const N& v, S& s) { return assign_json(s.volume, read_json_f32(v)); }},
     [](PrettyJsonWriter& w, const S& s) { w.f32_value(s.volume); }},
    {{"variant_speed_steps", false,
      [](const N& v, S& s) {
        return assign_json(s.variant_speed_steps, read_json_map<StepMap>(v, read_speed_step));
      }},
     [](PrettyJsonWriter& w, const S& s) { write_sorted_map(w, s.variant_speed_steps); }},
    {{"variant_weights", false,
      [](const N& v, S& s) {
        return assign_json(s.variant_weights, read_json_map<WeightMap>(v, read_u16));
      }},
     [](PrettyJsonWriter& w, const S& s) { write_sorted_map(w, s.variant_weights); }},
    {{"follow_cursor_variants", false,
      [](const N& v, S& s) {
        return assign_json(s.follow_cursor_variants, read_json_string_list(v));
      }},
     [](PrettyJsonWriter& w, const S& s) { write_string_list(w, s.follow_cursor_variants); }},
    {{"capture_window_content", false,
      [](const N& v, S& s) { return assign_json(s.capture_window_content, read_json_bool(v)); }},
     [](PrettyJsonWriter& w, const S& s) { w.bool_value(s.capture_window_content); }},
    {{"random_enabled", false,
      [](const N& v, S& s) { return assign_json(s.random_enabled, read_json_bool(v)); }},
     [](PrettyJsonWriter& w, const S& s) { w.bool_value(s.random_enabled); }},
    {{"random_variants", false,
      [](const N& v, S& s) { return assign_json(s.random_variants, read_json_string_list(v)); }},
     [](PrettyJsonWriter& w, const S& s) { write_string_list(w, s.random_variants); }},
    {{"random_presets", false,
      [](const N& v, S& s) {
        return assign_json(s.random_presets, random_preset_from_json_value(v));
      }},
     [](PrettyJsonWriter& w, const S& s) { write_records(w, s.random_presets); }},
    {{"active_random_preset_id", false,
      [](const N& v, S& s) {
        return assign_json(s.active_random_preset_id, read_json_optional_string(v));
      }},
     [](PrettyJsonWriter& w, const S& s) { write_optional_string(w, s.active_random_preset_id); }},
    {{"app_rules", false,
      [](const N& v, S& s) {
        return assign_json(s.app_rules, app_effect_rules_from_json_value(v));
      }},
     [](PrettyJsonWriter& w, const S& s) { write_records(w, s.app_rules); }},
    {{"app_skip_rules", false,
      [](const N& v, S& s) {
        return assign_json(s.app_skip_rules, app_skip_rules_from_json_value(v));
      }},
     [](PrettyJsonWriter& w, const S& s) { write_records(w, s.app_skip_rules); }},
    {{"skip_rules", false,
      [](const N& v, S& s) { return assign_json(s.skip_rules, skip_rules_from_json(v)); }},
     [](PrettyJsonWriter& w, const S& s) { write_json(w, s.skip_rules); }},
    {{"gpu_quality", false,
      [](const N& v, S& s) { return assign_json(s.gpu_quality, gpu_quality_from_json(v)); }},
     [](PrettyJsonWriter& w, const S& s) { w.string_value(gpu_quality_to_json(s.gpu_quality)); }},
    {{"language", false,
      [](const N& v, S& s) { return assign_json(s.language, read_json_string(v)); }},
     [](PrettyJsonWriter& w, const S& s) { w.string_value(s.language); }},
    {{"appearance", false,
      [](const N& v, S& s) { return assign_json(s.appearance, appearance_from_json(v)); }},
     [](PrettyJsonWriter& w, const S& s) { w.string_value(appearance_to_json(s.appearance)); }},
    {{"launch_at_login", false,
      [](const N& v, S& s) { return assign_json(s.launch_at_login, read_json_bool(v)); }},
     [](PrettyJsonWriter& w, const S& s) { w.bool_value(s.launch_at_login); }},
    {{"update_track", false,
      [](const N& v, S& s) { return assign_json(s.update_track, update_track_from_json(v)); }},
     [](PrettyJsonWriter& w, const S& s) { w.string_value(update_track_to_json(s.update_track)); }},
    {{"privacy_notice_version", false,
      [](const N& v, S& s) { return assign_json(s.privacy_notice_version, read_u32(v)); }},
     [](PrettyJsonWriter& w, const S& s) { w.uint_value(s.privacy_notice_version); }},
    {{"onboarding_completed", false,
      [](const N& v, S& s) { return assign_json(s.onboarding_completed, read_json_bool(v)); }},
     [](PrettyJsonWriter& w, const S& s) { w.bool_value(s.onboarding_completed); }},
    {{"stats", false,
      [](const N& v, S& s) { return assign_json(s.stats, theater_stats_from_json_value(v)); }},
     [](PrettyJsonWriter& w, const S& s) { write_json(w, s.stats); }},
    {{"theater_show_website", false,
      [](const N& v, S& s) { return assign_json(s.theater_show_website, read_json_bool(v)); }},
     [](PrettyJsonWriter& w, const S& s) { w.bool_value(s.theater_show_website); }},
    {{"collapsed_packs", false,
      [](const N& v, S& s) { return assign_json(s.collapsed_packs, read_json_string_list(v)); }},
     [](PrettyJsonWriter& w, const S& s) { write_string_list(w, s.collapsed_packs); }},
    {{"", false,
      [](const N& v, S&) -> Result<void> {
        auto ignored = read_json_string_list(v);
        if (!ignored) return Err(ignored.error());
        return {};
      },
      true}},
    {{"collapsed_general_sections", false,
      [](const N& v, S& s) {
        return assign_json(s.collapsed_general_sections, read_json_string_list(v));
      }},
     [](PrettyJsonWriter& w, const S& s) { write_string_list(w, s.collapsed_general_sections); }},
    {{"dashboard_sidebar_width", false,
      [](const N& v, S& s) { return assign_json(s.dashboard_sidebar_width, read_json_f64(v)); }},
     [](PrettyJsonWriter& w, const S& s) { w.f64_value(s.dashboard_sidebar_width); }},
    {{"excluded_apps", false,
      [](const N& v, S& s) { return assign_json(s.excluded_apps, read_json_string_list(v)); }},
     [](PrettyJsonWriter& w, const S& s) { write_string_list(w, s.excluded_apps); }},
    {{"meeting_quiet_mode", false,
      [](const N& v, S& s) { return assign_json(s.meeting_quiet_mode, read_json_string(v)); }},
     [](PrettyJsonWriter& w, const S& s) { w.string_value(s.meeting_quiet_mode); }},
    {{"meeting_quiet_custom_apps", false,
      [](const N& v, S& s) {
        return assign_json(s.meeting_quiet_custom_apps, read_json_string_list(v));
      }},
     [](PrettyJsonWriter& w, const S& s) { write_string_list(w, s.meeting_quiet_custom_apps); }},
    {{"history_enabled", false,
      [](const N& v, S& s) { return assign_json(s.history_enabled, read_json_bool(v)); }},
     [](PrettyJsonWriter& w, const S& s) { w.bool_value(s.history_enabled); }},
    {{"usage_stats_enabled", false,
      [](const N& v, S& s) { return assign_json(s.usage_stats_enabled, read_json_bool(v)); }},
     [](PrettyJsonWriter& w, const S& s) { w.bool_value(s.usage_stats_enabled); }},
    {{"cloud_sync_enabled", false,
      [](const N& v, S& s) { return assign_json(s.cloud_sync_enabled, read_json_bool(v)); }},
     [](PrettyJsonWriter& w, const S& s) { w.bool_value(s.cloud_sync_enabled); }},
    {{"skip_late_close", false,
      [](const N& v, S& s) { return assign_json(s.skip_late_close, read_json_bool(v)); }},
     [](PrettyJsonWriter& w, const S& s) { w.bool_value(s.skip_late_close); }},
    {{"late_close_threshold_ms", false,
      [](const N& v, S& s) { return assign_json(s.late_close_threshold_ms, read_u32(v)); }},
     [](PrettyJsonWriter& w, const S& s) { w.uint_value(s.late_close_threshold_ms); }},
    {{"last_seen_app_version", false,
      [](const N& v, S& s) {
        return assign_json(s.last_seen_app_version, read_json_optional_string(v));
      }},
     [](PrettyJsonWriter& w, const S& s) { write_optional_string(w, s.last_seen_app_version); }},
    {{"play_full_screen_windows", false,
      [](const N& v, S& s) { return assign_json(s.play_full_screen_windows, read_json_bool(v)); }},
     [](PrettyJsonWriter& w, const S& s) { w.bool_value(s.play_full_screen_windows); }},
    {{"speed_index", false,
      [](const N& v, S& s) { return assign_json(s.speed_index, read_optional_u64(v)); }}},
    {{"follow_cursor", false,
      [](const N& v, S& s) { return assign_json(s.follow_cursor, read_optional_bool(v)); }}},
    {{"presets", false,
      [](const N& v,
         S& s) { return assign_json(s.presets, legacy_random_preset_from_json_value(v)); }}},
    {{"active_preset_id", false,
      [](const N& v,
         S& s) { return assign_json(s.active_preset_id, read_json_optional_string(v)); }}},
};
static_assert(std::size(SETTINGS_FIELDS) == APP_SETTINGS_POSITIONAL_MAX);

// The read side of the table, as the record reader takes it.
constexpr auto FIELDS = [] {
  std::array<Field, std::size(SETTINGS_FIELDS)> fields{};
  for (size_t i = 0; i < fields.size(); ++i) fields[i] = SETTINGS_FIELDS[i].read;
  return fields;
}();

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

bool settings_text_reads_as_ours(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  auto node = parse_json_strict(text);
  return node && json_holds_only_fields(*node, std::span<const Field>(FIELDS)) &&
         app_settings_from_json_value(*node).ok();
}

Result<std::string> settings_to_json(const AppSettings& s) {
  PrettyJsonWriter w;
  w.begin_object();
  for (const SettingsField& field : SETTINGS_FIELDS) {
    if (!field.write) continue;
    w.key(field.read.name);
    field.write(w, s);
  }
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
