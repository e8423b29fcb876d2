#pragma once
// Turns the user's GPU quality setting into the tier effects read: the overlay's render scale
// and the ray-march step count of the heavier shaders.

#include <cstdint>
#include <string_view>

#include "settings/gpu_quality.h"

namespace bw {

struct GpuTier {
  GpuQuality tier = GpuQuality::High;  // never Auto
  uint32_t raymarch_steps = 92;
  float render_scale = 1.0f;
  bool capable = true;  // neither a software adapter nor under 2 GiB of video memory
};

inline constexpr uint64_t CAPABLE_VIDEO_MEMORY = 2ull << 30;
inline constexpr uint64_t BALANCED_VIDEO_MEMORY = 512ull << 20;

// A software adapter is one whose name holds "basic render" or "llvmpipe" (any case), or one the
// driver itself reports as a CPU device. Unknown quality bytes count as Auto.
GpuTier resolve_gpu_tier(GpuQuality quality, std::string_view adapter_name,
                         uint64_t video_memory_bytes, bool cpu_device);

}  // namespace bw
