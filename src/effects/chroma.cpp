#include "effects/chroma.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "shader_sources.h"

namespace bw {
namespace chroma_effect {
namespace {

constexpr std::array<float, 3> DURATIONS = {1100.0f, 1120.0f, 1100.0f};
constexpr std::array<uint8_t, 3> SHADER_STYLES = {2, 0, 1};
constexpr float ALPHA_FLOOR = 0.02f;

PipelineDesc chroma_pipeline(std::string_view name, std::string_view vs, std::string_view ps) {
  return {name, SHADER_CHROMA, vs, ps, BlendMode::Over};
}

// Halves away from zero.
double round_away(double v) { return std::round(v); }

float fract_floor(float v) { return v - std::floor(v); }

struct Tap {
  uint32_t i0 = 0, i1 = 0;
  double weight = 0;
};

std::vector<Tap> bilinear_taps(uint32_t source, uint32_t target) {
  std::vector<Tap> taps(target);
  for (uint32_t i = 0; i < target; ++i) {
    const double f = double(source) * (i + 0.5) / double(target) - 0.5;
    const double fl = std::clamp(std::floor(f), 0.0, double(source - 1));
    Tap& t = taps[i];
    t.i0 = uint32_t(fl);
    t.i1 = std::min(t.i0 + 1, source - 1);
    t.weight = std::clamp(f - fl, 0.0, 1.0);
  }
  return taps;
}

float luma(const ChromaSample& s) { return 0.299f * s.r + 0.587f * s.g + 0.114f * s.b; }

float rgb_distance(const ChromaSample& a, const ChromaSample& b) {
  const float dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return std::sqrt(dr * dr + dg * dg + db * db);
}

uint16_t seed_bits(float seed) {
  return uint16_t(std::clamp(round_away(double(seed) * 65535.0), 0.0, 65535.0));
}

uint32_t pack_sample(const ChromaSample& s) {
  auto byte = [](float c) {
    return uint32_t(std::clamp(round_away(255.0 * double(c)), 0.0, 255.0));
  };
  return byte(s.r) | byte(s.g) << 8 | byte(s.b) << 16 | byte(s.a) << 24;
}

float clamp_uv(float v) { return std::clamp(v, 0.002f, 0.998f); }

}  // namespace
}  // namespace chroma_effect

ChromaStyle chroma_style_from_id(std::string_view id) {
  if (id == "mitosis") return ChromaStyle::Mitosis;
  if (id == "orbit") return ChromaStyle::Orbit;
  return ChromaStyle::Shock;
}

float chroma_duration_ms(ChromaStyle style) { return chroma_effect::DURATIONS[size_t(style)]; }
uint32_t chroma_shader_style(ChromaStyle style) {
  return chroma_effect::SHADER_STYLES[size_t(style)];
}

ChromaGrid chroma_grid(double width, double height) {
  ChromaGrid g;
  double l = std::max(width, height) / 21.0;
  l = std::isfinite(l) ? std::clamp(l, 27.0, 35.0) : 27.0;
  g.cell = l;
  auto count = [&](double side, double least) {
    const double n = chroma_effect::round_away(side / l);
    return uint32_t(std::isfinite(n) ? std::clamp(n, least, 65535.0) : least);
  };
  g.rows = count(height, 4);
  g.columns = count(width, 5);
  return g;
}

WindowSnapshot chroma_snapshot_copy(const WindowSnapshot& s) {
  const double scale = std::min(CHROMA_SNAPSHOT_LIMIT / double(std::max(s.width, s.height)), 1.0);
  const uint32_t tw = uint32_t(std::max(chroma_effect::round_away(s.width * scale), 1.0));
  const uint32_t th = uint32_t(std::max(chroma_effect::round_away(s.height * scale), 1.0));
  if (tw == s.width && th == s.height) return s;
  WindowSnapshot out{std::vector<uint8_t>(size_t(tw) * th * 4), tw, th};
  const std::vector<chroma_effect::Tap> xs = chroma_effect::bilinear_taps(s.width, tw),
                                        ys = chroma_effect::bilinear_taps(s.height, th);
  const auto at = [&](uint32_t x, uint32_t y, int c) {
    return double(s.pixels[(size_t(y) * s.width + x) * 4 + c]);
  };
  for (uint32_t y = 0; y < th; ++y) {
    const chroma_effect::Tap& ty = ys[y];
    for (uint32_t x = 0; x < tw; ++x) {
      const chroma_effect::Tap& tx = xs[x];
      const double wx = tx.weight, wy = ty.weight;
      for (int c = 0; c < 4; ++c) {
        const double v = (at(tx.i1, ty.i1, c) * wx + at(tx.i0, ty.i1, c) * (1 - wx)) * wy +
                         (at(tx.i1, ty.i0, c) * wx + at(tx.i0, ty.i0, c) * (1 - wx)) * (1 - wy);
        out.pixels[(size_t(y) * tw + x) * 4 + c] =
            uint8_t(std::clamp(chroma_effect::round_away(v), 0.0, 255.0));
      }
    }
  }
  return out;
}

float chroma_hash(float x, float y) {
  const float fx = chroma_effect::fract_floor(0.1031f * x),
              fy = chroma_effect::fract_floor(0.1031f * y);
  const float d = fx * (fy + 33.33f) + fy * (fx + 33.33f) + fx * (fx + 33.33f);
  return chroma_effect::fract_floor(((fx + d) + (fy + d)) * (fx + d));
}

ChromaSample sample_chroma_snapshot(const WindowSnapshot* copy, float u, float v) {
  if (!copy || copy->width == 0 || copy->height == 0) {
    if (u >= 0.54f && v >= 0.2f && v <= 0.82f) return {0.92f, 0.64f, 0.44f, 1};
    if (u >= 0.22f) return {0.72f, 0.74f, 0.78f, 1};
    return {0.56f, 0.60f, 0.68f, 1};
  }
  const auto texel = [](float t, uint32_t n) {
    const float f = std::trunc(t * float(n));
    return uint32_t(std::clamp(std::isfinite(f) ? f : 0.0f, 0.0f, float(n - 1)));
  };
  const uint8_t* p =
      &copy->pixels[(size_t(texel(v, copy->height)) * copy->width + texel(u, copy->width)) * 4];
  const float a = float(p[3]) / 255.0f;
  if (a <= chroma_effect::ALPHA_FLOOR) return {0.63f, 0.63f, 0.63f, 0};
  const float k = 255.0f * a;
  return {std::min(float(p[2]) / k, 1.0f), std::min(float(p[1]) / k, 1.0f),
          std::min(float(p[0]) / k, 1.0f), a};
}

std::vector<ChromaSlot> layout_chroma_dots(ChromaStyle style, const ChromaGrid& grid,
                                           const WindowSnapshot* copy) {
  std::vector<ChromaSlot> slots;
  const float cols = float(grid.columns), rows = float(grid.rows);
  for (uint32_t row = 0; row < grid.rows; ++row) {
    for (uint32_t col = 0; col < grid.columns; ++col) {
      const float u = (float(col) + 0.5f) / cols, v = 1.0f - (float(row) + 0.5f) / rows;
      const float seed = chroma_hash(float(col) + 19.7f, float(row) + 19.7f);
      int tier = 0;
      if (copy) {
        const float du = 0.28f / cols, dv = 0.28f / rows;
        const ChromaSample s0 = sample_chroma_snapshot(copy, u, v);
        if (s0.a <= chroma_effect::ALPHA_FLOOR) continue;
        const auto at = [&](float su, float sv) {
          return sample_chroma_snapshot(copy, chroma_effect::clamp_uv(su),
                                        chroma_effect::clamp_uv(sv));
        };
        const ChromaSample s1 = at(u - du, v - dv), s2 = at(u + du, v - dv);
        const ChromaSample s3 = at(u - du, v + dv), s4 = at(u + du, v + dv);
        const float detail = std::fabs(chroma_effect::luma(s0) - chroma_effect::luma(s1)) +
                             chroma_effect::rgb_distance(s1, s4) +
                             chroma_effect::rgb_distance(s2, s3);
        if (seed < 0.14f && detail < 0.05f) continue;
        if (seed > 0.86f || detail > 0.62f) {
          tier = 2;
        } else if (detail > 0.28f || (seed > 0.44f && seed <= 0.74f)) {
          tier = 1;
        }
      } else {
        if (seed < 0.14f) continue;
        tier = seed < 0.48f ? 0 : (seed < 0.78f ? 1 : 2);
      }

      const uint32_t cell_index = row * grid.columns + col;
      const auto emit = [&](uint32_t sub, uint8_t base_tier, float su, float sv) {
        const ChromaSample s = sample_chroma_snapshot(copy, su, sv);
        if (s.a <= chroma_effect::ALPHA_FLOOR) return;
        ChromaSlot slot;
        slot.column = uint16_t(col);
        slot.row = uint16_t(row);
        slot.sub_index = uint8_t(sub);
        slot.base_tier = base_tier;
        slot.packed_rgba = chroma_effect::pack_sample(s);
        slot.seed_bits = chroma_effect::seed_bits(seed);
        slot.sub_seed_bits =
            chroma_effect::seed_bits(chroma_hash(float(cell_index) + 73.1f, float(sub) + 73.1f));
        slots.push_back(slot);
      };
      const auto quadrants = [&](uint8_t base_tier) {
        for (uint32_t sub : {0u, 2u, 8u, 10u}) {
          const float su = u + (float(sub % 4) / 2.0f - 0.5f) * 0.5f / cols;
          const float sv = v - (float(sub / 4) / 2.0f - 0.5f) * 0.5f / rows;
          emit(sub, base_tier, chroma_effect::clamp_uv(su), chroma_effect::clamp_uv(sv));
        }
      };
      const auto sixteen = [&](uint8_t base_tier, bool keep_quadrants) {
        for (uint32_t sub = 0; sub < 16; ++sub) {
          const bool quadrant = sub == 0 || sub == 2 || sub == 8 || sub == 10;
          const float sub_seed = chroma_hash(float(cell_index) + 73.1f, float(sub) + 73.1f);
          if (!(keep_quadrants && quadrant) && sub_seed < 0.18f) continue;
          const float su = u + (float(sub % 4) - 1.5f) * 0.25f / cols;
          const float sv = v - (float(sub / 4) - 1.5f) * 0.25f / rows;
          emit(sub, base_tier, chroma_effect::clamp_uv(su), chroma_effect::clamp_uv(sv));
        }
      };

      if (style == ChromaStyle::Mitosis && tier == 0) {
        quadrants(0);
      } else if (style == ChromaStyle::Mitosis && tier == 1 && seed > 0.38f) {
        sixteen(1, true);
      } else if (tier == 0) {
        emit(0, 0, u, v);
      } else if (tier == 1) {
        quadrants(1);
      } else {
        sixteen(2, false);
      }
    }
  }
  return slots;
}

RectF chroma_bounds(EffectKind, const CatalogStyle&, const BoundsInput& input) {
  const RectF& w = input.window;
  const float m = float(CHROMA_MARGIN);
  return {w.x - m, w.y - m, w.width + 2 * m, w.height + 2 * m};
}

Result<std::unique_ptr<ChromaRenderer>> prepare_chroma(GpuDevice& device,
                                                       const EffectParams& params) {
  const ChromaStyle style =
      chroma_style_from_id(params.style ? std::string_view(params.style->id) : "");
  auto r = std::make_unique<ChromaRenderer>();

  Result<uint32_t> bed = device.create_render_pipeline(
      chroma_effect::chroma_pipeline("chroma.bed", "chromaQuadVertex", "chromaBedFragment"));
  if (!bed) return Err(bed.error());
  r->bed_pipeline = *bed;
  Result<uint32_t> dot = device.create_render_pipeline(
      chroma_effect::chroma_pipeline("chroma.dot", "chromaDotVertex", "chromaDotFragment"));
  if (!dot) return Err(dot.error());
  r->dot_pipeline = *dot;

  const RectF& window = params.window_rect;
  const RectF& overlay = params.overlay_rect;
  const ChromaGrid grid = chroma_grid(window.width, window.height);

  // A failed upload only loses the picture: the layout then runs on the placeholder as well.
  WindowSnapshot copy;
  const WindowSnapshot* snapshot = params.snapshot;
  if (snapshot && snapshot->width > 0 && snapshot->height > 0 &&
      snapshot->pixels.size() >= size_t(snapshot->width) * snapshot->height * 4) {
    copy = chroma_snapshot_copy(*snapshot);
    Result<uint32_t> texture =
        device.create_texture({copy.width, copy.height, TextureFormat::Bgra8, false, false},
                              std::span<const uint8_t>(copy.pixels));
    if (texture) {
      r->has_snapshot_texture = true;
      r->snapshot_texture = *texture;
    }
  }

  const std::vector<ChromaSlot> slots =
      layout_chroma_dots(style, grid, r->has_snapshot_texture ? &copy : nullptr);
  r->slot_count = uint32_t(slots.size());
  if (!slots.empty()) {
    Result<uint32_t> buffer = device.create_buffer(16, r->slot_count);
    if (!buffer) return Err(buffer.error());
    const auto* bytes = reinterpret_cast<const uint8_t*>(slots.data());
    if (Result<void> written = device.write_buffer(*buffer, {bytes, slots.size() * 16}); !written) {
      return Err(written.error());
    }
    r->has_slot_buffer = true;
    r->slot_buffer = *buffer;
  }

  ChromaUniforms& k = r->uniforms;
  k.viewport[0] = overlay.width;
  k.viewport[1] = overlay.height;
  k.image_size[0] = window.width;
  k.image_size[1] = window.height;
  // Window centre minus overlay centre, y up.
  k.window_offset[0] = float((double(window.x) + window.width / 2.0) - overlay.width / 2.0);
  k.window_offset[1] = float(overlay.height / 2.0 - (double(window.y) + window.height / 2.0));
  k.macro_grid[0] = grid.columns;
  k.macro_grid[1] = grid.rows;
  k.ms = 0;
  k.lifespan = chroma_duration_ms(style);
  k.margin = float(CHROMA_MARGIN);
  k.style = chroma_shader_style(style);
  k.has_snapshot = r->has_snapshot_texture ? 1 : 0;
  return r;
}

Result<void> ChromaRenderer::draw(GpuDevice& device, const FrameInput& frame) {
  device.begin_pass(PassTarget::output(), ClearColor{});
  const float t = frame.time_ms;
  if (!(t < uniforms.lifespan)) return {};
  uniforms.ms = t;
  const std::span<const uint8_t> constants(reinterpret_cast<const uint8_t*>(&uniforms),
                                           sizeof(uniforms));
  const uint32_t textures[] = {has_snapshot_texture ? snapshot_texture : device.null_texture()};
  device.draw({constants, textures, {}, bed_pipeline, 6, 1});
  if (has_slot_buffer && t > 100.0f && slot_count != 0) {
    const uint32_t buffers[] = {slot_buffer};
    device.draw({constants, {}, buffers, dot_pipeline, 6, slot_count});
  }
  return {};
}

const EffectDescriptor CHROMA_EFFECT = {chroma_bounds, lead_in_22ms, lead_in_22ms,
                                        prepare_renderer<prepare_chroma>};

}  // namespace bw
