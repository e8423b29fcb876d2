#pragma once
// Recipes of the sticker effect's sounds, rendered through the ascii/prism/sticker family. All
// three sticker styles last 1180 ms, and so does each of these sounds.

#include <cstdint>
#include <vector>

namespace bw {

std::vector<double> synth_mesh_rip(uint64_t& state);
std::vector<double> synth_foil_peel(uint64_t& state);
std::vector<double> synth_vinyl_peel(uint64_t& state);

}  // namespace bw
