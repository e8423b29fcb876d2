#pragma once
// Pixel Portal: the closing window is swallowed by a small portal that opens over its centre while
// a gravitational lens pulls the desktop behind it in. Three styles: a pixel-art vortex the window
// breaks into fragments for, an arcane rift, and a ray-marched black hole.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "effects/effect.h"
#include "effects/portal_layers.h"
#include "effects/window_quad.h"

namespace bw {

enum class PortalStyle : uint8_t { Vortex = 0, Astral = 1, Celestial = 2 };

// "astral" and "celestial" exactly; every other id plays the vortex.
PortalStyle portal_style_from_id(std::string_view id);

struct PortalSizes {
  double portal_radius = 0;  // p
  double lens_radius = 0;    // R
  double extra_bounds = 0;   // a third candidate for the overlay side (0: none)
  double cell = 0;           // fragment cell size G
};

// The style's sizes for a w x h window in points.
PortalSizes portal_sizes(PortalStyle style, double w, double h);

// The side of the square overlay before any following.
float portal_bounds_side(PortalStyle style, double w, double h);

// (max(2, floor(w / G)), max(2, floor(h / G))).
std::array<uint32_t, 2> portal_fragment_grid(PortalStyle style, double w, double h);

// fract(sin(dot(v, k)) * 43758.547) with a fixed arithmetic, so that every GPU sees the same
// per-fragment randomness: the values are made here once and handed to the shaders.
float portal_sine_hash(float vx, float vy, float kx, float ky);

// One value per fragment, row-major from the top-left cell.
std::vector<float> portal_variations(uint32_t grid_x, uint32_t grid_y, float w, float h);
// One value per cell of the grid grown by one cell on every side.
std::vector<float> portal_tints(uint32_t grid_x, uint32_t grid_y, PortalStyle style);

// The shaders' constant block.
struct PortalUniforms {
  WindowQuadUniforms quad;
  uint32_t grid[2];
  float ms;
  float radius;
  float capture_radius;
  float portal_radius;
  float backdrop_rect[4];
  uint32_t style;
  float backdrop_opacity;
  uint32_t has_snapshot;
  uint32_t pad2;
};
static_assert(sizeof(PortalUniforms) == 96);
static_assert(offsetof(PortalUniforms, grid) == 40);
static_assert(offsetof(PortalUniforms, backdrop_rect) == 64);
static_assert(offsetof(PortalUniforms, style) == 80);

// Timeline ends per style.
float portal_duration_ms(PortalStyle style);
float portal_lens_end_ms(PortalStyle style);
float portal_window_end_ms(PortalStyle style);

class PortalRenderer final : public EffectRenderer {
 public:
  float duration_ms() const override { return portal_duration_ms(style); }
  bool needs_backdrop() const override { return !preview; }
  Result<void> draw(GpuDevice& device, const FrameInput& frame) override;

  std::optional<VortexLayers> vortex_layers;
  bool has_particle_pipeline = false;
  uint32_t particle_pipeline = 0;
  bool has_celestial_window_pipeline = false;
  uint32_t celestial_window_pipeline = 0;
  bool has_astral_portal_pipeline = false;
  uint32_t astral_portal_pipeline = 0;
  PortalUniforms uniforms{};
  std::array<float, 2> current_focus{};
  bool particle_buffers_ready = false;
  uint32_t variations_buffer = 0;
  uint32_t tints_buffer = 0;
  std::array<float, 2> window_center{};
  std::array<float, 2> focus_min{};
  std::array<float, 2> focus_max{};
  std::array<float, 2> fixed_focus{};
  std::array<float, 2> follow_focus{};
  bool follow = false;
  uint32_t lens_pipeline = 0;
  uint32_t image_texture = 0;
  bool preview = false;
  PortalStyle style = PortalStyle::Vortex;
};

// The descriptor's prepare with the concrete type (exposed for tests).
Result<std::unique_ptr<PortalRenderer>> prepare_portal(GpuDevice& device,
                                                       const EffectParams& params);

RectF portal_bounds(EffectKind kind, const CatalogStyle& style, const BoundsInput& input);

extern const EffectDescriptor PORTAL_EFFECT;

}  // namespace bw
