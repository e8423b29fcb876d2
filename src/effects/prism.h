#pragma once
// Prism Fold: the closing window folds into a crystal that collapses into a single point while a
// glass lens over the desktop refracts what lay behind it, and a chromatic shockwave closes the
// play. Three styles: radial pleats, aperture blades and a kaleidoscope.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "effects/effect.h"

namespace bw {

enum class PrismStyle : uint8_t { Pleats = 0, Iris = 1, Kaleido = 2 };

// "iris" and "kaleido" exactly; every other id plays the pleats.
PrismStyle prism_style_from_id(std::string_view id);

inline constexpr float PRISM_DURATION_MS = 1120.0f;
inline constexpr float PRISM_QUAD_END_MS = 890.0f;
inline constexpr float PRISM_SHOCKWAVE_START_MS = 830.0f;

// clamp(0.36 * hypot(w, h), 110, 260).
double prism_lens_radius(double w, double h);
// The side of the square overlay before any following.
double prism_bounds_side(double w, double h);

// The shaders' constant block. The rect must start a 16-byte row of its own, so two more padding
// words follow `pad`: with one word it would land at 60 and the lens would read the wrong place.
struct PrismUniforms {
  float viewport[2];
  float image_size[2];
  float window_offset[2];
  float focus[2];
  float ms;
  float radius;
  float capture_radius;
  uint32_t style;
  uint32_t has_snapshot;
  uint32_t pad;
  uint32_t pad_row[2];
  alignas(16) float backdrop_rect[4];
};
static_assert(offsetof(PrismUniforms, ms) == 32);
static_assert(offsetof(PrismUniforms, style) == 44);
static_assert(offsetof(PrismUniforms, has_snapshot) == 48);
static_assert(offsetof(PrismUniforms, pad) == 52);
static_assert(offsetof(PrismUniforms, backdrop_rect) == 64);
static_assert(sizeof(PrismUniforms) == 80);

class PrismRenderer final : public EffectRenderer {
 public:
  float duration_ms() const override { return PRISM_DURATION_MS; }
  bool needs_backdrop() const override { return !preview; }
  Result<void> draw(GpuDevice& device, const FrameInput& frame) override;

  // The constant block a frame at `time_ms` uses (with the focus as it is now).
  PrismUniforms uniforms(float time_ms, bool lens_drawn) const;

  RectF overlay;
  RectF window;
  double lens_radius = 0;
  double capture_radius = 0;
  uint32_t lens_pipeline = 0;
  uint32_t quad_pipeline = 0;
  uint32_t shockwave_pipeline = 0;
  uint32_t window_texture = 0;
  std::array<float, 2> centre{};
  std::array<float, 2> focus_min{};
  std::array<float, 2> focus_max{};
  std::array<float, 2> initial_focus{};
  std::array<float, 2> focus{};
  bool following = false;
  uint8_t style = 0;
  bool has_snapshot = false;
  bool preview = false;
};

// The descriptor's prepare with the concrete type (exposed for tests).
Result<std::unique_ptr<PrismRenderer>> prepare_prism(GpuDevice& device, const EffectParams& params);

RectF prism_bounds(EffectKind kind, const CatalogStyle& style, const BoundsInput& input);

extern const EffectDescriptor PRISM_EFFECT;

}  // namespace bw
