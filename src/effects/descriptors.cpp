#include "effects/abyss.h"
#include "effects/ascii.h"
#include "effects/bloom.h"
#include "effects/chroma.h"
#include "effects/collage.h"
#include "effects/confetti.h"
#include "effects/dust.h"
#include "effects/effect.h"
#include "effects/flux.h"
#include "effects/mower.h"
#include "effects/portal.h"
#include "effects/prism.h"
#include "effects/scan.h"
#include "effects/shield.h"
#include "effects/spectrum.h"
#include "effects/sticker.h"
#include "effects/tv.h"

namespace bw {

const std::array<const EffectDescriptor*, EFFECT_KIND_COUNT> EFFECT_DESCRIPTORS = {
    &TV_EFFECT,        // tv
    &MOWER_EFFECT,     // mower
    &PORTAL_EFFECT,    // portal
    &ASCII_EFFECT,     // ascii
    &SCAN_EFFECT,      // scan
    &STICKER_EFFECT,   // sticker
    &PRISM_EFFECT,     // prism
    &CONFETTI_EFFECT,  // confetti
    &CHROMA_EFFECT,    // chroma
    &FLUX_EFFECT,      // flux
    &COLLAGE_EFFECT,   // collage
    &SHIELD_EFFECT,    // shield
    &ABYSS_EFFECT,     // abyss
    &DUST_EFFECT,      // dust
    &SPECTRUM_EFFECT,  // spectrum
    &BLOOM_EFFECT,     // bloom
};

const EffectDescriptor* effect_descriptor(EffectKind kind) {
  const auto index = size_t(kind);
  return index < EFFECT_DESCRIPTORS.size() ? EFFECT_DESCRIPTORS[index] : nullptr;
}

float lead_in_20ms(EffectKind, const CatalogStyle&) { return 20.0f; }
float lead_in_22ms(EffectKind, const CatalogStyle&) { return 22.0f; }
float lead_in_24ms(EffectKind, const CatalogStyle&) { return 24.0f; }

}  // namespace bw
