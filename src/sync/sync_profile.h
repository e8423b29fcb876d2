#pragma once
// The portable settings profile: the record that leaves the machine for the sync service and the
// settings backup file. A profile is always a JSON value before it is text; its objects keep
// their keys in ascending byte order, and keys this program does not know are kept verbatim and
// written back. Pure functions, usable on any thread.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace bw {

struct SyncHaptics {
  bool ui_enabled = true;                        // "uiEnabled"
  bool effect_enabled = false;                   // "effectEnabled"
  uint8_t effect_step = 13;                      // "effectStep"
  std::map<std::string, uint8_t> variant_steps;  // "variantSteps"

  bool operator==(const SyncHaptics&) const = default;
};

struct SyncRandomPreset {
  std::string id;    // required
  std::string name;  // required
  std::vector<std::string> variants;
  std::vector<std::string> follow_cursor_variants;  // "followCursorVariants"
  std::map<std::string, std::string> sounds;
  std::map<std::string, uint8_t> speed_steps;    // "speedSteps"
  std::map<std::string, uint8_t> haptics_steps;  // "hapticsSteps"
  std::map<std::string, uint16_t> weights;       // written only when not empty

  bool operator==(const SyncRandomPreset&) const = default;
};

struct SyncProfile {
  uint32_t schema_version = 1;  // "schemaVersion", required
  std::map<std::string, std::string> sounds;
  std::vector<SyncRandomPreset> random_presets;        // "randomPresets"
  std::vector<std::string> follow_cursor_variants;     // "followCursorVariants"
  std::map<std::string, uint8_t> variant_speed_steps;  // "variantSpeedSteps"
  SyncHaptics haptics;
  bool theater_show_website = true;  // "theaterShowWebsite"
  // Every other top-level key of a read profile, with its value as received.
  std::map<std::string, nlohmann::json> extra_fields;

  bool operator==(const SyncProfile&) const = default;
};

// The profile content that the settings cannot hold, kept so that a push sends it back unchanged
// (sync-state.json's "preserved"). Variant ids are in the profile's form.
struct SyncPreservedData {
  SyncHaptics haptics;
  std::map<std::string, std::string> sounds;
  std::vector<std::string> follow_cursor_variants;
  std::map<std::string, uint8_t> variant_speed_steps;
  std::map<std::string, nlohmann::json> extra_fields;

  bool operator==(const SyncPreservedData&) const = default;
};

// The profile as a JSON object: the seven keys, then the extra fields (an extra key named like
// one of the seven would win; the reader never makes one). Fails when a text is not UTF-8, which
// no JSON text could carry.
Result<nlohmann::json> sync_profile_to_json(const SyncProfile& profile);
nlohmann::json sync_haptics_to_json(const SyncHaptics& haptics);

// Unknown keys of a profile end up in sync-state.json two levels deeper ("preserved",
// "extra_fields") than in the profile, so a profile nested deeper than this is refused: what is
// accepted must still read back from that file.
inline constexpr int SYNC_PROFILE_MAX_DEPTH = JSON_MAX_DEPTH - 2;

// Only an object reads. A known key with the wrong type (null included) or out of range, a preset
// without "id" or "name", a missing "schemaVersion" or nesting deeper than SYNC_PROFILE_MAX_DEPTH
// (the profile's own object counts) fails the whole profile; unknown keys of presets and haptics
// are dropped. A parsed value holds only the last of repeated keys.
Result<SyncProfile> sync_profile_from_json(const nlohmann::json& value);
// The same, on a borrowed value; nothing when it does not read.
std::optional<SyncProfile> sync_profile_from_json_value(const nlohmann::json& value);

// Haptics straight from text, where a key given twice fails the read.
Result<SyncHaptics> sync_haptics_from_text(std::string_view text);

// The records on the strict tree, for the files that embed them (sync-state.json's "preserved"
// is snake_case: "haptics", "sounds", "follow_cursor_variants", "variant_speed_steps",
// "extra_fields"). Only objects read; missing keys take their defaults; the tree's repeated keys
// are the caller's to refuse.
Result<SyncHaptics> read_sync_haptics(const JsonNode& node);
Result<SyncPreservedData> read_sync_preserved_data(const JsonNode& node);
// From text, where a key given twice at any depth fails the read.
Result<SyncPreservedData> sync_preserved_data_from_text(std::string_view text);

}  // namespace bw
