#pragma once
// The layer compositor: flat 2-D scenes drawn one layer per draw in painter's order. A layer is an
// affinely placed rectangle in overlay points (y up) with one content, an optional mask and an
// opacity. Colours in the descriptions are straight; textures must hold premultiplied colour.

#include <array>
#include <cstdint>
#include <variant>
#include <vector>

#include "base/result.h"
#include "render/gpu_device.h"

namespace bw {

// Maps (x, y) to (a x + c y + tx, b x + d y + ty).
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static Affine identity() { return {}; }
  static Affine scale_translate(double sx, double sy, double x, double y) {
    return {sx, 0, 0, sy, x, y};
  }
};

struct LayerContext {
  std::array<float, 2> viewport{};      // the overlay's size in points
  std::array<uint32_t, 2> pipelines{};  // [0] "layers.over", [1] "layers.add"
};

enum class LayerSampling : uint8_t { Smooth = 0, Crisp = 1, Nearest = 2 };

struct SolidContent {
  std::array<float, 4> color{};  // straight rgba
};

struct TextureContent {
  uint32_t texture = 0;
  std::array<float, 4> contents_rect{0, 0, 1, 1};  // x, y, width, height in uv
  LayerSampling sampling = LayerSampling::Smooth;
  bool flip_y = false;  // the rectangle's y counts from the bottom of the texture
};

struct RadialGradientContent {
  std::array<float, 3> rgb{};
  std::array<float, 4> stops{};  // ascending fractions of the radius
  std::array<float, 4> stop_alpha{};
};

struct BoxShadowContent {
  float sigma = 0;
  std::array<float, 4> color{};
};

// A blurred alpha texture (from blur_alpha) covering the whole quad including the outset.
struct TextureShadowContent {
  uint32_t texture = 0;
  std::array<float, 4> color{};
};

// The alternative index is the layer kind written to the shader.
using LayerContent = std::variant<SolidContent, TextureContent, RadialGradientContent,
                                  BoxShadowContent, TextureShadowContent>;

struct NoMask {};
struct AlphaMask {
  uint32_t texture = 0;
  Affine transform;  // local points to the mask's uv (top row at v = 0)
};
struct RoundedRectMask {
  float radius = 0;
  std::array<float, 2> size{};
  Affine transform;  // local points to the mask's own space
};

using LayerMask = std::variant<NoMask, AlphaMask, RoundedRectMask>;

struct LayerDesc {
  Affine transform;
  std::array<float, 2> size{};
  float outset = 0;
  float corner_radius = 0;
  float opacity = 1;
  uint8_t blend = 0;  // index into LayerContext::pipelines
  LayerContent content;
  LayerMask mask;
};

// The constant block of the layer shader, twelve float4 rows.
struct LayerConstants {
  float xform0[4];
  float xform1[4];
  float rect[4];
  float shape[4];
  float color[4];
  float contents[4];
  float mask0[4];
  float mask1[4];
  float mask2[4];
  float stops[4];
  float stop_alpha[4];
  uint32_t kind;
  uint32_t sampling;
  float sigma;
  float pad0;
};
static_assert(sizeof(LayerConstants) == 192);

// Creates (or finds) "layers.over" and "layers.add"; the device's errors pass out unchanged.
Result<LayerContext> create_layer_context(GpuDevice& device, float viewport_width,
                                          float viewport_height);

// The constants draw_layer sends for a description (exposed for tests).
LayerConstants layer_constants(const LayerContext& context, const LayerDesc& desc);

// One six-vertex draw; nothing at all when the opacity is not above 0.
void draw_layer(const LayerContext& context, GpuDevice& device, const LayerDesc& desc);

struct BlurredAlpha {
  std::vector<uint8_t> pixels;  // (v, v, v, v) per texel, rows top first
  uint64_t width = 0;
  uint64_t height = 0;
  uint64_t margin = 0;  // texels added on every side
};

// Separable Gaussian blur of an alpha image into a texture with room for the blur on every side.
// A sigma that is not above 0 (or NaN) copies the alpha unblurred with a margin of 1.
BlurredAlpha blur_alpha(const std::vector<float>& alpha, uint64_t width, uint64_t height,
                        float sigma);

}  // namespace bw
