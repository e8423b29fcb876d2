#pragma once
// Turning a window snapshot into a texture, shrunk first when an effect needs no more detail.

#include <cstdint>
#include <limits>
#include <optional>
#include <variant>

#include "effects/effect_inputs.h"
#include "render/gpu_device.h"

namespace bw {

// Either the input itself or an owned, smaller copy in the same pixel layout.
struct SnapshotImage {
  std::variant<const WindowSnapshot*, WindowSnapshot> image;
  const WindowSnapshot& get() const {
    if (const auto* ref = std::get_if<const WindowSnapshot*>(&image)) return **ref;
    return std::get<WindowSnapshot>(image);
  }
};

// Nearest-texel shrink so that the longer side is at most `limit`; smaller images pass through.
SnapshotImage downscale_snapshot(const WindowSnapshot& snapshot, double limit);

// The limit of effects that keep every pixel of the window.
inline constexpr double SNAPSHOT_FULL_SIZE = std::numeric_limits<double>::infinity();

// A B8G8R8A8 texture of the (shrunk) snapshot, with mip levels when an effect reads blurred ones.
// Nothing without a usable snapshot or on a device error: the effect then plays its stand-in.
std::optional<uint32_t> upload_snapshot_texture(GpuDevice& device, const WindowSnapshot* snapshot,
                                                double limit, bool mipmapped = false);

}  // namespace bw
