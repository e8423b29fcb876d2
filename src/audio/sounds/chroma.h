#pragma once
// Recipes of the chroma effect's sounds, rendered through the scan/flux/shield/dust/chroma family.
// Each style's default sound is exactly as long as that style's animation. None of them draws from
// the noise state: they take it only to fit the family's recipe table.

#include <cstdint>
#include <vector>

namespace bw {

std::vector<double> synth_rgb_mitosis(uint64_t& state);
std::vector<double> synth_triad_orbit(uint64_t& state);
std::vector<double> synth_chladni_wave(uint64_t& state);

}  // namespace bw
