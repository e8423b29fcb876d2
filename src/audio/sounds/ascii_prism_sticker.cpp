// Sounds of the ascii, prism and sticker effects.

#include "audio/sounds/ascii.h"
#include "audio/sounds/families.h"
#include "audio/sounds/prism.h"
#include "audio/sounds/sticker.h"

namespace bw {

namespace ascii_prism_sticker_sounds {
namespace {

// The family's ids; an id without a recipe yet is declined like a foreign one.
constexpr FamilyRecipe RECIPES[] = {
    {"telemetry", synth_telemetry},
    {"keystream", synth_keystream},
    {"phosphor-wipe", synth_phosphor_wipe},
    {"ring-orbit", synth_ring_orbit},
    {"cipher-sweep", synth_cipher_sweep},
    {"precision-iris", synth_precision_iris},
    {"crystal-pleat", synth_crystal_pleat},
    {"prism-pulse", synth_prism_pulse},
    {"mesh-rip", synth_mesh_rip},
    {"foil-peel", synth_foil_peel},
    {"vinyl-peel", synth_vinyl_peel},
};

}  // namespace
}  // namespace ascii_prism_sticker_sounds

void synth_ascii_prism_sticker(std::optional<std::vector<double>>& out, std::string_view id,
                               uint64_t& state) {
  run_family(ascii_prism_sticker_sounds::RECIPES, out, id, state);
}

}  // namespace bw
