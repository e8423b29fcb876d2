#include "effects/confetti.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

#include "base/rng.h"
#include "shader_sources.h"

namespace bw {
namespace confetti_effect {
namespace {

constexpr double POPCORN_TILES_END_MS = 560.0;
constexpr std::array<float, 4> TILE_GREY = {0.6999f, 0.6999f, 0.6999f, 1.0f};

PipelineDesc confetti_pipeline(std::string_view name, std::string_view vs, std::string_view ps) {
  return {name, SHADER_CONFETTI, vs, ps, BlendMode::Over};
}

// Rounding halves away from zero, as the grid rules are written.
double round_away(double v) { return std::round(v); }

uint32_t clamped_count(double v, double lo, double hi) {
  if (!std::isfinite(v)) return uint32_t(lo);
  return uint32_t(std::clamp(v, lo, hi));
}

// Every formula divides by the window's sides; a degenerate window plays as a one-point one.
double usable_side(double v) { return std::isfinite(v) && v >= 1.0 ? v : 1.0; }

// The radial pop order both the tiles and the kernels follow: near the centre first, with a
// little randomness.
double pop_order(double dx, double dy, double r) {
  const double raw = std::clamp(std::sqrt(dx * dx + dy * dy) / 0.7071 * 0.84 + r * 0.16, 0.0, 1.0);
  return std::pow(std::max(raw, 1e-4), 1.0 / 2.05);
}

// The kernel's pop spring, sampled at 13 points like the rest of the motion.
double spring(double s) {
  if (s <= 0) return 0.18;
  return 0.18 + 0.82 * (1 - std::exp(-5 * s) * std::cos(13.5 * s)) / 0.9959914561019572;
}

double spin_ease(double s) { return (1 - std::exp(-2.1 * s)) / 0.8775435717470181; }

// ---- the procedural sprite sheet ----

struct Blob {
  double x, y, rx, ry;
};

void paint_kernel(PopcornSheet& sheet, const std::array<uint32_t, 4>& rect, uint32_t k) {
  // Keep the 2-pixel border of the rectangle clear.
  const double x0 = rect[0] + 2.0, y0 = rect[1] + 2.0;
  const double w = rect[2] - 4.0, h = rect[3] - 4.0;
  const double cx = x0 + w / 2, cy = y0 + h / 2;
  const double rx = w / 2, ry = h / 2;
  // A puffed kernel: a central puff and five lobes around it that just reach the border.
  std::vector<Blob> blobs = {{cx, cy, 0.56 * rx, 0.56 * ry}};
  const int lobes = 5;
  for (int j = 0; j < lobes; ++j) {
    const double a = 2 * std::numbers::pi * j / lobes + 0.9 * k;
    const double lobe = 0.50 + 0.04 * ((j + k) % 3);
    const double reach = 0.97 - lobe;  // the anti-aliased rim stays off the border
    blobs.push_back(
        {cx + reach * rx * std::cos(a), cy + reach * ry * std::sin(a), lobe * rx, lobe * ry});
  }
  const double hull_a = 0.9 * k + 2.1;
  const Blob hull = {cx + 0.18 * rx * std::cos(hull_a), cy + 0.18 * ry * std::sin(hull_a),
                     0.17 * rx, 0.13 * ry};
  for (uint32_t y = rect[1]; y < rect[1] + rect[3]; ++y) {
    for (uint32_t x = rect[0]; x < rect[0] + rect[2]; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      double best = 1e9, edge = 0;
      size_t best_blob = 0;
      for (size_t b = 0; b < blobs.size(); ++b) {
        const double dx = (px - blobs[b].x) / blobs[b].rx, dy = (py - blobs[b].y) / blobs[b].ry;
        const double d = std::sqrt(dx * dx + dy * dy);
        if (d < best) {
          best = d;
          best_blob = b;
          edge = (1 - d) * std::min(blobs[b].rx, blobs[b].ry);  // pixels inside the edge
        }
      }
      const double alpha = std::clamp(edge + 0.5, 0.0, 1.0);
      if (alpha <= 0) continue;
      // Cream puffs, shaded darker towards each lobe's rim and lit from the top-left.
      const Blob& b = blobs[best_blob];
      const double dome = std::sqrt(std::max(1 - best * best, 0.0));
      const double lx = -(px - b.x) / b.rx, ly = -(py - b.y) / b.ry;
      const double light = std::clamp(0.35 * (lx + ly) + 0.6 * dome, 0.0, 1.0);
      double r = 0.93 + 0.07 * light, g = 0.86 + 0.11 * light, bl = 0.66 + 0.22 * light;
      const double hx = (px - hull.x) / hull.rx, hy = (py - hull.y) / hull.ry;
      const double hd = std::sqrt(hx * hx + hy * hy);
      if (hd < 1) {
        const double m = std::clamp((1 - hd) * 4, 0.0, 1.0);
        r += (0.80 - r) * m;
        g += (0.52 - g) * m;
        bl += (0.20 - bl) * m;
      }
      uint8_t* p = &sheet.pixels[(size_t(y) * sheet.width + x) * 4];
      p[0] = uint8_t(std::lround(std::clamp(bl, 0.0, 1.0) * alpha * 255));
      p[1] = uint8_t(std::lround(std::clamp(g, 0.0, 1.0) * alpha * 255));
      p[2] = uint8_t(std::lround(std::clamp(r, 0.0, 1.0) * alpha * 255));
      p[3] = uint8_t(std::lround(alpha * 255));
    }
  }
}

}  // namespace
}  // namespace confetti_effect

ConfettiStyle confetti_style_from_id(std::string_view id) {
  if (id == "popcorn") return ConfettiStyle::Popcorn;
  if (id == "petals") return ConfettiStyle::Petals;
  return ConfettiStyle::Paper;
}

ConfettiTiming confetti_timing(ConfettiStyle style) {
  switch (style) {
    case ConfettiStyle::Popcorn:
      return {1220, 500, 560, 200, 3, 0};
    case ConfettiStyle::Petals:
      return {1340, 560, 640, 220, 2, 1};
    case ConfettiStyle::Paper:
      break;
  }
  return {1260, 520, 580, 200, 3, 0};
}

std::array<uint32_t, 2> confetti_grid(double w, double h) {
  return {confetti_effect::clamped_count(confetti_effect::round_away(w / 38), 14, 26),
          confetti_effect::clamped_count(confetti_effect::round_away(h / 38), 9, 16)};
}

std::array<uint32_t, 2> popcorn_tile_grid(double w, double h) {
  return {confetti_effect::clamped_count(confetti_effect::round_away(w / 82), 6, 10),
          confetti_effect::clamped_count(confetti_effect::round_away(h / 82), 4, 6)};
}

uint32_t popcorn_kernel_count(double w, double h) {
  return confetti_effect::clamped_count(std::floor(w * h / 3600), 40, 76);
}

PopcornSheet paint_popcorn_sheet() {
  PopcornSheet sheet;
  sheet.width = POPCORN_SHEET_WIDTH;
  sheet.height = POPCORN_SHEET_HEIGHT;
  sheet.pixels.assign(size_t(sheet.width) * sheet.height * 4, 0);
  for (uint32_t k = 0; k < POPCORN_SPRITE_RECTS.size(); ++k) {
    confetti_effect::paint_kernel(sheet, POPCORN_SPRITE_RECTS[k], k);
  }
  return sheet;
}

ScalarTrack confetti_track_until(std::vector<ScalarKey> keys, std::vector<Easing> easings,
                                 double end) {
  if (!keys.empty() && keys.back().time < end) keys.push_back({end, keys.back().value});
  easings.resize(keys.size() > 0 ? keys.size() - 1 : 0, Easing::Linear);
  return ScalarTrack(keys, easings);
}

void build_popcorn_motion(PopcornMotion& motion, double w, double h, double x_w, double y_w,
                          double overlay_w, double overlay_h, uint64_t seed) {
  const ConfettiTiming timing = confetti_timing(ConfettiStyle::Popcorn);
  const double d = timing.picture_fade_ms, e = timing.duration_ms;
  uint64_t state = seed;
  auto uniform = [&](double a, double b) { return rng_range(state, a, b); };

  motion.swell = confetti_track_until(
      {{0, 1}, {32, 0.985}, {90, 1.028}, {155, 1.008}, {d, 1}},
      {Easing::InOutStrong, Easing::Overshoot, Easing::Decelerate, Easing::Linear}, e);
  motion.shake_x =
      confetti_track_until({{0, 0}, {22, -1.6}, {44, 1.8}, {66, -1.5}, {88, 1.2}, {110, 0}}, {}, e);
  motion.shake_y =
      confetti_track_until({{0, 0}, {20, 1.4}, {42, -1.6}, {64, 1.3}, {86, -1.1}, {110, 0}}, {}, e);

  const auto [columns, rows] = popcorn_tile_grid(w, h);
  const double tw = w / columns, th = h / rows;
  motion.tiles.clear();
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t c = 0; c < columns; ++c) {
      const double f = confetti_effect::pop_order((c + 0.5) / columns - 0.5, (r + 0.5) / rows - 0.5,
                                                  uniform(0, 1));
      const double W = 90 + f * std::max(d - 155, 1.0);
      const double V = uniform(-0.3, 0.3);
      PopcornTile& tile = motion.tiles.emplace_back();
      tile.scale = confetti_track_until({{0, 1}, {W, 1}, {W + 22, 1.18}, {W + 65, 0.01}},
                                        {Easing::Linear, Easing::Overshoot, Easing::Accelerate}, e);
      tile.opacity = confetti_track_until({{0, 1}, {W + 16, 1}, {W + 65, 0}},
                                          {Easing::Linear, Easing::Accelerate}, e);
      tile.rotation = confetti_track_until({{0, 0}, {W, 0}, {W + 65, V}},
                                           {Easing::Linear, Easing::Decelerate}, e);
      tile.centre = {tw * (c + 0.5), h - (r + 0.5) * th};
      tile.size = {tw, th};
      tile.uv = {float(c * tw / w), float((h - (r + 1) * th) / h), float(tw / w), float(th / h)};
    }
  }

  const uint32_t count = popcorn_kernel_count(w, h);
  const double V = 0.98 * h + 0.46 * overlay_h;
  const double gravity_half = 0.99 * overlay_h;
  const double floor_y = 16 - overlay_h / 2;
  motion.kernels.clear();
  for (uint32_t k = 0; k < count; ++k) {
    PopcornKernel& kernel = motion.kernels.emplace_back();
    const double scale = uniform(0.86, 1.14);
    const double base = uniform(0.94, 1.06) * 13.5;
    kernel.size = 2 * scale * base;
    const double u = uniform(0.05, 0.95);
    const double v = uniform(0.05, 0.95);
    const double f = confetti_effect::pop_order(u - 0.5, v - 0.5, uniform(0, 1));
    kernel.pop = 0.09 + 0.41 * f;
    kernel.flight = std::max(1.22 - kernel.pop, 0.35);
    const double a = uniform(-1.45, 1.45);
    const double s = uniform(0.65, 1.2);
    const double vx = std::sin(a) * s * V, vy = std::cos(a) * s * V;
    const double x0 = u * w + x_w - overlay_w / 2, y0 = overlay_h / 2 - (v * h + y_w);

    bool landed = false;
    double t_land = 0, x_land = 0, bounce = 0;
    for (int i = 0; i <= 36; ++i) {
      const double tau = i / 36.0 * kernel.flight;
      double x, y;
      if (!landed) {
        const double drag = (1 - std::exp(-2.2 * tau)) / 2.2;
        x = x0 + vx * drag;
        y = y0 + vy * drag - gravity_half * tau * tau;
        if (y < floor_y && tau > 0.06) {
          landed = true;
          y = floor_y;
          t_land = tau;
          x_land = x;
          bounce = 0.42 * std::fabs(std::exp(-2.2 * tau) * vy - 1.98 * overlay_h * tau);
        }
      } else {
        const double dt = tau - t_land;
        x = x_land + std::exp(-2.2 * t_land) * vx * 0.72 * dt;
        y = std::max(floor_y, floor_y + bounce * dt - gravity_half * dt * dt);
      }
      kernel.path[size_t(i)] = {x, y};
    }
    kernel.angle0 = uniform(-std::numbers::pi, std::numbers::pi);
    kernel.spin = uniform(-5.4, 5.4);
    kernel.sprite = k % 5;
  }
}

