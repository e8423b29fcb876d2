#pragma once
// Velvet Bloom: the closing window withers into a soft plant form that blooms where the window was
// and whips shut again. Five styles: a dandelion seed head, a silk anemone, a peacock plume, a
// bouquet of nine flowers and a wreath of thorny vines that can follow the cursor.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "effects/effect.h"
#include "effects/window_quad.h"

namespace bw {

// The shader's numbering, which is not the catalogue's order.
enum class BloomStyle : uint8_t {
  Anemone = 0,
  Prismfur = 1,
  Dandelion = 2,
  Bouquet = 3,
  Thornvine = 4,
};

// Exact ids; every other id plays the dandelion.
BloomStyle bloom_style_from_id(std::string_view id);
float bloom_duration_ms(BloomStyle style);
uint32_t bloom_tip_count(BloomStyle style);
bool bloom_can_follow(BloomStyle style);

inline constexpr float BLOOM_MARGIN = 120.0f;
inline constexpr double BLOOM_SNAPSHOT_LIMIT = 720.0;

// The shaders' constant block.
struct BloomUniforms {
  WindowQuadUniforms quad;
  float ms;
  float lifespan;
  float margin;
  uint32_t style;
  uint32_t has_snapshot;
  uint32_t follow_enabled;
  uint32_t tip_count;
  uint32_t pad[3];
};
static_assert(sizeof(BloomUniforms) == 80);
static_assert(offsetof(BloomUniforms, ms) == 40);
static_assert(offsetof(BloomUniforms, style) == 52);
static_assert(offsetof(BloomUniforms, tip_count) == 64);

class BloomRenderer final : public EffectRenderer {
 public:
  float duration_ms() const override { return bloom_duration_ms(style); }
  Result<void> draw(GpuDevice& device, const FrameInput& frame) override;

  // The constant block of a frame at `ms` with the layout as it stands.
  BloomUniforms uniforms(float ms) const;

  bool has_snapshot_texture = false;
  uint32_t snapshot_texture = 0;
  WindowQuadLayout layout;
  uint32_t scene_pipeline = 0;
  uint32_t tip_pipeline = 0;
  uint32_t blank_texture = 0;
  BloomStyle style = BloomStyle::Dandelion;
};

// The descriptor's prepare with the concrete type (exposed for tests).
Result<std::unique_ptr<BloomRenderer>> prepare_bloom(GpuDevice& device, const EffectParams& params);

RectF bloom_bounds(EffectKind kind, const CatalogStyle& style, const BoundsInput& input);

extern const EffectDescriptor BLOOM_EFFECT;

}  // namespace bw
