#pragma once
// Abyssal Flame: the closing window is consumed in dark pixel-art fire. Three styles: an eye that
// opens in a smoke vortex, a comet blast whose shadow fireballs bounce off the overlay's edges,
// and an impact nova that shatters the window into spinning shards.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "effects/effect.h"
#include "effects/window_quad.h"

namespace bw {

// The shader's numbering, which is not the catalogue's order.
enum class AbyssStyle : uint8_t { Eye = 0, Comet = 1, Nova = 2 };

// "eye" and "nova" exactly; every other id plays the comet.
AbyssStyle abyss_style_from_id(std::string_view id);
float abyss_duration_ms(AbyssStyle style);
float abyss_margin(AbyssStyle style);
uint32_t abyss_fireball_count(AbyssStyle style);
uint32_t abyss_ember_count(AbyssStyle style);
bool abyss_can_follow(AbyssStyle style);

inline constexpr double ABYSS_SNAPSHOT_LIMIT = 720.0;
inline constexpr float ABYSS_COMET_SCENE_END_MS = 860.0f;
inline constexpr float ABYSS_FIREBALL_START_MS = 470.0f;
inline constexpr float ABYSS_SHARD_START_MS = 260.0f;

// The shaders' constant block.
struct AbyssUniforms {
  WindowQuadUniforms quad;
  float arena_min[2];  // the overlay's corners, window-centred and y up
  float arena_max[2];
  float ms;
  float lifespan;
  float margin;
  uint32_t style;
  uint32_t has_snapshot;
  uint32_t follow_enabled;
  uint32_t fireball_count;
  uint32_t ember_count;
  uint32_t pad[2];
};
static_assert(sizeof(AbyssUniforms) == 96);
static_assert(offsetof(AbyssUniforms, arena_min) == 40);
static_assert(offsetof(AbyssUniforms, ms) == 56);
static_assert(offsetof(AbyssUniforms, ember_count) == 84);

class AbyssRenderer final : public EffectRenderer {
 public:
  float duration_ms() const override { return abyss_duration_ms(style); }
  Result<void> draw(GpuDevice& device, const FrameInput& frame) override;

  // The constant block of a frame at `ms` with the layout as it stands.
  AbyssUniforms uniforms(float ms) const;

  bool has_snapshot_texture = false;
  uint32_t snapshot_texture = 0;
  WindowQuadLayout layout;
  std::array<float, 2> arena_min{};
  std::array<float, 2> arena_max{};
  uint32_t scene_pipeline = 0;
  uint32_t fireball_pipeline = 0;
  uint32_t ember_pipeline = 0;
  uint32_t nova_shard_pipeline = 0;
  uint32_t blank_texture = 0;
  AbyssStyle style = AbyssStyle::Comet;
};

// The descriptor's prepare with the concrete type (exposed for tests).
Result<std::unique_ptr<AbyssRenderer>> prepare_abyss(GpuDevice& device, const EffectParams& params);

RectF abyss_bounds(EffectKind kind, const CatalogStyle& style, const BoundsInput& input);

extern const EffectDescriptor ABYSS_EFFECT;

}  // namespace bw
