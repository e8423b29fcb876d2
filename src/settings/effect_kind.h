#pragma once

#include <cstdint>

namespace bw {

// Which close effect plays, held as one byte. The per-effect tables of the program are indexed by
// this number, so the order is fixed.
enum class EffectKind : uint8_t {
  Tv = 0,
  Mower = 1,
  Portal = 2,
  Ascii = 3,
  Scan = 4,
  Sticker = 5,
  Prism = 6,
  Confetti = 7,
  Chroma = 8,
  Flux = 9,
  Collage = 10,
  Shield = 11,
  Abyss = 12,
  Dust = 13,
  Spectrum = 14,
  Bloom = 15,
};

inline constexpr int EFFECT_KIND_COUNT = 16;

}  // namespace bw
