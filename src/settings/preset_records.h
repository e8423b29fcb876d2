#pragma once
// Saved random selections (RandomPreset) and the older form they replaced (LegacyRandomPreset of
// LegacyPoolItem), which is only read and then migrated.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "settings/effect_kind.h"

namespace bw {

// Maps keyed by VariantKey keep ascending byte order of their keys.
struct RandomPreset {
  std::string id;                     // required
  std::string name;                   // required
  std::vector<std::string> variants;  // required
  std::vector<std::string> follow_cursor_variants;
  std::map<std::string, std::string> sounds;
  std::map<std::string, uint8_t> speed_steps;
  std::map<std::string, uint8_t> haptics_steps;
  std::map<std::string, uint16_t> weights;  // a style without an entry has the standard weight

  RandomPreset clone() const { return *this; }
  bool operator==(const RandomPreset&) const = default;
};

struct LegacyPoolItem {
  EffectKind effect = EffectKind::Tv;  // required
  std::string style;                   // required
  std::optional<std::string> sound;

  bool operator==(const LegacyPoolItem&) const = default;
};

struct LegacyRandomPreset {
  std::string id;
  std::string name;
  std::vector<LegacyPoolItem> items;

  bool operator==(const LegacyRandomPreset&) const = default;
};

// The field number (0 for "id" .. 7 for "weights") a member name names, byte for byte.
std::optional<size_t> random_preset_field(std::string_view name);

Result<RandomPreset> read_random_preset(const JsonNode& v);
// A JSON array of presets; one failing preset fails the list.
Result<std::vector<RandomPreset>> random_preset_from_json_value(const JsonNode& v);
Result<std::vector<RandomPreset>> random_preset_from_json_value(const nlohmann::json& v);
Result<std::vector<RandomPreset>> random_preset_from_text(std::string_view text);

// The legacy key "presets": null is none, an array the list.
Result<std::optional<std::vector<LegacyRandomPreset>>> legacy_random_preset_from_json_value(
    const JsonNode& v);
Result<std::optional<std::vector<LegacyRandomPreset>>> legacy_random_preset_from_text(
    std::string_view text);

// The member "items" of a legacy preset: a JSON array of items.
Result<std::vector<LegacyPoolItem>> legacy_pool_item_from_json_value(const JsonNode& v);
Result<std::vector<LegacyPoolItem>> legacy_pool_item_from_text(std::string_view text);

// All keys in declared order; "weights" only when it holds an entry.
void write_json(PrettyJsonWriter& w, const RandomPreset& preset);

}  // namespace bw
