#pragma once
// Sticker Peel: the closing window becomes a die-cut sticker that is peeled off from its top-left
// corner over a rolling paper cylinder and flies off to the upper left. Three materials: a
// halftone print with a wire mesh, a holographic foil, and a matte vinyl. One full-overlay pass.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "effects/effect.h"

namespace bw {

inline constexpr float STICKER_DURATION_MS = 1180.0f;
// The window's top-left corner sits this far inside the overlay on every side.
inline constexpr float STICKER_MARGIN = 108.0f;

enum class StickerStyle : uint32_t { Mesh = 0, Prism = 1, Vinyl = 2 };

// "prism" and "vinyl" exactly; every other id plays the mesh.
StickerStyle sticker_style_from_id(std::string_view id);

// The shader's constant block; draws send all 48 bytes, the tail zero.
struct StickerUniforms {
  float viewport[2];
  float image_size[2];
  float ms;
  float margin;
  float pixel_size;
  uint32_t style;
  uint32_t has_snapshot;
  uint32_t padding;
  uint32_t tail[2];
};
static_assert(sizeof(StickerUniforms) == 48);
static_assert(offsetof(StickerUniforms, ms) == 16);
static_assert(offsetof(StickerUniforms, has_snapshot) == 32);

class StickerRenderer final : public EffectRenderer {
 public:
  float duration_ms() const override { return STICKER_DURATION_MS; }
  Result<void> draw(GpuDevice& device, const FrameInput& frame) override;

  StickerUniforms uniforms{};
  uint32_t pipeline = 0;
  uint32_t texture = 0;
};

// The descriptor's prepare with the concrete type (exposed for tests).
Result<std::unique_ptr<StickerRenderer>> prepare_sticker(GpuDevice& device,
                                                         const EffectParams& params);

RectF sticker_bounds(EffectKind kind, const CatalogStyle& style, const BoundsInput& input);

extern const EffectDescriptor STICKER_EFFECT;

}  // namespace bw
