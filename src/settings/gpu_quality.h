#pragma once

#include <cstdint>

namespace bw {

// The user's GPU quality setting, held and passed as one byte; Auto is resolved at device creation.
enum class GpuQuality : uint8_t { Auto = 0, High = 1, Balanced = 2, Battery = 3 };

}  // namespace bw
