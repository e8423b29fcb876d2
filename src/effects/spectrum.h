#pragma once
// Fluid Spectrum: the closing window liquefies. Three styles: a sunrise vortex that an iris snaps
// shut, a pool of caustic liquid that gathers and bursts into prism rings, and a clear water
// ripple that melts the window away and refracts the desktop behind it (it may follow the cursor).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "effects/effect.h"
#include "effects/window_quad.h"

namespace bw {

enum class SpectrumStyle : uint8_t { Sunrise = 0, Prismatica = 1, Ripple = 2 };

// "prismatica" and "ripple" exactly; every other id plays the sunrise.
SpectrumStyle spectrum_style_from_id(std::string_view id);
float spectrum_duration_ms(SpectrumStyle style);
float spectrum_margin(SpectrumStyle style);
// The style value the shader switches on: 0, 4 and 5.
uint32_t spectrum_shader_style(SpectrumStyle style);

inline constexpr double SPECTRUM_SNAPSHOT_LIMIT = 768.0;
inline constexpr uint32_t SPECTRUM_MOTE_COUNT = 240;

// Half the side of the square, centred on the window, that the refraction reads from. Following
// widens it so the waves can reach every overlay edge.
double spectrum_capture_radius(const RectF& window, const RectF& overlay, bool follow);

// The shaders' constant block.
struct SpectrumUniforms {
  WindowQuadUniforms quad;
  float fluid_velocity[2];
  float ms;
  float lifespan;
  float margin;
  float capture_radius;
  float backdrop_rect[4];
  uint32_t style;
  uint32_t has_snapshot;
  uint32_t has_backdrop;
  uint32_t follow_enabled;
};
static_assert(offsetof(SpectrumUniforms, fluid_velocity) == 40);
static_assert(offsetof(SpectrumUniforms, ms) == 48);
static_assert(offsetof(SpectrumUniforms, capture_radius) == 60);
static_assert(offsetof(SpectrumUniforms, backdrop_rect) == 64);
static_assert(offsetof(SpectrumUniforms, style) == 80);
static_assert(offsetof(SpectrumUniforms, follow_enabled) == 92);
static_assert(sizeof(SpectrumUniforms) == 96);

class SpectrumRenderer final : public EffectRenderer {
 public:
  float duration_ms() const override { return spectrum_duration_ms(style); }
  bool needs_backdrop() const override { return style == SpectrumStyle::Ripple; }
  Result<void> draw(GpuDevice& device, const FrameInput& frame) override;

  // The constant block of a frame at `ms`; `backdrop_pass` sets the overlay's place in the lens.
  SpectrumUniforms uniforms(float ms, bool has_backdrop, bool backdrop_pass) const;

  bool has_snapshot_texture = false;
  uint32_t snapshot_texture = 0;
  WindowQuadLayout layout;
  float capture_radius = 0;
  uint32_t backdrop_pipeline = 0;
  uint32_t scene_pipeline = 0;
  uint32_t mote_pipeline = 0;
  uint32_t blank_texture = 0;
  SpectrumStyle style = SpectrumStyle::Sunrise;
};

// The descriptor's prepare with the concrete type (exposed for tests).
Result<std::unique_ptr<SpectrumRenderer>> prepare_spectrum(GpuDevice& device,
                                                           const EffectParams& params);

RectF spectrum_bounds(EffectKind kind, const CatalogStyle& style, const BoundsInput& input);

extern const EffectDescriptor SPECTRUM_EFFECT;

}  // namespace bw
