#pragma once
// The HLSL text compiled in front of every shader source; part of every cache key.

#include <string_view>

namespace bw {

// Nine timing curves (bwRamp .. bwSpinUp) plus the helpers that give fmod and round the
// Windows compiler's meaning on glslang. Ends with "#line 1" so messages count from the source.
extern const std::string_view HLSL_PRELUDE;

}  // namespace bw