void popcorn_instances(const PopcornScene& scene, double t, double overlay_w, double overlay_h,
                       std::vector<ConfettiInstance>& out) {
  out.clear();
  for (const PopcornKernel& k : scene.motion->kernels) {
    if (k.sprite >= scene.sprite_uvs.size() || k.sprite >= scene.sprite_sizes.size()) continue;
    const double age = std::clamp(t / 1000 - k.pop, 0.0, k.flight);
    const double p = age / k.flight;
    double opacity = 1;
    const double f0 = std::max((k.flight - 0.2) / k.flight, 0.08);
    if (p < 0.03) {
      opacity = p / 0.03;
    } else if (p > f0) {
      opacity = std::max((1 - p) / std::max(1 - f0, 1e-6), 0.0);
    }
    if (!(opacity > 0)) continue;

    const double e = std::min(0.18 / k.flight, 0.42);
    double scale;
    if (p <= e) {
      const double x = std::min(12 * p / std::max(e, 1e-6), 12.0);
      const double i = std::min(std::floor(x), 11.0);
      const double a = confetti_effect::spring(i / 12), b = confetti_effect::spring((i + 1) / 12);
      scale = a + (b - a) * (x - i);
    } else {
      scale = 1 - 0.14 * (p - e) / std::max(1 - e, 1e-6);
    }

    const double seg = std::min(std::floor(36 * p), 35.0);
    const double frac = p >= 1 ? 1.0 : 36 * p - seg;
    const auto& a = k.path[size_t(seg)];
    const auto& b = k.path[size_t(seg) + 1];
    const double x = a[0] + (b[0] - a[0]) * frac, y = a[1] + (b[1] - a[1]) * frac;

    const double j = std::min(std::floor(24 * p), 23.0);
    const double e0 = confetti_effect::spin_ease(j / 24),
                 e1 = confetti_effect::spin_ease((j + 1) / 24);
    const double theta = k.angle0 + k.spin * (e0 + (e1 - e0) * (24 * p - j));

    const auto [sw, sh] = scene.sprite_sizes[k.sprite];
    const double longest = std::max(std::max(sw, sh), 1e-9);
    ConfettiInstance inst{};
    const double c = std::cos(theta), s = std::sin(theta);
    inst.m[0] = float(c);
    inst.m[1] = float(-s);
    inst.m[2] = float(s);
    inst.m[3] = float(c);
    inst.t[0] = float(overlay_w / 2 + x);
    inst.t[1] = float(overlay_h / 2 - y);
    inst.t[2] = float(0.5 * scale * k.size * sw / longest);
    inst.t[3] = float(0.5 * scale * k.size * sh / longest);
    const std::array<float, 4>& uv = scene.sprite_uvs[k.sprite];
    std::copy(uv.begin(), uv.end(), inst.uv);
    inst.color[0] = inst.color[1] = inst.color[2] = 1;
    inst.color[3] = float(opacity);
    out.push_back(inst);
  }
}

