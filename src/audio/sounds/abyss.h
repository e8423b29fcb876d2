#pragma once
// Recipes of the abyss effect's sounds, rendered through the abyss/spectrum/collage/bloom family.

#include <cstdint>
#include <vector>

namespace bw {

std::vector<double> synth_abyss_eye(uint64_t& state);
std::vector<double> synth_shadow_comet(uint64_t& state);
std::vector<double> synth_impact_nova(uint64_t& state);
std::vector<double> synth_solar_wisp(uint64_t& state);

}  // namespace bw
