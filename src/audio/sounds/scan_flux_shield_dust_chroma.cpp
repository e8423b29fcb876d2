// Sounds of the scan, flux, shield, dust and chroma effects.

#include "audio/sounds/dust.h"
#include "audio/sounds/families.h"
#include "audio/sounds/shield.h"

namespace bw {

namespace {

// The family's ids; an id without a recipe yet is declined like a foreign one.
constexpr FamilyRecipe RECIPES[] = {
    {"laser-scan", nullptr},
    {"sparkle-dust", nullptr},
    {"grid-counter", nullptr},
    {"peg-pop", nullptr},
    {"flux-spire", nullptr},
    {"silver-etch", nullptr},
    {"dipole-hum", nullptr},
    {"aegis-pulse", synth_aegis_pulse},
    {"hex-deflect", synth_hex_deflect},
    {"sentinel-tap", synth_sentinel_tap},
    {"dust-siphon", synth_dust_siphon},
    {"ash-breeze", synth_ash_breeze},
    {"dune-shear", synth_dune_shear},
    {"nebula-float", synth_nebula_float},
    {"rgb-mitosis", nullptr},
    {"triad-orbit", nullptr},
    {"chladni-wave", nullptr},
};

}  // namespace

void synth_scan_flux_shield_dust_chroma(std::optional<std::vector<double>>& out,
                                        std::string_view id, uint64_t& state) {
  run_family(RECIPES, out, id, state);
}

}  // namespace bw
