#include "effects/snapshot_texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace bw {

SnapshotImage downscale_snapshot(const WindowSnapshot& snapshot, double limit) {
  const uint32_t w = snapshot.width, h = snapshot.height;
  if (w == 0 || h == 0) return {&snapshot};
  const double s = std::min(limit / double(std::max(w, h)), 1.0);
  const auto scaled = [s](uint32_t v) {
    const double r = std::round(s * double(v));
    return r < 1.0 ? 1u : uint32_t(r);
  };
  const uint32_t nw = scaled(w), nh = scaled(h);
  if (nw == w && nh == h) return {&snapshot};
  if (snapshot.pixels.size() < size_t(w) * h * 4) return {&snapshot};
  WindowSnapshot out;
  out.width = nw;
  out.height = nh;
  out.pixels.resize(size_t(nw) * nh * 4);
  for (uint32_t j = 0; j < nh; ++j) {
    const uint32_t sy = std::min(uint32_t((j + 0.5) * h / nh), h - 1);
    for (uint32_t i = 0; i < nw; ++i) {
      const uint32_t sx = std::min(uint32_t((i + 0.5) * w / nw), w - 1);
      std::memcpy(&out.pixels[(size_t(j) * nw + i) * 4],
                  &snapshot.pixels[(size_t(sy) * w + sx) * 4], 4);
    }
  }
  return {std::move(out)};
}

std::optional<uint32_t> upload_snapshot_texture(GpuDevice& device, const WindowSnapshot* snapshot,
                                                double limit, bool mipmapped) {
  if (!snapshot) return std::nullopt;
  const SnapshotImage image = downscale_snapshot(*snapshot, limit);
  const WindowSnapshot& s = image.get();
  if (s.width == 0 || s.height == 0 || s.pixels.size() < size_t(s.width) * s.height * 4)
    return std::nullopt;
  Result<uint32_t> id =
      device.create_texture({s.width, s.height, TextureFormat::Bgra8, mipmapped, false},
                            std::span<const uint8_t>(s.pixels));
  if (!id) return std::nullopt;
  return *id;
}

}  // namespace bw
