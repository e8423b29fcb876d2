// Sounds of the abyss, spectrum, collage and bloom effects.

#include "audio/sounds/abyss.h"
#include "audio/sounds/bloom.h"
#include "audio/sounds/collage.h"
#include "audio/sounds/families.h"
#include "audio/sounds/spectrum.h"

namespace bw {

namespace {

// The family's ids; an id without a recipe yet is declined like a foreign one.
constexpr FamilyRecipe RECIPES[] = {
    {"abyss-eye", synth_abyss_eye},         {"shadow-comet", synth_shadow_comet},
    {"impact-nova", synth_impact_nova},     {"solar-wisp", synth_solar_wisp},
    {"spectrum-dawn", synth_spectrum_dawn}, {"sea-current", synth_sea_current},
    {"flare-vortex", synth_flare_vortex},   {"aurora-veil", synth_aurora_veil},
    {"caustic-drop", synth_caustic_drop},   {"worm-glitch", synth_worm_glitch},
    {"stipple-echo", synth_stipple_echo},   {"tape-splice", synth_tape_splice},
    {"paper-rip", synth_paper_rip},         {"prism-click", synth_prism_click},
    {"velvet-bloom", synth_velvet_bloom},   {"plume-pop", synth_plume_pop},
    {"silk-breeze", synth_silk_breeze},     {"petal-pop", synth_petal_pop},
    {"vine-weave", synth_vine_weave},
};

}  // namespace

void synth_abyss_spectrum_collage_bloom(std::optional<std::vector<double>>& out,
                                        std::string_view id, uint64_t& state) {
  run_family(RECIPES, out, id, state);
}

}  // namespace bw
