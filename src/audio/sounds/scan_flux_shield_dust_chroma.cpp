// Sounds of the scan, flux, shield, dust and chroma effects.

#include "audio/sounds/chroma.h"
#include "audio/sounds/dust.h"
#include "audio/sounds/families.h"
#include "audio/sounds/flux.h"
#include "audio/sounds/scan.h"
#include "audio/sounds/shield.h"

namespace bw {

namespace {

// The family's ids; an id without a recipe yet is declined like a foreign one.
constexpr FamilyRecipe RECIPES[] = {
    {"laser-scan", synth_laser_scan},
    {"sparkle-dust", synth_sparkle_dust},
    {"grid-counter", synth_grid_counter},
    {"peg-pop", synth_peg_pop},
    {"flux-spire", synth_flux_spire},
    {"silver-etch", synth_silver_etch},
    {"dipole-hum", synth_dipole_hum},
    {"aegis-pulse", synth_aegis_pulse},
    {"hex-deflect", synth_hex_deflect},
    {"sentinel-tap", synth_sentinel_tap},
    {"dust-siphon", synth_dust_siphon},
    {"ash-breeze", synth_ash_breeze},
    {"dune-shear", synth_dune_shear},
    {"nebula-float", synth_nebula_float},
    {"rgb-mitosis", synth_rgb_mitosis},
    {"triad-orbit", synth_triad_orbit},
    {"chladni-wave", synth_chladni_wave},
};

}  // namespace

void synth_scan_flux_shield_dust_chroma(std::optional<std::vector<double>>& out,
                                        std::string_view id, uint64_t& state) {
  run_family(RECIPES, out, id, state);
}

}  // namespace bw
