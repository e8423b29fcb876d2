#pragma once
// Chroma Dots: the closing window turns into a matrix of glowing red, green and blue dots over a
// dark translucent bed, which then collapses. Three styles: a Chladni plate hit by shock rings, a
// quadtree of splitting squares, and concentric orbits spiralling into a core.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "effects/effect.h"

namespace bw {

enum class ChromaStyle : uint8_t { Shock = 0, Mitosis = 1, Orbit = 2 };

// "mitosis" and "orbit" exactly; every other id plays the shock plate.
ChromaStyle chroma_style_from_id(std::string_view id);
float chroma_duration_ms(ChromaStyle style);
// The shader's own numbering of the styles.
uint32_t chroma_shader_style(ChromaStyle style);

inline constexpr double CHROMA_MARGIN = 64.0;
inline constexpr double CHROMA_SNAPSHOT_LIMIT = 960.0;

struct ChromaGrid {
  uint32_t columns = 5;
  uint32_t rows = 4;
  double cell = 27;  // the target cell side in points
};

ChromaGrid chroma_grid(double width, double height);

// Bilinear shrink so that the longer side is at most 960 pixels; smaller pictures are copied.
WindowSnapshot chroma_snapshot_copy(const WindowSnapshot& snapshot);

// The shaders' seed hash, in single precision.
float chroma_hash(float x, float y);

struct ChromaSample {
  float r = 0, g = 0, b = 0, a = 0;
};

// Nearest texel of the copy as straight colour (v = 0 at the top); the placeholder without one.
ChromaSample sample_chroma_snapshot(const WindowSnapshot* copy, float u, float v);

// One dot slot as the shader reads it: four little-endian uints.
struct ChromaSlot {
  uint16_t column = 0;
  uint16_t row = 0;  // 0 at the bottom
  uint8_t sub_index = 0;
  uint8_t base_tier = 0;
  uint16_t pad = 0;
  uint32_t packed_rgba = 0;
  uint16_t seed_bits = 0;
  uint16_t sub_seed_bits = 0;
};
static_assert(sizeof(ChromaSlot) == 16);

std::vector<ChromaSlot> layout_chroma_dots(ChromaStyle style, const ChromaGrid& grid,
                                           const WindowSnapshot* copy);

// The shaders' constant block.
struct ChromaUniforms {
  float viewport[2];
  float image_size[2];
  float window_offset[2];
  float focus[2];
  uint32_t macro_grid[2];
  float ms;
  float lifespan;
  float margin;
  uint32_t style;
  uint32_t has_snapshot;
  uint32_t follow_enabled;
  uint32_t pad[4];
};
static_assert(sizeof(ChromaUniforms) == 80);
static_assert(offsetof(ChromaUniforms, macro_grid) == 32);
static_assert(offsetof(ChromaUniforms, has_snapshot) == 56);

class ChromaRenderer final : public EffectRenderer {
 public:
  float duration_ms() const override { return uniforms.lifespan; }
  Result<void> draw(GpuDevice& device, const FrameInput& frame) override;

  bool has_snapshot_texture = false;
  uint32_t snapshot_texture = 0;
  bool has_slot_buffer = false;
  uint32_t slot_buffer = 0;
  uint32_t bed_pipeline = 0;
  uint32_t dot_pipeline = 0;
  uint32_t slot_count = 0;
  ChromaUniforms uniforms{};
};

// The descriptor's prepare with the concrete type (exposed for tests).
Result<std::unique_ptr<ChromaRenderer>> prepare_chroma(GpuDevice& device,
                                                       const EffectParams& params);

RectF chroma_bounds(EffectKind kind, const CatalogStyle& style, const BoundsInput& input);

extern const EffectDescriptor CHROMA_EFFECT;

}  // namespace bw
