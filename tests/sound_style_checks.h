#pragma once
// Checks an effect's styles against the sounds: every style of the catalogue plays its own
// default sound for exactly the style's duration, and every sound it offers synthesizes.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "audio/dsp.h"
#include "settings/catalog.h"
#include "settings/catalog_lookup.h"

namespace bw::spot {

// Returns how many styles the effect has, so a caller can also check that the count is known.
inline size_t expect_styles_play_their_defaults(std::string_view effect) {
  const std::optional<EffectKind> kind = parse_effect_id(effect);
  if (!kind.has_value()) {
    ADD_FAILURE() << "no effect " << effect;
    return 0;
  }
  const CatalogEffect& e = catalog_effect(*kind);
  for (const CatalogStyle& style : e.styles) {
    const std::string what = std::string(effect) + "." + std::string(style.id);
    const std::optional<std::vector<float>> def = synthesize_sound(style.default_sound);
    if (!def.has_value()) {
      ADD_FAILURE() << what << " default " << style.default_sound << " does not synthesize";
      continue;
    }
    EXPECT_EQ(def->size(), seconds_to_samples(static_cast<double>(style.duration_ms) / 1000.0))
        << what;
    for (std::string_view id : style.sounds) {
      EXPECT_TRUE(synthesize_sound(id).has_value()) << what << " offers " << id;
    }
  }
  return e.styles.size();
}

}  // namespace bw::spot