RectF confetti_bounds(EffectKind, const CatalogStyle&, const BoundsInput& input) {
  return input.monitor;
}

std::shared_ptr<const PopcornMotion> make_popcorn_motion(const EffectParams& params) {
  auto motion = std::make_shared<PopcornMotion>();
  const RectF& window = params.window_rect;
  build_popcorn_motion(*motion, confetti_effect::usable_side(window.width),
                       confetti_effect::usable_side(window.height), window.x, window.y,
                       params.overlay_rect.width, params.overlay_rect.height, params.seed);
  return motion;
}

std::shared_ptr<const PlayRandomInputs> confetti_random_inputs(const EffectParams& params) {
  const std::string_view id = params.style ? std::string_view(params.style->id) : "";
  if (confetti_style_from_id(id) != ConfettiStyle::Popcorn) return nullptr;
  return make_popcorn_motion(params);
}

Result<std::unique_ptr<ConfettiRenderer>> prepare_confetti(GpuDevice& device,
                                                           const EffectParams& params) {
  auto r = std::make_unique<ConfettiRenderer>();
  r->style = confetti_style_from_id(params.style ? std::string_view(params.style->id) : "");
  const RectF& overlay = params.overlay_rect;
  const RectF& window = params.window_rect;
  r->overlay_size = {overlay.width, overlay.height};
  r->window_origin = {window.x, window.y};
  r->window_size = {window.width, window.height};
  const WindowSnapshot* snapshot = params.snapshot;

  if (r->style != ConfettiStyle::Popcorn) {
    Result<uint32_t> window_pipeline =
        device.create_render_pipeline(confetti_effect::confetti_pipeline(
            "confetti.window", "ConfettiWindowVS", "ConfettiWindowPS"));
    if (!window_pipeline) return Err(window_pipeline.error());
    r->window_pipeline = *window_pipeline;
    Result<uint32_t> particle = device.create_render_pipeline(confetti_effect::confetti_pipeline(
        "confetti.gpu_particle", "ConfettiParticleVS", "ConfettiParticlePS"));
    if (!particle) return Err(particle.error());
    r->particle_pipeline = *particle;
    if (snapshot) {
      Result<uint32_t> texture = device.create_texture(
          {snapshot->width, snapshot->height, TextureFormat::Bgra8, true, false},
          std::span<const uint8_t>(snapshot->pixels));
      if (!texture) return Err(texture.error());
      r->has_snapshot_texture = true;
      r->snapshot_texture = *texture;
    }
    return r;
  }

  PopcornScene& scene = r->popcorn.emplace();
  Result<LayerContext> layers = create_layer_context(device, overlay.width, overlay.height);
  if (!layers) return Err(layers.error());
  scene.layer_context = *layers;
  Result<uint32_t> particle = device.create_render_pipeline(
      confetti_effect::confetti_pipeline("confetti.particle", "ParticleVS", "ParticlePS"));
  if (!particle) return Err(particle.error());
  scene.particle_pipeline = *particle;
  Result<uint32_t> buffer =
      device.create_buffer(sizeof(ConfettiInstance), POPCORN_INSTANCE_CAPACITY);
  if (!buffer) return Err(buffer.error());
  scene.instance_buffer = *buffer;
  if (snapshot) {
    Result<uint32_t> texture = device.create_texture(
        {snapshot->width, snapshot->height, TextureFormat::Bgra8, false, false},
        std::span<const uint8_t>(snapshot->pixels));
    if (!texture) return Err(texture.error());
    scene.has_snapshot_texture = true;
    scene.snapshot_texture = *texture;
  }
  scene.motion = ready_or_made<PopcornMotion, make_popcorn_motion>(params);

  constexpr double sheet_w = POPCORN_SHEET_WIDTH, sheet_h = POPCORN_SHEET_HEIGHT;
  Result<uint32_t> texture = shared_texture_painted(
      device, "confetti.popcorn",
      {POPCORN_SHEET_WIDTH, POPCORN_SHEET_HEIGHT, TextureFormat::Bgra8, true, false},
      [] { return paint_popcorn_sheet().pixels; });
  if (!texture) return Err(texture.error());
  scene.sheet_texture = *texture;
  for (const auto& rect : POPCORN_SPRITE_RECTS) {
    scene.sprite_uvs.push_back({float(rect[0] / sheet_w), float(rect[1] / sheet_h),
                                float((rect[0] + rect[2]) / sheet_w),
                                float((rect[1] + rect[3]) / sheet_h)});
    scene.sprite_sizes.push_back({double(rect[2]), double(rect[3])});
  }
  return r;
}

