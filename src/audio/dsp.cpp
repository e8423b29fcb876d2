#include "audio/dsp.h"

namespace bw {

std::optional<std::vector<float>> synthesize_sound(std::string_view) { return std::nullopt; }

}  // namespace bw
