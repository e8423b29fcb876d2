// Sounds of the ascii, prism and sticker effects.

#include "audio/sounds/ascii.h"
#include "audio/sounds/families.h"

namespace bw {

namespace {

// The family's ids; an id without a recipe yet is declined like a foreign one.
constexpr FamilyRecipe RECIPES[] = {
    {"telemetry", synth_telemetry},
    {"keystream", synth_keystream},
    {"phosphor-wipe", synth_phosphor_wipe},
    {"ring-orbit", synth_ring_orbit},
    {"cipher-sweep", synth_cipher_sweep},
    {"precision-iris", nullptr},
    {"crystal-pleat", nullptr},
    {"prism-pulse", nullptr},
    {"mesh-rip", nullptr},
    {"foil-peel", nullptr},
    {"vinyl-peel", nullptr},
};

}  // namespace

void synth_ascii_prism_sticker(std::optional<std::vector<double>>& out, std::string_view id,
                               uint64_t& state) {
  run_family(RECIPES, out, id, state);
}

}  // namespace bw
