// Sounds of the abyss, spectrum, collage and bloom effects.

#include "audio/sounds/families.h"

namespace bw {

namespace {

// The family's ids; an id without a recipe yet is declined like a foreign one.
constexpr FamilyRecipe RECIPES[] = {
    {"abyss-eye", nullptr},    {"shadow-comet", nullptr},  {"impact-nova", nullptr},
    {"solar-wisp", nullptr},   {"spectrum-dawn", nullptr}, {"sea-current", nullptr},
    {"flare-vortex", nullptr}, {"aurora-veil", nullptr},   {"caustic-drop", nullptr},
    {"worm-glitch", nullptr},  {"stipple-echo", nullptr},  {"tape-splice", nullptr},
    {"paper-rip", nullptr},    {"prism-click", nullptr},   {"velvet-bloom", nullptr},
    {"plume-pop", nullptr},    {"silk-breeze", nullptr},   {"petal-pop", nullptr},
    {"vine-weave", nullptr},
};

}  // namespace

void synth_abyss_spectrum_collage_bloom(std::optional<std::vector<double>>& out,
                                        std::string_view id, uint64_t& state) {
  run_family(RECIPES, out, id, state);
}

}  // namespace bw
