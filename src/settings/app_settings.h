#pragma once
// The user's settings record and its file form, settings.json: a pretty-printed JSON object whose
// member names are the field names, in declaration order.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "settings/enums.h"
#include "settings/legacy_stats.h"
#include "settings/preset_records.h"
#include "settings/rule_records.h"

namespace bw {

// The values here are the defaults of the scalar fields; default_settings fills the per-effect
// maps and lists from the catalogue. Field order is the file's member order.
struct AppSettings {
  bool enabled = true;  // false is the paused state
  EffectKind effect = EffectKind::Tv;
  std::unordered_map<std::string, std::string> styles;  // effect id -> StyleId
  std::unordered_map<std::string, std::string> sounds;  // VariantKey -> sound id
  bool sound_enabled = true;
  float volume = 0.3f;
  std::unordered_map<std::string, uint8_t> variant_speed_steps;  // absent: step 0
  std::unordered_map<std::string, uint16_t> variant_weights;     // absent: weight 4
  std::vector<std::string> follow_cursor_variants;
  bool capture_window_content = true;
  bool random_enabled = false;
  std::vector<std::string> random_variants;
  std::vector<RandomPreset> random_presets;
  std::optional<std::string> active_random_preset_id;
  std::vector<AppEffectRule> app_rules;
  std::vector<SkipRule> app_skip_rules;
  SkipRules skip_rules;
  GpuQuality gpu_quality = GpuQuality::Auto;
  std::string language = "system";
  Appearance appearance = Appearance::System;
  bool launch_at_login = false;
  UpdateTrack update_track = UpdateTrack::Stable;
  uint32_t privacy_notice_version = 0;  // the current notice is version 9
  bool onboarding_completed = false;
  TheaterStats stats;
  bool theater_show_website = true;
  std::vector<std::string> collapsed_packs;
  std::vector<std::string> collapsed_general_sections;
  double dashboard_sidebar_width = 214.0;
  std::vector<std::string> excluded_apps;
  std::string meeting_quiet_mode = "pause_all";  // any text but "mute_only" means pause_all
  std::vector<std::string> meeting_quiet_custom_apps;
  bool history_enabled = true;
  bool usage_stats_enabled = true;
  bool cloud_sync_enabled = false;
  bool skip_late_close = false;
  uint32_t late_close_threshold_ms = 500;
  std::optional<std::string> last_seen_app_version;
  bool play_full_screen_windows = true;
  // Legacy fields: read so normalisation can migrate them, never written.
  std::optional<uint64_t> speed_index;
  std::optional<bool> follow_cursor;
  std::optional<std::vector<LegacyRandomPreset>> presets;
  std::optional<std::string> active_preset_id;

  AppSettings clone() const { return *this; }
  bool operator==(const AppSettings&) const = default;
};

inline constexpr size_t APP_SETTINGS_FIELD_COUNT = 43;
// The positional form has one reserved slot more (position 28, an array of text, discarded).
inline constexpr size_t APP_SETTINGS_POSITIONAL_MAX = 44;

// The field number (0 for "enabled" .. 42 for "active_preset_id") that a member name names,
// matched byte for byte; none for an unrecognised name.
std::optional<size_t> app_settings_field(std::string_view name);

// The privacy notice version whose acceptance lets the program watch windows and go online.
inline constexpr uint32_t CURRENT_PRIVACY_NOTICE_VERSION = 9;
inline bool privacy_notice_accepted(const AppSettings& settings) {
  return settings.privacy_notice_version >= CURRENT_PRIVACY_NOTICE_VERSION;
}

// The complete settings.json text of a record.
Result<std::string> settings_to_json(const AppSettings& settings);

// Reads one JSON text: an object (by member names) or an array (positional form). Anything else
// fails with the expectation "struct AppSettings"; a repeated known member fails.
Result<AppSettings> app_settings_from_text(std::string_view text);
Result<AppSettings> app_settings_from_json_value(const JsonNode& v);
// Whether the bytes are a settings file the program wrote: read strictly, with no member but the
// settings' own (the reader alone would take any object and skip what it does not know).
bool settings_text_reads_as_ours(std::string_view text);
Result<AppSettings> app_settings_from_json_value(const nlohmann::json& v);

// Writes the member "sounds" with its entries in ascending byte order of the keys.
void write_sounds_field(PrettyJsonWriter& w, const std::map<std::string, std::string>& sounds);

// Add the member "weights" or "sounds" to an object under construction.
void weights_to_json(nlohmann::json& object, const std::map<std::string, uint16_t>& weights);
void weights_to_json(nlohmann::ordered_json& object,
                     const std::map<std::string, uint16_t>& weights);
void sounds_to_json(nlohmann::json& object, const std::map<std::string, std::string>& sounds);
void sounds_to_json(nlohmann::ordered_json& object,
                    const std::map<std::string, std::string>& sounds);

}  // namespace bw
