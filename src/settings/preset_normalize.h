#pragma once
// The canonical form of a saved random preset, the display-name rule its names follow, and the
// portable form of the preset list that cloud sync sends.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "settings/preset_records.h"

namespace bw {

inline constexpr size_t PRESET_NAME_MAX_UNITS = 80;
inline constexpr size_t MAX_RANDOM_PRESETS = 64;
inline constexpr size_t MIN_PRESET_VARIANTS = 2;  // fewer cannot shuffle

inline constexpr uint16_t STANDARD_WEIGHT = 4;  // never stored: no entry means this weight
inline constexpr uint16_t MIN_WEIGHT = 1;
inline constexpr uint16_t MAX_WEIGHT = 40;

// A stored weight as the pick and the counts read it: 0 and below count as 1, above 40 as 40.
uint16_t clamp_weight(int64_t weight);

// Trimmed of Unicode white space, cut to at most limit UTF-16 units on a character boundary,
// trailing white space trimmed again. May be empty.
std::string clean_display_name(std::string_view text, size_t limit);

// The preset in its canonical form against the catalogue (variants de-duplicated in catalogue
// order, "portal" read as "portal.vortex", maps kept to those variants and their limits).
// Texts that name no variant stay, after the catalogue keys.
RandomPreset normalize_random_preset(RandomPreset preset);

// The service's form of a local variant id: trimmed; the scan style dotBlocks written
// "scan.dot-blocks"; the bare "portal" of older versions as "portal.vortex".
std::string variant_id_to_profile(std::string_view id);

// The usable presets (a name and at least two variants) in the service's key form, in list
// order. Keys are mapped but not de-duplicated.
std::vector<RandomPreset> presets_to_profile(std::span<const RandomPreset> presets);

}  // namespace bw
