#pragma once
// Starlight Flux: the closing window etches into silver stipple and streams as tens of thousands
// of grains along curved paths into one point of light, which ends in a star flash. Three styles:
// a spire over a contact pool, a monolith slit, and a cursor-following aurora.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "effects/effect.h"
#include "effects/window_quad.h"

namespace bw {

enum class FluxStyle : uint8_t { Spire = 0, Monolith = 1, Aurora = 2 };

// "monolith" and "aurora" exactly; every other id plays the spire.
FluxStyle flux_style_from_id(std::string_view id);
float flux_duration_ms(FluxStyle style);

// The grain grid over the window plus the core-stream grains after it.
struct FluxGrid {
  double k = 0;  // points per grain
  uint32_t columns = 0;
  uint32_t rows = 0;
  uint32_t particle_count = 0;
};
FluxGrid flux_particle_grid(double width, double height);

inline constexpr float FLUX_MARGIN = 78.0f;
inline constexpr double FLUX_SNAPSHOT_LIMIT = 840.0;

// The shaders' constant block.
struct FluxUniforms {
  WindowQuadUniforms quad;
  uint32_t grid[2];
  float ms;
  float lifespan;
  float margin;
  uint32_t style;
  uint32_t has_snapshot;
  uint32_t follow_enabled;
  uint32_t pad[2];
};
static_assert(sizeof(FluxUniforms) == 80);
static_assert(offsetof(FluxUniforms, grid) == 40);
static_assert(offsetof(FluxUniforms, ms) == 48);
static_assert(offsetof(FluxUniforms, has_snapshot) == 64);

class FluxRenderer final : public EffectRenderer {
 public:
  float duration_ms() const override { return flux_duration_ms(style); }
  Result<void> draw(GpuDevice& device, const FrameInput& frame) override;

  // The constant block of a frame at `ms` with the layout as it stands.
  FluxUniforms uniforms(float ms) const;

  bool has_snapshot_texture = false;
  uint32_t snapshot_texture = 0;
  WindowQuadLayout layout;
  std::array<uint32_t, 2> grid{};
  uint32_t particle_count = 0;
  uint32_t base_pipeline = 0;
  uint32_t particle_pipeline = 0;
  uint32_t beam_pipeline = 0;
  uint32_t blank_texture = 0;
  FluxStyle style = FluxStyle::Spire;
};

// The descriptor's prepare with the concrete type (exposed for tests).
Result<std::unique_ptr<FluxRenderer>> prepare_flux(GpuDevice& device, const EffectParams& params);

RectF flux_bounds(EffectKind kind, const CatalogStyle& style, const BoundsInput& input);

extern const EffectDescriptor FLUX_EFFECT;

}  // namespace bw
