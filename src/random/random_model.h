#pragma once
// The variant keys of the catalogue, preset normalisation and the random pick that the settings
// use. The shuffle-bag pick itself belongs to the random presets subsystem; until it lands,
// pick_random_variant is a plain deterministic stand-in with the same signature.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/catalog.h"
#include "settings/preset_records.h"

namespace bw {

struct AppSettings;

// An effect and the catalogue's own style id.
struct VariantChoice {
  EffectKind effect;
  std::string style;

  bool operator==(const VariantChoice&) const = default;
};

struct ParsedVariant {
  EffectKind effect;
  const CatalogStyle* style;
};

// A random version-4 UUID: 36 lower-case characters, 8-4-4-4-12 hexadecimal digits.
std::string new_uuid();

// The 49 keys of the catalogue in catalogue order: tv, mower, portal.vortex, ... bloom.thornvine.
std::vector<std::string> all_variant_keys();

// Effect part (before the first ".") matched ignoring ASCII case; the style part must be one of
// the effect's style ids exactly, and only multi-style effects take one.
std::optional<ParsedVariant> parse_variant_key(std::string_view text);

// Position of the key in all_variant_keys, compared byte for byte.
std::optional<size_t> variant_key_ordinal(std::string_view text);

// Trimmed of Unicode white space, cut to at most limit UTF-16 units on a character boundary,
// trailing white space trimmed again.
std::string clean_display_name(std::string_view text, size_t limit);

inline constexpr size_t PRESET_NAME_MAX_UNITS = 80;

// The preset in its canonical form against the catalogue (variants de-duplicated in catalogue
// order, "portal" read as "portal.vortex", maps kept to those variants and their limits).
RandomPreset normalize_random_preset(RandomPreset preset);

// The random pick of random mode: an effect and style, or none when there is no candidate.
std::optional<VariantChoice> pick_random_variant(const AppSettings& settings, uint64_t seed);

}  // namespace bw
