#pragma once
// Changes to the random selection and its per-variant settings, made in place on AppSettings.
// Saving and broadcasting is left to the command that uses them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/catalog.h"
#include "settings/preset_normalize.h"

namespace bw {

struct AppSettings;

// The weight the settings give a key: its stored value clamped, or the standard weight.
uint16_t effective_weight(const AppSettings& settings, const std::string& key);

// random_variants becomes the list in selection order (unique_in_order); nothing is parsed.
void set_random_selection(AppSettings& settings, const std::vector<std::string>& keys);
// Every catalogue variant selected; no preset stays active.
void select_all_variants(AppSettings& settings);

// 4 removes the entry; other values are stored clamped to 1..40. A key that does not parse
// changes nothing.
void set_variant_weight(AppSettings& settings, std::string_view key, int64_t weight);
// The weight for the effect's (or pack's) variants that are selected; the others keep theirs.
void set_effect_weight(AppSettings& settings, EffectKind effect, int64_t weight);
void set_pack_weight(AppSettings& settings, EffectPack pack, int64_t weight);

// All variants selected, no weights, every variant's sound back to its style's default. Speed
// steps and cursor following stay.
void reset_random_defaults(AppSettings& settings);

// sound_for_variant of the key's effect and style; none for a key that does not parse.
std::optional<std::string> variant_sound_for_key(const AppSettings& settings, std::string_view key);

// What a saved preset records of the settings for its variants.
struct PresetMaps {
  std::vector<std::string> follow_cursor_variants;
  std::map<std::string, std::string> sounds;
  std::map<std::string, uint8_t> speed_steps;
  std::map<std::string, uint16_t> weights;

  bool operator==(const PresetMaps&) const = default;
};

PresetMaps preset_maps_for_variants(const AppSettings& settings,
                                    const std::vector<std::string>& keys);

// Steps from a page: below 1 becomes 0 (kept), above 20 becomes 20.
std::map<std::string, uint8_t> clamp_steps_map(const std::map<std::string, int64_t>& steps);

}  // namespace bw
