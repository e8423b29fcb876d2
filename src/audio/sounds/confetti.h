#pragma once
// Recipes of the confetti effect's sounds, rendered through the tv/mower/portal/confetti family.
// Each style offers three sounds, all as long as the style's animation.

#include <cstdint>
#include <vector>

namespace bw {

// Paper.
std::vector<double> synth_popper(uint64_t& state);
std::vector<double> synth_firecracker(uint64_t& state);
std::vector<double> synth_paper_rain(uint64_t& state);
// Popcorn.
std::vector<double> synth_corn_pop(uint64_t& state);
std::vector<double> synth_corn_crackle(uint64_t& state);
std::vector<double> synth_corn_bounce(uint64_t& state);
// Petals.
std::vector<double> synth_breeze(uint64_t& state);
std::vector<double> synth_wind_chime(uint64_t& state);
std::vector<double> synth_harp(uint64_t& state);

}  // namespace bw
