#pragma once
// Recipes of the spectrum effect's sounds, rendered through the abyss/spectrum/collage/bloom
// family. "clear-ripple", the sixth spectrum sound, is rendered by the dispatch itself.

#include <cstdint>
#include <vector>

namespace bw {

std::vector<double> synth_spectrum_dawn(uint64_t& state);
std::vector<double> synth_sea_current(uint64_t& state);
std::vector<double> synth_flare_vortex(uint64_t& state);
std::vector<double> synth_aurora_veil(uint64_t& state);
std::vector<double> synth_caustic_drop(uint64_t& state);

}  // namespace bw