float ConfettiRenderer::duration_ms() const { return confetti_timing(style).duration_ms; }

ConfettiUniforms ConfettiRenderer::uniforms(float t) const {
  const ConfettiTiming timing = confetti_timing(style);
  const std::array<uint32_t, 2> grid = confetti_grid(window_size[0], window_size[1]);
  ConfettiUniforms k{};
  k.viewport[0] = float(overlay_size[0]);
  k.viewport[1] = float(overlay_size[1]);
  k.window_origin[0] = window_origin[0];
  k.window_origin[1] = window_origin[1];
  k.window_size[0] = window_size[0];
  k.window_size[1] = window_size[1];
  k.grid[0] = grid[0];
  k.grid[1] = grid[1];
  k.ms = t;
  k.emission_ms = timing.emission_ms;
  k.picture_fade_ms = timing.picture_fade_ms;
  k.lifespan_ms = timing.duration_ms;
  k.fade_out_ms = timing.fade_out_ms;
  k.style = timing.shader_style;
  k.has_snapshot = has_snapshot_texture ? 1 : 0;
  k.per_cell = timing.per_cell;
  return k;
}

void ConfettiRenderer::draw_popcorn_tiles(GpuDevice& device, double t) {
  const PopcornScene& scene = *popcorn;
  const PopcornMotion& motion = *scene.motion;
  const double w = window_size[0], h = window_size[1];
  const double gx = window_origin[0] + w / 2 + motion.shake_x.sample(t);
  const double gy = overlay_size[1] - (window_origin[1] + h / 2) + motion.shake_y.sample(t);
  const double swell = motion.swell.sample(t);
  for (const PopcornTile& tile : motion.tiles) {
    const double opacity = tile.opacity.sample(t);
    if (!(float(opacity) > 0.0f)) continue;
    const double k = swell * tile.scale.sample(t);
    const double rot = tile.rotation.sample(t);
    const double c = k * std::cos(rot), s = k * std::sin(rot);
    const double hw = tile.size[0] / 2, hh = tile.size[1] / 2;
    // The tile's centre within the group, scaled with the group about the window's centre.
    const double cx = gx + swell * (tile.centre[0] - w / 2);
    const double cy = gy + swell * (tile.centre[1] - h / 2);
    const Affine xf{c, s, -s, c, cx - (c * hw - s * hh), cy - (s * hw + c * hh)};
    LayerDesc layer{xf, {float(tile.size[0]), float(tile.size[1])}, 0,       0, float(opacity),
                    0,  SolidContent{confetti_effect::TILE_GREY},   NoMask{}};
    if (scene.has_snapshot_texture) {
      layer.content = TextureContent{scene.snapshot_texture, tile.uv, LayerSampling::Smooth, true};
    } else {
      layer.mask =
          RoundedRectMask{12.0f,
                          {float(w), float(h)},
                          Affine::scale_translate(1, 1, tile.centre[0] - hw, tile.centre[1] - hh)};
    }
    draw_layer(scene.layer_context, device, layer);
  }
}

