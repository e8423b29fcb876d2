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

bool all_zero(const float* row, uint64_t n) {
  return std::all_of(row, row + n, [](float v) { return v == 0.0f; });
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

  // Each sum adds its taps in ascending order and leaves out taps outside the line, exactly as a
  // tap-by-tap loop does; the loops only run across the line so they vectorise. A tap on a zero
  // adds +0 and changes no sum, so all-zero rows are skipped. Only distinct rows are kept: a
  // window's picture repeats its rows, and touching fresh memory for every row of the margins and
  // the middle costs more than the sums.
  constexpr int64_t ZERO_ROW = -1;
  std::vector<float> rows;            // the horizontal sums of each distinct non-zero row
  std::vector<int64_t> row_of(h, ZERO_ROW);
  std::vector<float> line(w, 0.0f);
  for (uint64_t y = margin; y < margin + height; ++y) {
    const uint64_t iy = y - margin;
    const size_t first = size_t(iy * width);
    const size_t count = first < alpha.size() ? std::min<size_t>(width, alpha.size() - first) : 0;
    const float* in_row = alpha.data() + first;
    if (iy > 0 && count == width && first >= width &&
        std::equal(in_row, in_row + width, in_row - width)) {
      row_of[y] = row_of[y - 1];
      continue;
    }
    std::fill(line.begin(), line.end(), 0.0f);
    std::copy(in_row, in_row + count, line.begin() + int64_t(margin));
    if (all_zero(line.data(), w)) continue;
    row_of[y] = int64_t(rows.size() / w);
    rows.resize(rows.size() + w, 0.0f);
    float* out_row = &rows[rows.size() - w];
    for (int64_t k = -taps; k <= taps; ++k) {
      const float wk = weights[size_t(k + taps)];
      const uint64_t lo = uint64_t(std::max<int64_t>(-k, 0));
      const uint64_t hi = uint64_t(std::min<int64_t>(int64_t(w), int64_t(w) - k));
      for (uint64_t x = lo; x < hi; ++x) out_row[x] += wk * line[uint64_t(int64_t(x) + k)];
    }
    if (all_zero(out_row, w)) {
      rows.resize(rows.size() - w);
      row_of[y] = ZERO_ROW;
    }
  }
  // Whether the sum at row y reads the same rows as the one at y - 1, rows outside the image
  // and zero rows alike as none.
  auto same_inputs_as_previous = [&](uint64_t y) {
    for (int64_t k = -taps; k <= taps; ++k) {
      const int64_t j = int64_t(y) + k;
      const int64_t now = j >= 0 && j < int64_t(h) ? row_of[uint64_t(j)] : ZERO_ROW;
      const int64_t before = j - 1 >= 0 && j - 1 < int64_t(h) ? row_of[uint64_t(j - 1)] : ZERO_ROW;
      if (now != before) return false;
    }
    return true;
  };
  out.pixels.resize(w * h * 4);
  for (uint64_t y = 0; y < h; ++y) {
    uint8_t* bytes = &out.pixels[y * w * 4];
    if (y > 0 && same_inputs_as_previous(y)) {
      std::memcpy(bytes, bytes - w * 4, w * 4);
      continue;
    }
    std::fill(line.begin(), line.end(), 0.0f);
    for (int64_t k = -taps; k <= taps; ++k) {
      const int64_t j = int64_t(y) + k;
      if (j < 0 || j >= int64_t(h) || row_of[uint64_t(j)] == ZERO_ROW) continue;
      const float wk = weights[size_t(k + taps)];
      const float* in = &rows[size_t(row_of[uint64_t(j)]) * w];
      for (uint64_t x = 0; x < w; ++x) line[x] += wk * in[x];
    }
    for (uint64_t x = 0; x < w; ++x) {
      const auto byte = uint32_t(std::round(std::clamp(line[x], 0.0f, 1.0f) * 255.0f));
      const uint32_t texel = byte * 0x01010101u;
      std::memcpy(bytes + x * 4, &texel, 4);
    }
  }
  return out;
}

}  // namespace bw
