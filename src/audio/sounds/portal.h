#pragma once
// Recipes of the portal effect's sounds, rendered through the tv/mower/portal/confetti family.
// "celestial-horizon", the sixth portal sound, is rendered by the dispatch itself.

#include <cstdint>
#include <vector>

namespace bw {

std::vector<double> synth_chime(uint64_t& state);
std::vector<double> synth_arcade_warp(uint64_t& state);
std::vector<double> synth_gravity_well(uint64_t& state);
std::vector<double> synth_pixel_crunch(uint64_t& state);
std::vector<double> synth_astral_rift(uint64_t& state);

}  // namespace bw
