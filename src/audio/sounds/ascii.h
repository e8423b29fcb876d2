#pragma once
// Recipes of the ascii effect's sounds, rendered through the ascii/prism/sticker family. Each
// style's default sound is exactly as long as that style's animation.

#include <cstdint>
#include <vector>

namespace bw {

std::vector<double> synth_telemetry(uint64_t& state);
std::vector<double> synth_keystream(uint64_t& state);
std::vector<double> synth_phosphor_wipe(uint64_t& state);
std::vector<double> synth_ring_orbit(uint64_t& state);
std::vector<double> synth_cipher_sweep(uint64_t& state);

}  // namespace bw
