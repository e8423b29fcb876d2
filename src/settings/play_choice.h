#pragma once
// Per-variant settings read with the catalogue's fallbacks, and the one decision of what plays
// for a closing window: an application rule, else a random pick, else the configured effect.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "settings/app_settings.h"
#include "settings/variant_keys.h"

namespace bw {

struct PlayChoice {
  std::string style;
  EffectKind effect = EffectKind::Tv;
  std::string sound;

  bool operator==(const PlayChoice&) const = default;
};

// The stored style of the effect as it is (not checked against the catalogue), else the
// effect's first style.
std::string style_for_effect(const AppSettings& settings, EffectKind effect);

// The stored sound of the variant when its style offers it, else the style's default sound.
std::string sound_for_variant(const AppSettings& settings, EffectKind effect,
                              std::string_view style);

// 0 to 20; a stored value above 20 reads as 20, no entry as 0.
uint8_t variant_speed_step(const AppSettings& settings, EffectKind effect, std::string_view style);

// 1.0 to 2.0 in steps of 0.05, computed in single precision.
float speed_factor_for_step(uint8_t step);
// The factor of the configured effect with its configured style.
float speed_factor(const AppSettings& settings);

using RandomPicker = std::optional<VariantChoice> (*)(const AppSettings&, uint64_t);

// Without an exe name no application rule applies. The picker (the random subsystem's
// pick_random_variant) is only asked while random mode is on.
PlayChoice resolve_play_choice(const AppSettings& settings, std::optional<std::string_view> exe,
                               uint64_t seed, RandomPicker pick);

}  // namespace bw
