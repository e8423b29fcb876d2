#pragma once
// Aegis Shield: an energy field sweeps over the closing window, lenses and splits each point just
// before it reaches it and tears it off as shards, orbs, lances or whole hexagonal armour tiles,
// then a crest with a check mark confirms the window is gone. Three styles: a dome blasting out
// from the core, a honeycomb barrier sweeping across, and a ring of drones firing volleys.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "effects/effect.h"
#include "effects/window_quad.h"

namespace bw {

enum class ShieldStyle : uint8_t { Dome = 0, Hexwall = 1, Sentinel = 2 };

// "hexwall" and "sentinel" exactly; every other id plays the dome.
ShieldStyle shield_style_from_id(std::string_view id);
float shield_duration_ms(ShieldStyle style);
uint32_t shield_streak_count(ShieldStyle style);

// min(width, height) / 14.5 held to [18, 27].
float shield_hex_radius(float width, float height);

// Columns and rows of the hex lattice (hexwall) or the shard grid (dome, sentinel).
std::array<uint32_t, 2> shield_particle_grid(ShieldStyle style, float width, float height);

inline constexpr float SHIELD_MARGIN = 112.0f;
inline constexpr double SHIELD_SNAPSHOT_LIMIT = 840.0;

// The shaders' constant block.
struct ShieldUniforms {
  WindowQuadUniforms quad;
  uint32_t grid[2];
  float ms;
  float lifespan;
  float margin;
  float hex_radius;
  uint32_t style;
  uint32_t has_snapshot;
  uint32_t follow_enabled;
  uint32_t streak_count;
};
static_assert(sizeof(ShieldUniforms) == 80);
static_assert(offsetof(ShieldUniforms, grid) == 40);
static_assert(offsetof(ShieldUniforms, hex_radius) == 60);
static_assert(offsetof(ShieldUniforms, streak_count) == 76);

class ShieldRenderer final : public EffectRenderer {
 public:
  float duration_ms() const override { return shield_duration_ms(ShieldStyle(style)); }
  Result<void> draw(GpuDevice& device, const FrameInput& frame) override;

  ShieldUniforms uniforms{};
  uint32_t window_pipeline = 0;
  uint32_t particle_pipeline = 0;
  uint32_t hud_pipeline = 0;
  uint32_t window_texture = 0;  // the snapshot, or the device's null texture
  WindowQuadLayout layout;
  uint8_t style = 0;
};

// The descriptor's prepare with the concrete type (exposed for tests).
Result<std::unique_ptr<ShieldRenderer>> prepare_shield(GpuDevice& device,
                                                       const EffectParams& params);

RectF shield_bounds(EffectKind kind, const CatalogStyle& style, const BoundsInput& input);

extern const EffectDescriptor SHIELD_EFFECT;

}  // namespace bw
