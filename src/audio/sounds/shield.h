#pragma once
// Recipes of the shield effect's sounds, rendered through the scan/flux/shield/dust/chroma family.

#include <cstdint>
#include <vector>

namespace bw {

std::vector<double> synth_aegis_pulse(uint64_t& state);
// Draws nothing: the same sound for every seed.
std::vector<double> synth_hex_deflect(uint64_t& state);
std::vector<double> synth_sentinel_tap(uint64_t& state);

}  // namespace bw
