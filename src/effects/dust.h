#pragma once
// Dust Drift: the closing window erodes into grains of sand that carry its colours away. Three
// styles: a turbulent gust blowing to the upper right, a vacuum siphon into a sink and a zero-g
// nebula. Gust and siphon can follow the cursor; then a compute pass integrates the grains frame
// by frame, because their paths depend on where the cursor has been.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "effects/effect.h"
#include "effects/window_quad.h"

namespace bw {

// The catalogue's order.
enum class DustStyle : uint8_t { Gust = 0, Siphon = 1, Nebula = 2 };

// "siphon" and "nebula" exactly; every other id plays the gust.
DustStyle dust_style_from_id(std::string_view id);
float dust_duration_ms(DustStyle style);
uint32_t dust_shader_style(DustStyle style);

inline constexpr float DUST_MARGIN = 96.0f;
inline constexpr double DUST_SNAPSHOT_LIMIT = 840.0;
inline constexpr uint32_t DUST_GROUP_SIZE = 256;
inline constexpr uint32_t DUST_STATE_BYTES = 24;

// One grain per cell of about k x k points, plus a fine layer of at least 800 grains.
struct DustGrid {
  double k = 0;
  uint32_t columns = 0;
  uint32_t rows = 0;
  uint32_t grains = 0;
};
DustGrid dust_grid(double width, double height);

// The shaders' constant block.
struct DustUniforms {
  WindowQuadUniforms quad;
  float prev_focus[2];
  uint32_t grid[2];
  float ms;
  float prev_ms;
  float lifespan;
  float margin;
  uint32_t style;
  uint32_t has_snapshot;
  uint32_t follow_enabled;
  uint32_t sim_reset;
  uint32_t particle_count;
  uint32_t pad;
};
static_assert(sizeof(DustUniforms) == 96);
static_assert(offsetof(DustUniforms, grid) == 48);
static_assert(offsetof(DustUniforms, style) == 72);
static_assert(offsetof(DustUniforms, particle_count) == 88);

class DustRenderer final : public EffectRenderer {
 public:
  float duration_ms() const override { return dust_duration_ms(style); }
  Result<void> draw(GpuDevice& device, const FrameInput& frame) override;

  bool gpu_simulation = false;
  uint32_t simulate_pipeline = 0;
  bool particle_buffer_ok = false;
  uint32_t particle_buffer = 0;
  uint32_t particle_buffer_count = 0;
  bool has_snapshot = false;
  uint32_t snapshot_texture = 0;
  WindowQuadLayout layout;
  uint32_t window_pipeline = 0;
  uint32_t particle_pipeline = 0;
  uint32_t accent_pipeline = 0;
  uint32_t blank_texture = 0;
  float prev_ms = 0;
  std::array<float, 2> prev_focus{};
  bool first_frame = true;
  DustStyle style = DustStyle::Gust;
};

// The descriptor's prepare with the concrete type (exposed for tests).
Result<std::unique_ptr<DustRenderer>> prepare_dust(GpuDevice& device, const EffectParams& params);

RectF dust_bounds(EffectKind kind, const CatalogStyle& style, const BoundsInput& input);

extern const EffectDescriptor DUST_EFFECT;

}  // namespace bw
