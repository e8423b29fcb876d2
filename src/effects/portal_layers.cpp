#include "effects/portal_layers.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace bw {
namespace portal_layers_effect {
namespace {

constexpr double PI = std::numbers::pi;

constexpr std::array<float, 3> RING_RGB = {0.5009f, 0.2968f, 0.8800f};
constexpr std::array<float, 3> HOLE_RGB = {0.0121f, 0.0121f, 0.0121f};
constexpr std::array<float, 4> GLOW_RGBA = {0.578f, 0.3755f, 1.0f, 0.6f};
constexpr std::array<float, 3> ORBIT_CYAN = {0.70055f, 0.96507f, 1.0f};
constexpr std::array<float, 3> ORBIT_LILAC = {0.80872f, 0.61521f, 1.0f};
constexpr std::array<float, 3> STAR_WHITE = {0.99994f, 0.99849f, 0.95200f};
constexpr std::array<float, 3> STAR_GOLD = {1.0f, 0.86445f, 0.49307f};

constexpr const char* STAR_ROWS[9] = {"000010000", "000010000", "000111000",
                                      "001111100", "111111111", "001111100",
                                      "000111000", "000010000", "000010000"};

double round_half_away(double v) { return std::round(v); }

// The ring's spring-open curve, normalised so that it ends at 1.
double spring(double v) {
  if (v <= 0) return 0.01;
  return std::max(0.01, (1.0 - std::exp(-5.8 * v) * std::cos(11.5 * v)) / 0.9985367683841746);
}

// Ten linear segments, four strong in-outs for the wobble, an accelerating snap to nothing.
std::vector<Easing> ring_scale_easings() {
  std::vector<Easing> e;
  e.reserve(15);
  for (int i = 0; i < 15; ++i) {
    e.push_back(i < 10 ? Easing::Linear : i < 14 ? Easing::InOutStrong : Easing::Accelerate);
  }
  return e;
}

// Open with a squash and stretch, hold, then collapse with a jelly wobble.
ScalarTrack ring_scale(double squash_sign, const std::array<double, 5>& collapse) {
  std::vector<ScalarKey> keys = {{0, 0.01}};
  for (int i = 0; i <= 8; ++i) {
    const double v = i / 8.0;
    keys.push_back({75 + 235 * v, spring(v) * (1 + squash_sign * 0.05 * std::sin(PI * v))});
  }
  keys.push_back({820, 1});
  const double times[5] = {852, 876, 912, 932, 960};
  for (int i = 0; i < 5; ++i) keys.push_back({times[i], collapse[i]});
  return portal_track_until_end(keys, ring_scale_easings());
}

Result<uint32_t> upload_sprite(GpuDevice& device, const DiscSprite& sprite) {
  return device.create_texture({sprite.side, sprite.side, TextureFormat::Bgra8, true, false},
                               std::span<const uint8_t>(sprite.pixels));
}

}  // namespace
}  // namespace portal_layers_effect

ScalarTrack portal_track_until_end(const std::vector<ScalarKey>& keys,
                                   const std::vector<Easing>& easings) {
  return ScalarTrack(hold_until(keys, PORTAL_VORTEX_END_MS), easings);
}

Vec2Track portal_vec2_track_until(const std::vector<Vec2Key>& keys, double end_ms) {
  return Vec2Track(hold_until(keys, end_ms), std::vector<Easing>{});
}

DiscSprite build_particle_disc_sprite(bool ring, const std::array<float, 3>& rgb, uint32_t step) {
  DiscSprite sprite;
  step = std::max<uint32_t>(step, 1);
  sprite.side = 23 * step;
  sprite.pixels.assign(size_t(sprite.side) * sprite.side * 4, 0);
  auto channel = [](float c) {
    return uint8_t(
        std::clamp(portal_layers_effect::round_half_away(double(c) * 255.0), 0.0, 255.0));
  };
  const uint8_t bgra[4] = {channel(rgb[2]), channel(rgb[1]), channel(rgb[0]), 255};
  for (uint32_t y = 0; y < sprite.side; ++y) {
    for (uint32_t x = 0; x < sprite.side; ++x) {
      const double dx = double(x / step) - 11.0, dy = double(y / step) - 11.0;
      const double d = std::sqrt(dx * dx + dy * dy);
      const bool set = ring ? (d >= 9.0 && d < 11.0) : d < 9.0;
      if (!set) continue;
      std::copy(bgra, bgra + 4, &sprite.pixels[(size_t(y) * sprite.side + x) * 4]);
    }
  }
  return sprite;
}

