#pragma once
// The compiled-in catalogue of the sixteen close effects and their forty-nine styles. Immutable
// static data; the lookups over it live in catalog_lookup.h.

#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>

#include "settings/effect_kind.h"

namespace bw {

enum class EffectPack : uint8_t { Included = 0, Launch = 1, Cyber = 2, Mirage = 3 };

// A variant plays at 1.0 + 0.05 x its speed step: 0 (normal) to 20 (twice as fast).
inline constexpr uint8_t MAX_SPEED_STEP = 20;

struct CatalogStyle {
  std::string_view id;  // the StyleId; "default" for one-style effects
  std::string_view title;
  std::string_view default_sound;
  std::span<const std::string_view> sounds;  // offered sounds, the first equals default_sound
  float duration_ms;
  bool follow_cursor;
  bool needs_backdrop;
};

struct CatalogEffect {
  std::string_view id;
  std::string_view title;                // English display name, also the translation key
  std::span<const CatalogStyle> styles;  // the first is the default style
  EffectKind kind;
  EffectPack pack;
};

// All effects, index = EffectKind byte.
std::span<const CatalogEffect> effect_catalog();
const CatalogEffect& catalog_effect(EffectKind kind);

// 1 while the effects are to draw for a dark theme. Written by the shell, read by renderers.
extern std::atomic<uint8_t> EFFECT_DARK_THEME;

}  // namespace bw
