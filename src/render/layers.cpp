#include "render/layers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "shader_sources.h"

namespace bw {
namespace {

void put(float (&row)[4], double x, double y, double z, double w) {
  row[0] = float(x);
  row[1] = float(y);
  row[2] = float(z);
  row[3] = float(w);
}

void put(float (&row)[4], const std::array<float, 4>& v) { put(row, v[0], v[1], v[2], v[3]); }

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// One row or column of the separable blur; taps outside the line are skipped.
void blur_line(const float* in, float* out, uint64_t count, uint64_t stride,
               const std::vector<float>& weights) {
  const int64_t taps = int64_t(weights.size() / 2);
  for (uint64_t i = 0; i < count; ++i) {
    float v = 0;
    for (int64_t k = -taps; k <= taps; ++k) {
      const int64_t j = int64_t(i) + k;
      if (j < 0 || j >= int64_t(count)) continue;
      v += weights[size_t(k + taps)] * in[uint64_t(j) * stride];
    }
    out[i * stride] = v;
  }
}

}  // namespace

Result<LayerContext> create_layer_context(GpuDevice& device, float viewport_width,
                                          float viewport_height) {
  LayerContext context;
  context.viewport = {viewport_width, viewport_height};
  Result<uint32_t> over = device.create_render_pipeline(
      {"layers.over", SHADER_LAYERS, "LayerVS", "LayerPS", BlendMode::Over});
  if (!over) return Err(over.error());
  Result<uint32_t> add = device.create_render_pipeline(
      {"layers.add", SHADER_LAYERS, "LayerVS", "LayerPS", BlendMode::Add});
  if (!add) return Err(add.error());
  context.pipelines = {*over, *add};
  return context;
}

LayerConstants layer_constants(const LayerContext& context, const LayerDesc& desc) {
  LayerConstants k;
  std::memset(&k, 0, sizeof(k));
  const Affine& t = desc.transform;
  put(k.xform0, t.a, t.b, t.c, t.d);
  put(k.xform1, t.tx, t.ty, context.viewport[0], context.viewport[1]);
  const double o = desc.outset;
  put(k.rect, -o, -o, desc.size[0] + 2 * o, desc.size[1] + 2 * o);
  put(k.shape, desc.size[0], desc.size[1], desc.corner_radius, desc.opacity);
  k.kind = uint32_t(desc.content.index());
  std::visit(Overloaded{
                 [&](const SolidContent& c) { put(k.color, c.color); },
                 [&](const TextureContent& c) {
                   const auto& r = c.contents_rect;
                   const double y = c.flip_y ? 1.0 - double(r[1]) - r[3] : r[1];
                   put(k.contents, r[0], y, r[2], r[3]);
                   k.sampling = uint32_t(c.sampling);
                 },
                 [&](const RadialGradientContent& c) {
                   put(k.color, c.rgb[0], c.rgb[1], c.rgb[2], 1.0);
                   put(k.stops, c.stops);
                   put(k.stop_alpha, c.stop_alpha);
                 },
                 [&](const BoxShadowContent& c) {
                   put(k.color, c.color);
                   k.sigma = c.sigma;
                 },
                 [&](const TextureShadowContent& c) { put(k.color, c.color); },
             },
             desc.content);
  std::visit(Overloaded{
                 [&](const NoMask&) {},
                 [&](const AlphaMask& m) {
                   put(k.mask0, m.transform.a, m.transform.b, m.transform.c, m.transform.d);
                   put(k.mask1, m.transform.tx, m.transform.ty, 1.0, 0.0);
                 },
                 [&](const RoundedRectMask& m) {
                   put(k.mask0, m.transform.a, m.transform.b, m.transform.c, m.transform.d);
                   put(k.mask1, m.transform.tx, m.transform.ty, 2.0, m.radius);
                   put(k.mask2, m.size[0], m.size[1], 0.0, 0.0);
                 },
             },
             desc.mask);
  return k;
}

void draw_layer(const LayerContext& context, GpuDevice& device, const LayerDesc& desc) {
  if (!(desc.opacity > 0)) return;
  const LayerConstants k = layer_constants(context, desc);
  uint32_t textures[2] = {device.null_texture(), device.null_texture()};
  if (const auto* c = std::get_if<TextureContent>(&desc.content)) textures[0] = c->texture;
  if (const auto* c = std::get_if<TextureShadowContent>(&desc.content)) textures[0] = c->texture;
  if (const auto* m = std::get_if<AlphaMask>(&desc.mask)) textures[1] = m->texture;
  DrawCall call;
  call.constants = {reinterpret_cast<const uint8_t*>(&k), sizeof(k)};
  call.textures = textures;
  call.pipeline = context.pipelines[desc.blend > 1 ? 1 : desc.blend];
  call.vertex_count = 6;
  call.instance_count = 1;
  device.draw(call);
}

BlurredAlpha blur_alpha(const std::vector<float>& alpha, uint64_t width, uint64_t height,
                        float sigma) {
  const bool blurs = sigma > 0;
  const int64_t r = blurs ? int64_t(std::ceil(3.0f * sigma)) : 0;
  const uint64_t margin = uint64_t(r) + 1;
  BlurredAlpha out;
  out.width = width + 2 * margin;
  out.height = height + 2 * margin;
  out.margin = margin;
  const uint64_t w = out.width, h = out.height;

  std::vector<float> padded(w * h, 0.0f);
  for (uint64_t y = 0; y < height; ++y) {
    for (uint64_t x = 0; x < width && y * width + x < alpha.size(); ++x) {
      padded[(y + margin) * w + x + margin] = alpha[y * width + x];
    }
  }

  const int64_t taps = int64_t(margin);  // k = -(r + 1) ... r + 1
  std::vector<float> weights(size_t(2 * taps + 1), 0.0f);
  if (blurs) {
    float sum = 0;
    for (int64_t k = -taps; k <= taps; ++k) {
      const float wk = std::exp(-float(k * k) / (2.0f * sigma * sigma));
      weights[size_t(k + taps)] = wk;
      sum += wk;
    }
    for (float& wk : weights) wk /= sum;
  } else {
    weights[size_t(taps)] = 1.0f;
  }

  std::vector<float> across(w * h, 0.0f);
  for (uint64_t y = 0; y < h; ++y) blur_line(&padded[y * w], &across[y * w], w, 1, weights);
  std::vector<float> both(w * h, 0.0f);
  for (uint64_t x = 0; x < w; ++x) blur_line(&across[x], &both[x], h, w, weights);
  out.pixels.resize(w * h * 4);
  for (uint64_t i = 0; i < w * h; ++i) {
    const auto byte = uint8_t(std::round(std::clamp(both[i], 0.0f, 1.0f) * 255.0f));
    std::memset(&out.pixels[i * 4], byte, 4);
  }
  return out;
}

}  // namespace bw
