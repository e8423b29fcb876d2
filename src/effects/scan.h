#pragma once
// Pixel Scan: the closing window becomes a grid of pixel tiles that a scanning front digitises and
// releases as glowing embers. Four styles: ribbons of comet beams (sweep), a honeycomb of prism
// tiles that swirls away (dotBlocks), a diagonal gust (drift) and a radar ring (pulse).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "effects/effect.h"

namespace bw {

enum class ScanStyle : uint8_t { Sweep = 0, DotBlocks = 1, Drift = 2, Pulse = 3 };

// Exact ids only; anything else (dotBlocks in another case too) plays the sweep.
ScanStyle scan_style_from_id(std::string_view id);
float scan_duration_ms(ScanStyle style);
// The shader's own numbering: 0 sweep, 1 drift, 2 pulse, 3 dotBlocks.
uint32_t scan_shader_style(ScanStyle style);
// The cell size for a window whose longer side is `longer_side` points.
double scan_cell_size(ScanStyle style, double longer_side);
// Columns and rows, never fewer than 4 of either.
std::array<uint32_t, 2> scan_grid_size(ScanStyle style, double width, double height);
// Particle instances of one frame: a cell each, plus half as many sparks (at least one) except
// for the prism tiles.
uint32_t scan_instance_count(ScanStyle style, std::array<uint32_t, 2> grid);

struct ScanUniforms {
  float margins[4];  // left, right, bottom, top
  float viewport[2];
  float image_size[2];
  float window_offset[2];
  float focus[2];
  float initial_focus[2];
  uint32_t grid[2];
  float ms;
  uint32_t style;
  uint32_t has_snapshot;
  uint32_t is_dark;
};
static_assert(offsetof(ScanUniforms, viewport) == 16);
static_assert(offsetof(ScanUniforms, grid) == 56);
static_assert(offsetof(ScanUniforms, ms) == 64);
static_assert(offsetof(ScanUniforms, is_dark) == 76);
static_assert(sizeof(ScanUniforms) == 80);

class ScanRenderer final : public EffectRenderer {
 public:
  float duration_ms() const override { return scan_duration_ms(ScanStyle(style)); }
  Result<void> draw(GpuDevice& device, const FrameInput& frame) override;

  // The constant block of a frame at `time_ms`, with the appearance as it is now.
  ScanUniforms uniforms(float time_ms) const;

  bool has_snapshot_texture = false;
  uint32_t snapshot_texture = 0;
  uint32_t bed_pipeline = 0;
  uint32_t particles_pipeline = 0;
  uint32_t beam_pipeline = 0;
  uint32_t atlas_texture = 0;
  std::array<float, 4> margins{};
  std::array<float, 2> viewport{};
  std::array<float, 2> window_size{};
  std::array<uint32_t, 2> grid{};
  uint8_t style = 0;
};

// The descriptor's prepare with the concrete type (exposed for tests).
Result<std::unique_ptr<ScanRenderer>> prepare_scan(GpuDevice& device, const EffectParams& params);

RectF scan_bounds(EffectKind kind, const CatalogStyle& style, const BoundsInput& input);

extern const EffectDescriptor SCAN_EFFECT;

}  // namespace bw
