#pragma once
// Recipes of the collage effect's sounds, rendered through the abyss/spectrum/collage/bloom
// family.

#include <cstdint>
#include <vector>

namespace bw {

std::vector<double> synth_worm_glitch(uint64_t& state);
std::vector<double> synth_stipple_echo(uint64_t& state);
std::vector<double> synth_tape_splice(uint64_t& state);
std::vector<double> synth_paper_rip(uint64_t& state);
std::vector<double> synth_prism_click(uint64_t& state);

}  // namespace bw
