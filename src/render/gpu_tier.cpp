#include "render/gpu_tier.h"

#include <string>

#include "base/text.h"

namespace bw {

namespace {

GpuTier tier_values(GpuQuality tier, bool capable) {
  switch (tier) {
    case GpuQuality::Balanced:
      return {GpuQuality::Balanced, 64, 0.85f, capable};
    case GpuQuality::Battery:
      return {GpuQuality::Battery, 48, 0.72f, capable};
    default:
      return {GpuQuality::High, 92, 1.0f, capable};
  }
}

}  // namespace

GpuTier resolve_gpu_tier(GpuQuality quality, std::string_view adapter_name,
                         uint64_t video_memory_bytes, bool cpu_device) {
  std::string lower = ascii_lower(adapter_name);
  bool software = cpu_device || lower.find("basic render") != std::string::npos ||
                  lower.find("llvmpipe") != std::string::npos;
  bool constrained = software || video_memory_bytes < CAPABLE_VIDEO_MEMORY;
  switch (quality) {
    case GpuQuality::High:
    case GpuQuality::Balanced:
    case GpuQuality::Battery:
      return tier_values(quality, !constrained);
    default:
      break;
  }
  if (!constrained) return tier_values(GpuQuality::High, true);
  return tier_values(
      video_memory_bytes >= BALANCED_VIDEO_MEMORY ? GpuQuality::Balanced : GpuQuality::Battery,
      false);
}

}  // namespace bw
