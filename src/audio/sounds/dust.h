#pragma once
// Recipes of the dust effect's sounds, rendered through the scan/flux/shield/dust/chroma family.

#include <cstdint>
#include <vector>

namespace bw {

std::vector<double> synth_dust_siphon(uint64_t& state);
std::vector<double> synth_ash_breeze(uint64_t& state);
std::vector<double> synth_dune_shear(uint64_t& state);
std::vector<double> synth_nebula_float(uint64_t& state);

}  // namespace bw
