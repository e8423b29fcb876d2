#pragma once
// The one way texts become catalogue entries, and how the key of one effect style (its
// VariantKey) is built. Pure functions of their arguments and the static catalogue.

#include <optional>
#include <string>
#include <string_view>

#include "settings/catalog.h"

namespace bw {

// "included", "launch", "cyber", "mirage"; exact and case-sensitive.
std::optional<EffectPack> parse_pack_id(std::string_view text);
std::string_view pack_id(EffectPack pack);

// The style whose id equals the text ignoring ASCII case; the first style without a text or a
// match. Never fails.
const CatalogStyle& find_style(EffectKind effect, std::optional<std::string_view> style);

std::string_view effect_id(EffectKind effect);
EffectPack effect_pack(EffectKind effect);

// The first kind whose id equals the text ignoring ASCII case; no trimming.
std::optional<EffectKind> parse_effect_id(std::string_view text);

// "tv" for one-style effects, else "portal.vortex": the effect id and the catalogue's own form
// of the style that find_style resolves.
std::string variant_key(EffectKind effect, std::optional<std::string_view> style);

// The service form of a variant (usage counts, diagnostics): trims both texts, matches ignoring
// ASCII case, writes the scan style dotBlocks as "dot-blocks". None when the effect is unknown,
// or a multi-style effect has no matching style.
std::optional<std::string> resolve_effect_variant(std::string_view effect,
                                                  std::optional<std::string_view> style);

}  // namespace bw
