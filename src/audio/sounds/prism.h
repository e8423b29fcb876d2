#pragma once
// Recipes of the prism effect's sounds, rendered through the ascii/prism/sticker family. All three
// prism styles last 1120 ms, and so does each of these sounds.

#include <cstdint>
#include <vector>

namespace bw {

std::vector<double> synth_precision_iris(uint64_t& state);
std::vector<double> synth_crystal_pleat(uint64_t& state);
std::vector<double> synth_prism_pulse(uint64_t& state);

}  // namespace bw