Result<VortexLayers> build_portal_layers(GpuDevice& device, float overlay_width,
                                         float overlay_height, const RectF& window,
                                         float render_scale) {
  VortexLayers v;
  Result<LayerContext> layers = create_layer_context(device, overlay_width, overlay_height);
  if (!layers) return Err(layers.error());
  v.layers = *layers;

  const double p =
      std::clamp(0.1 * std::min(double(window.width), double(window.height)), 16.0, 52.0);
  const double u = p / 9.0;
  v.unit = u;
  v.sprite_step = uint32_t(std::max(2.0, std::ceil(u * double(render_scale))));
  v.window_center_up = {double(window.x) + window.width / 2.0,
                        double(overlay_height) - (double(window.y) + window.height / 2.0)};

  Result<uint32_t> ring = portal_layers_effect::upload_sprite(
      device, build_particle_disc_sprite(true, portal_layers_effect::RING_RGB, v.sprite_step));
  if (!ring) return Err(ring.error());
  v.ring_texture = *ring;
  Result<uint32_t> disc = portal_layers_effect::upload_sprite(
      device, build_particle_disc_sprite(false, portal_layers_effect::HOLE_RGB, v.sprite_step));
  if (!disc) return Err(disc.error());
  v.disc_texture = *disc;

  // The glow: the ring's cells at 4 texels each, blurred by 12 points.
  std::vector<float> alpha(84 * 84, 0.0f);
  for (int y = 0; y < 84; ++y) {
    for (int x = 0; x < 84; ++x) {
      const double dx = x / 4 - 10, dy = y / 4 - 10;
      const double d = std::sqrt(dx * dx + dy * dy);
      if (d >= 9.0 && d < 11.0) alpha[size_t(y) * 84 + x] = 1.0f;
    }
  }
  const BlurredAlpha glow = blur_alpha(alpha, 84, 84, float(12.0 / (u / 4.0)));
  Result<uint32_t> glow_texture = device.create_texture(
      {uint32_t(glow.width), uint32_t(glow.height), TextureFormat::Bgra8, false, false},
      std::span<const uint8_t>(glow.pixels));
  if (!glow_texture) return Err(glow_texture.error());
  v.glow_texture = *glow_texture;
  v.glow_margin = float(double(glow.margin) * u / 4.0);

  v.ring_opacity = portal_track_until_end({{0, 0}, {75, 0}, {180, 1}, {959, 1}, {960, 0}}, {});
  v.ring_scale_x = portal_layers_effect::ring_scale(+1, {0.58, 0.80, 0.26, 0.38, 0.015});
  v.ring_scale_y = portal_layers_effect::ring_scale(-1, {0.86, 0.54, 0.40, 0.22, 0.015});
  std::vector<ScalarKey> pulse;
  std::vector<Vec2Key> wobble;
  for (int i = 0; i <= 32; ++i) {
    const double tau = 820.0 * i / 32.0;
    const double envelope = std::sin(portal_layers_effect::PI * tau / 820.0);
    pulse.push_back({tau, 1 + 0.08 * envelope * std::sin(0.082 * tau)});
    wobble.push_back({tau, envelope * std::sin(0.19 * tau), envelope * std::cos(0.23 * tau)});
  }
  v.ring_pulse = portal_track_until_end(pulse, {});
  v.ring_wobble = portal_vec2_track_until(wobble, PORTAL_VORTEX_END_MS);

  // Twelve pixels circle five turns on the ring, speeding up, snapped to whole cells.
  for (int i = 0; i < 12; ++i) {
    VortexOrbitPixel pixel;
    pixel.colour =
        i % 3 == 0 ? portal_layers_effect::ORBIT_CYAN : portal_layers_effect::ORBIT_LILAC;
    std::vector<Vec2Key> keys;
    for (int j = 0; j <= 28; ++j) {
      const double s = j / 28.0;
      const double a = 2 * portal_layers_effect::PI * (3.4 * std::pow(s, 2.2) + 1.6 * s) +
                       2 * portal_layers_effect::PI * i / 12.0;
      keys.push_back({960 * s, portal_layers_effect::round_half_away(9.5 * std::cos(a)) * u,
                      portal_layers_effect::round_half_away(9.5 * std::sin(a)) * u});
    }
    pixel.track = portal_vec2_track_until(keys, PORTAL_VORTEX_END_MS);
    v.orbit_pixels.push_back(std::move(pixel));
  }

  for (int k = 0; k < 9; ++k) {
    for (int l = 0; l < 9; ++l) {
      if (portal_layers_effect::STAR_ROWS[k][l] != '1') continue;
      const bool centre = std::abs(k - 4) + std::abs(l - 4) < 3;
      v.star_pixels.push_back(
          {4.0 * (l - 4), 4.0 * (4 - k),
           centre ? portal_layers_effect::STAR_WHITE : portal_layers_effect::STAR_GOLD});
    }
  }
  const std::vector<Easing> star_easings = {Easing::Linear, Easing::Overshoot, Easing::InOutStrong,
                                            Easing::InOutStrong, Easing::Accelerate};
  v.star_opacity = portal_track_until_end(
      {{0, 0}, {960, 0}, {974, 1}, {1024, 0.95}, {1078, 0.56}, {1140, 0}}, {});
  v.star_scale_x = portal_track_until_end(
      {{0, 0.15}, {960, 0.15}, {996, 1.38}, {1036, 0.86}, {1076, 1.06}, {1140, 0.04}},
      star_easings);
  v.star_scale_y = portal_track_until_end(
      {{0, 0.15}, {960, 0.15}, {996, 0.94}, {1036, 1.24}, {1076, 0.90}, {1140, 0.04}},
      star_easings);
  return v;
}

