#pragma once
// Sound synthesis: the one entry that turns a sound id into samples.

#include <optional>
#include <string_view>
#include <vector>

namespace bw {

inline constexpr int SAMPLE_RATE = 44100;

// The finished 32-bit mono samples of a sound at SAMPLE_RATE; none for an unknown id or one
// whose recipe is not built.
std::optional<std::vector<float>> synthesize_sound(std::string_view id);

}  // namespace bw
