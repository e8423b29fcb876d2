#pragma once
// Recipes of the scan effect's sounds, rendered through the scan/flux/shield/dust/chroma family.
// Each style's default sound is exactly as long as that style's animation.

#include <cstdint>
#include <vector>

namespace bw {

std::vector<double> synth_laser_scan(uint64_t& state);
std::vector<double> synth_sparkle_dust(uint64_t& state);
// Draws nothing: the same for every seed.
std::vector<double> synth_grid_counter(uint64_t& state);
std::vector<double> synth_peg_pop(uint64_t& state);

}  // namespace bw
