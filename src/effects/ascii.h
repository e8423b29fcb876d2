#pragma once
// ASCII: the closing window becomes a grid of text characters tinted with its colours, and the
// text then disappears. Five styles: neon blocks with word rows and a terminal cursor, a cipher
// wave, a truecolour mosaic, a phosphor terminal and rings of orbital type that can follow the
// cursor.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "effects/effect.h"
#include "effects/window_quad.h"

namespace bw {

enum class AsciiStyle : uint8_t { Neon = 0, Cipher = 1, Mosaic = 2, Phosphor = 3, Ringwriter = 4 };

// Exact ids; every other id plays neon.
AsciiStyle ascii_style_from_id(std::string_view id);
float ascii_duration_ms(AsciiStyle style);
uint32_t ascii_shader_style(AsciiStyle style);

// The glyph atlas: 48 cells of 64 x 96 coverage bytes, one after the other (row 0 at the top).
inline constexpr uint32_t ASCII_GLYPH_WIDTH = 64;
inline constexpr uint32_t ASCII_GLYPH_HEIGHT = 96;
inline constexpr uint32_t ASCII_GLYPH_COUNT = 48;
using AsciiAtlas = std::shared_ptr<const std::vector<uint8_t>>;

// The shared atlas, built on first use; a failed build stays failed for the process.
Result<AsciiAtlas> ascii_atlas_handle();
// Builds an atlas now (no caching); exposed for tests.
Result<std::vector<uint8_t>> build_ascii_glyph_atlas();

// The shaders' constant block.
struct AsciiUniforms {
  float viewport[2];
  float image_size[2];
  float window_offset[2];
  float focus[2];
  uint32_t grid[2];
  float ms;
  uint32_t style;
  uint32_t span_count;
  uint32_t has_snapshot;
  uint32_t follow_enabled;
  uint32_t pad;
};
static_assert(sizeof(AsciiUniforms) == 64);
static_assert(offsetof(AsciiUniforms, grid) == 32);
static_assert(offsetof(AsciiUniforms, follow_enabled) == 56);

class AsciiRenderer final : public EffectRenderer {
 public:
  float duration_ms() const override { return ascii_duration_ms(style); }
  Result<void> draw(GpuDevice& device, const FrameInput& frame) override;

  // The constant block of a frame at `ms` with the layout as it stands.
  AsciiUniforms uniforms(float ms) const;

  bool has_snapshot = false;
  uint32_t snapshot_texture = 0;
  WindowQuadLayout layout;
  uint32_t screen_pipeline = 0;
  uint32_t cell_pipeline = 0;
  uint32_t cursor_pipeline = 0;
  uint32_t ring_pipeline = 0;
  uint32_t atlas_texture = 0;
  uint32_t cell_buffer = 0;
  uint32_t cursor_buffer = 0;
  uint32_t ring_buffer = 0;
  uint32_t grid[2] = {0, 0};
  uint32_t cursor_count = 0;
  uint32_t ring_count = 0;
  AsciiStyle style = AsciiStyle::Neon;
};

// The descriptor's prepare with the concrete type (exposed for tests).
Result<std::unique_ptr<AsciiRenderer>> prepare_ascii(GpuDevice& device, const EffectParams& params);

RectF ascii_bounds(EffectKind kind, const CatalogStyle& style, const BoundsInput& input);

extern const EffectDescriptor ASCII_EFFECT;

}  // namespace bw
