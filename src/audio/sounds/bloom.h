#pragma once
// Recipes of the bloom effect's sounds, rendered through the abyss/spectrum/collage/bloom family.

#include <cstdint>
#include <vector>

namespace bw {

std::vector<double> synth_velvet_bloom(uint64_t& state);
std::vector<double> synth_plume_pop(uint64_t& state);
std::vector<double> synth_silk_breeze(uint64_t& state);
std::vector<double> synth_petal_pop(uint64_t& state);
std::vector<double> synth_vine_weave(uint64_t& state);

}  // namespace bw