Result<void> ConfettiRenderer::draw(GpuDevice& device, const FrameInput& frame) {
  device.begin_pass(PassTarget::output(), ClearColor{});
  const float t = frame.time_ms;
  if (t >= duration_ms()) return {};

  if (popcorn) {
    if (t < confetti_effect::POPCORN_TILES_END_MS) draw_popcorn_tiles(device, t);
    PopcornScene& scene = *popcorn;
    popcorn_instances(scene, t, overlay_size[0], overlay_size[1], scene.instances);
    if (scene.instances.empty()) return {};
    if (scene.instances.size() > POPCORN_INSTANCE_CAPACITY) {
      scene.instances.resize(POPCORN_INSTANCE_CAPACITY);
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(scene.instances.data());
    if (Result<void> written = device.write_buffer(
            scene.instance_buffer, {bytes, scene.instances.size() * sizeof(ConfettiInstance)});
        !written) {
      return Err(written.error());
    }
    ConfettiUniforms k{};
    k.viewport[0] = float(overlay_size[0]);
    k.viewport[1] = float(overlay_size[1]);
    const std::span<const uint8_t> constants(reinterpret_cast<const uint8_t*>(&k), sizeof(k));
    const uint32_t textures[] = {scene.sheet_texture};
    const uint32_t buffers[] = {scene.instance_buffer};
    device.draw({constants, textures, buffers, scene.particle_pipeline, 6,
                 uint32_t(scene.instances.size())});
    return {};
  }

  const ConfettiUniforms k = uniforms(t);
  const ConfettiTiming timing = confetti_timing(style);
  const std::span<const uint8_t> constants(reinterpret_cast<const uint8_t*>(&k), sizeof(k));
  const uint32_t textures[] = {has_snapshot_texture ? snapshot_texture : device.null_texture()};
  if (t < timing.picture_fade_ms) {
    device.draw({constants, textures, {}, window_pipeline, 6, 1});
  }
  if (t >= 90.0f) {
    device.draw(
        {constants, textures, {}, particle_pipeline, 6, k.grid[0] * k.grid[1] * timing.per_cell});
  }
  return {};
}

const EffectDescriptor CONFETTI_EFFECT = {confetti_bounds, lead_in_20ms, lead_in_20ms,
                                          prepare_renderer<prepare_confetti>,
                                          confetti_random_inputs};

}  // namespace bw
