#pragma once
// Cyber Collage: the closing window is cut into glitchy paper-and-screen pieces and snapped away by
// a horizontal light blade. Three styles: worm chains in a feedback field, a databent tape deck,
// and zine cutout cards.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "effects/effect.h"
#include "effects/window_quad.h"

namespace bw {

enum class CollageStyle : uint8_t { Worm = 0, Databend = 1, Ransom = 2 };

// "databend" and "ransom" exactly; every other id plays the worm.
CollageStyle collage_style_from_id(std::string_view id);
float collage_duration_ms(CollageStyle style);
uint32_t collage_shader_style(CollageStyle style);  // 0, 2 or 3
uint32_t collage_stamp_count(CollageStyle style);   // 108 or 24

// The age of worm stamp s (0..35) in the shaders' fused form: the head comes out just below zero.
float collage_worm_stamp_age(uint32_t s);

// Which passes a frame at `ms` issues.
struct CollagePasses {
  bool base = false;
  bool stamp = false;
  bool vector = false;
};
CollagePasses collage_passes(CollageStyle style, float ms);

inline constexpr float COLLAGE_MARGIN = 136.0f;
inline constexpr double COLLAGE_SNAPSHOT_LIMIT = 768.0;

// The shaders' constant block.
struct CollageUniforms {
  WindowQuadUniforms quad;
  float ms;
  float lifespan;
  float margin;
  uint32_t style;
  uint32_t has_snapshot;
  uint32_t follow_enabled;
  uint32_t stamp_count;
  uint32_t pad[3];
};
static_assert(sizeof(CollageUniforms) == 80);
static_assert(offsetof(CollageUniforms, ms) == 40);
static_assert(offsetof(CollageUniforms, stamp_count) == 64);

class CollageRenderer final : public EffectRenderer {
 public:
  float duration_ms() const override { return collage_duration_ms(style); }
  Result<void> draw(GpuDevice& device, const FrameInput& frame) override;

  CollageUniforms uniforms(float ms) const;

  bool has_snapshot = false;
  uint32_t snapshot_texture = 0;
  WindowQuadLayout layout;
  uint32_t base_pipeline = 0;
  uint32_t stamp_pipeline = 0;
  uint32_t vector_pipeline = 0;
  uint32_t empty_texture = 0;
  CollageStyle style = CollageStyle::Worm;
};

// The descriptor's prepare with the concrete type (exposed for tests).
Result<std::unique_ptr<CollageRenderer>> prepare_collage(GpuDevice& device,
                                                         const EffectParams& params);

RectF collage_bounds(EffectKind kind, const CatalogStyle& style, const BoundsInput& input);

extern const EffectDescriptor COLLAGE_EFFECT;

}  // namespace bw
