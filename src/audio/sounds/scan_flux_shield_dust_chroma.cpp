// Sounds of the scan, flux, shield, dust and chroma effects.

#include "audio/sounds/families.h"

namespace bw {

namespace {

// The family's ids; an id without a recipe yet is declined like a foreign one.
constexpr FamilyRecipe RECIPES[] = {
    {"laser-scan", nullptr},   {"sparkle-dust", nullptr}, {"grid-counter", nullptr},
    {"peg-pop", nullptr},      {"flux-spire", nullptr},   {"silver-etch", nullptr},
    {"dipole-hum", nullptr},   {"aegis-pulse", nullptr},  {"hex-deflect", nullptr},
    {"sentinel-tap", nullptr}, {"dust-siphon", nullptr},  {"ash-breeze", nullptr},
    {"dune-shear", nullptr},   {"nebula-float", nullptr}, {"rgb-mitosis", nullptr},
    {"triad-orbit", nullptr},  {"chladni-wave", nullptr},
};

}  // namespace

void synth_scan_flux_shield_dust_chroma(std::optional<std::vector<double>>& out,
                                        std::string_view id, uint64_t& state) {
  run_family(RECIPES, out, id, state);
}

}  // namespace bw
