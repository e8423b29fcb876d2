#pragma once
// Checks an effect's styles against the sounds: every style of the catalogue plays its own
// default sound for exactly the style's duration, and every sound it offers synthesizes.

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/dsp.h"
#include "settings/catalog.h"
#include "settings/catalog_lookup.h"

namespace bw::spot {

// Every style of the effect in the catalogue: its default sound lasts exactly as long as the
// style's animation, and every sound the style offers renders to a non-empty sound. Returns how
// many styles the effect has, so a caller can also check that the count is known.
inline size_t expect_styles_play(EffectKind kind) {
  const CatalogEffect& e = catalog_effect(kind);
  for (const CatalogStyle& style : e.styles) {
    const std::string what = std::string(e.id) + "." + std::string(style.id);
    const std::optional<std::vector<float>> def = synthesize_sound(style.default_sound);
    if (!def.has_value()) {
      ADD_FAILURE() << what << " default " << style.default_sound << " does not synthesize";
      continue;
    }
    EXPECT_EQ(def->size(), seconds_to_samples(static_cast<double>(style.duration_ms) / 1000.0))
        << what;
    for (std::string_view id : style.sounds) {
      const std::optional<std::vector<float>> s = synthesize_sound(id);
      if (!s.has_value()) {
        ADD_FAILURE() << what << " offers " << id << ", which does not synthesize";
        continue;
      }
      EXPECT_FALSE(s->empty()) << what << " offers " << id;
    }
  }
  return e.styles.size();
}

// The same for an effect named by its id, which must be known.
inline size_t expect_styles_play_their_defaults(std::string_view effect) {
  const std::optional<EffectKind> kind = parse_effect_id(effect);
  if (!kind.has_value()) {
    ADD_FAILURE() << "no effect " << effect;
    return 0;
  }
  return expect_styles_play(*kind);
}

// A style as a test writes it down: its length and the sounds it offers, the default first.
struct ListedStyle {
  const char* id;
  int duration_ms;
  std::vector<std::string> sounds;
};

// Each listed style's default lasts exactly the style's length and every sound it offers plays.
inline void expect_listed_styles_play(std::span<const ListedStyle> styles) {
  for (const ListedStyle& style : styles) {
    const std::optional<std::vector<float>> def = synthesize_sound(style.sounds.front());
    ASSERT_TRUE(def.has_value()) << style.id;
    EXPECT_EQ(def->size(), seconds_to_samples(style.duration_ms / 1000.0)) << style.id;
    for (const std::string& id : style.sounds) {
      const std::optional<std::vector<float>> s = synthesize_sound(id);
      ASSERT_TRUE(s.has_value()) << style.id << " offers " << id;
      EXPECT_FALSE(s->empty()) << id;
    }
  }
}

}  // namespace bw::spot