void draw_vortex_layers(const VortexLayers& v, GpuDevice& device, double t,
                        std::array<float, 2> focus) {
  const double cx = v.window_center_up[0] + focus[0];
  const double cy = v.window_center_up[1] + focus[1];
  const double u = v.unit;

  const double o = v.ring_opacity.sample(t);
  if (float(o) > 0.0f) {
    const double sx = v.ring_scale_x.sample(t), sy = v.ring_scale_y.sample(t);
    const double k = v.ring_pulse.sample(t);
    const Vec2D wob = v.ring_wobble.sample(t);
    const double lx = sx, ly = sy * k;
    const double tx = cx + sx * wob.x, ty = cy + sy * wob.y;
    // A square of `side` points centred on the ring origin, in ring-local points.
    auto centred = [&](double side) {
      return Affine{lx, 0, 0, ly, tx - lx * side / 2, ty - ly * side / 2};
    };
    const float ring_side = float(23 * u);
    draw_layer(v.layers, device,
               {centred(21 * u),
                {float(21 * u), float(21 * u)},
                v.glow_margin,
                0,
                float(o),
                0,
                TextureShadowContent{v.glow_texture, portal_layers_effect::GLOW_RGBA},
                NoMask{}});
    for (uint32_t texture : {v.ring_texture, v.disc_texture}) {
      draw_layer(v.layers, device,
                 {centred(23 * u),
                  {ring_side, ring_side},
                  0,
                  0,
                  float(o),
                  0,
                  TextureContent{texture, {0, 0, 1, 1}, LayerSampling::Smooth, false},
                  NoMask{}});
    }
    for (const VortexOrbitPixel& pixel : v.orbit_pixels) {
      const Vec2D at = pixel.track.sample(t);
      const double x = at.x - u / 2, y = at.y - u / 2;
      draw_layer(v.layers, device,
                 {Affine{lx, 0, 0, ly, tx + lx * x, ty + ly * y},
                  {float(u), float(u)},
                  0,
                  0,
                  float(o),
                  0,
                  SolidContent{{pixel.colour[0], pixel.colour[1], pixel.colour[2], 1.0f}},
                  NoMask{}});
    }
  }

  const double so = v.star_opacity.sample(t);
  if (float(so) > 0.0f) {
    const double sx = v.star_scale_x.sample(t), sy = v.star_scale_y.sample(t);
    for (const VortexStarPixel& pixel : v.star_pixels) {
      const double x = pixel.x - 2, y = pixel.y - 2;
      draw_layer(v.layers, device,
                 {Affine{sx, 0, 0, sy, cx + sx * x, cy + sy * y},
                  {4.0f, 4.0f},
                  0,
                  0,
                  float(so),
                  0,
                  SolidContent{{pixel.colour[0], pixel.colour[1], pixel.colour[2], 1.0f}},
                  NoMask{}});
    }
  }
}

}  // namespace bw
