#pragma once
// Recipes of the flux effect's sounds, rendered through the scan/flux/shield/dust/chroma family.
// Each style's default sound is exactly as long as that style's animation.

#include <cstdint>
#include <vector>

namespace bw {

std::vector<double> synth_flux_spire(uint64_t& state);
std::vector<double> synth_silver_etch(uint64_t& state);
std::vector<double> synth_dipole_hum(uint64_t& state);

}  // namespace bw
