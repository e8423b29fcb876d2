#pragma once
// VariantKeys against the effect catalogue: listing them in catalogue order, parsing one back
// into its effect and style, and the order a random selection is kept in.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/catalog.h"

namespace bw {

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

// The 49 keys of the catalogue in catalogue order: tv, mower, portal.vortex, ... bloom.thornvine.
std::vector<std::string> all_variant_keys();
// One effect's keys in catalogue order.
std::vector<std::string> effect_variant_keys(EffectKind effect);
// The keys of every effect of the pack, effects and their styles in catalogue order.
std::vector<std::string> pack_variant_keys(EffectPack pack);

// Effect part (before the first ".") matched ignoring ASCII case; the style part must be one of
// the effect's style ids exactly, and only multi-style effects take one.
std::optional<ParsedVariant> parse_variant_key(std::string_view text);

// Position of the key in all_variant_keys, compared byte for byte.
std::optional<size_t> variant_key_ordinal(std::string_view text);

// Exact duplicates dropped, catalogue keys in catalogue order, the other texts after them in
// their input order. Nothing is parsed.
std::vector<std::string> unique_in_order(const std::vector<std::string>& keys);

// The random selection as the pick and the pages see it: texts that do not parse dropped, then
// unique_in_order. A key in other letter case ("TV") parses but sorts after the catalogue keys.
std::vector<std::string> selected_variant_keys(const std::vector<std::string>& random_variants);

}  // namespace bw
