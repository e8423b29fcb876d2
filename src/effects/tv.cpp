#include "effects/tv.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>

#include "base/rng.h"
#include "effects/snapshot_texture.h"

namespace bw {
namespace {

constexpr double TWO_PI = 2.0 * std::numbers::pi;
constexpr std::string_view TV_NOISE_KEY = "tv.noise";
constexpr size_t NOISE_STEPS = size_t{2} << 20 >> 3;  // 2 MiB of 8-byte outputs

// The effect's draws on one SplitMix64 stream (the seed of the play).
struct TvRandom {
  uint64_t state;
  uint64_t below(uint64_t n) { return rng_index(state, 0, n - 1); }
  double uniform(double a, double b) { return rng_range(state, a, b); }
  double angle() {
    for (;;) {
      const double theta = rng_low_bit_unit(state) * TWO_PI;
      if (theta != TWO_PI) return theta;
    }
  }
};

constexpr std::array<float, 3> GLOW_RGB = {0.612936974f, 0.824028015f, 1.0f};
constexpr std::array<float, 4> WHITE = {0.951575994f, 0.976503015f, 1.0f, 1.0f};
constexpr std::array<float, 4> PICTURE_GREY = {0.681285977f, 0.718634009f, 0.769829988f, 1.0f};
constexpr std::array<float, 4> DOT_STOPS = {0.0f, 0.35f, 0.7f, 1.0f};
constexpr std::array<float, 4> DOT_ALPHAS = {1.0f, 0.8f, 0.25f, 0.0f};
constexpr double PLACEHOLDER_RADIUS = 12.0;

constexpr double LINE_HEIGHTS[20] = {2.5,
                                     2.806399672914841,
                                     3.5846883121811417,
                                     4.6033539899619615,
                                     5.634824483760328,
                                     6.4879048007753255,
                                     7.029930134594318,
                                     7.196966729739138,
                                     6.992399791535179,
                                     6.475896499143413,
                                     5.745836776148567,
                                     4.918786529685436,
                                     4.109472555125061,
                                     3.4141138758936846,
                                     2.8990345301303937,
                                     2.5954138459520597,
                                     2.5,
                                     2.580766076899947,
                                     2.785920734838527,
                                     3.0544380921982683};

using E = Easing;

double round_half_away(double v) { return std::round(v); }

bool positive(double v) { return float(v) > 0.0f; }

uint64_t clock_seed() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  return ns < 0 ? 7 : uint64_t(ns);
}

// Glow silhouette: the snapshot's alpha, or the placeholder's rounded rectangle. What depends
// on one coordinate only is worked out once per column and row.
std::vector<float> glow_silhouette(const WindowSnapshot* snapshot, uint32_t w, uint32_t h) {
  std::vector<float> alpha(size_t(w) * h);
  const bool from_snapshot =
      snapshot && snapshot->width > 0 && snapshot->height > 0 &&
      snapshot->pixels.size() >= size_t(snapshot->width) * snapshot->height * 4;
  if (from_snapshot) {
    std::vector<uint32_t> columns(w);
    for (uint32_t x = 0; x < w; ++x) {
      columns[x] =
          std::min(uint32_t(std::floor((x + 0.5) / w * snapshot->width)), snapshot->width - 1);
    }
    for (uint32_t y = 0; y < h; ++y) {
      const auto sy =
          std::min(uint32_t(std::floor((y + 0.5) / h * snapshot->height)), snapshot->height - 1);
      const uint8_t* row = &snapshot->pixels[size_t(sy) * snapshot->width * 4];
      for (uint32_t x = 0; x < w; ++x) {
        alpha[size_t(y) * w + x] = float(row[size_t(columns[x]) * 4 + 3]) / 255.0f;
      }
    }
    return alpha;
  }
  const double r = PLACEHOLDER_RADIUS;
  const double cx = w / 2.0, cy = h / 2.0;
  std::vector<double> qxs(w);
  for (uint32_t x = 0; x < w; ++x) qxs[x] = std::fabs(x + 0.5 - cx) - (cx - r);
  for (uint32_t y = 0; y < h; ++y) {
    const double qy = std::fabs(y + 0.5 - cy) - (cy - r);
    for (uint32_t x = 0; x < w; ++x) {
      const double qx = qxs[x];
      const double d =
          std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - r;
      alpha[size_t(y) * w + x] = float(std::clamp(0.5 - d, 0.0, 1.0));
    }
  }
  return alpha;
}

ScalarTrack closed(const std::vector<ScalarKey>& keys, std::initializer_list<Easing> easings) {
  return tv_track_until_end(keys, std::vector<Easing>(easings));
}

void build_tracks(TvTimeline& r, double W, double H, double render_scale, TvRandom& rng) {
  // The bar's width: settles at 0.9 * 1.03 W, then collapses to 3 points with a damped wobble.
  const double w1 = 1.03 * 0.9 * W;
  const double D = std::min(1.1 * 0.9 * W, W) / w1 - 1.0;
  std::vector<ScalarKey> width_keys = {{0, w1}, {275, w1}};
  std::vector<ScalarKey> height_keys = {{0, 2.5}};
  std::vector<ScalarKey> radius_keys = {{0, 1.25}};
  for (int j = 0; j < 20; ++j) {
    const double L = 5.0 * j;
    const double t = 410.0 + L;
    const double wobble = 1.0 + D * std::exp(-L / 60.0) * std::cos(TWO_PI * L / 80.0);
    const double collapse = w1 + std::pow(std::min(1.0, L / 95.0), 2.2) * (3.0 - w1);
    width_keys.push_back({t, wobble * collapse});
    height_keys.push_back({t, LINE_HEIGHTS[j]});
    radius_keys.push_back({t, LINE_HEIGHTS[j] / 2.0});
  }
  std::vector<ScalarKey> scale_x_keys = {{0, 1}, {175, 0.9}, {275, 0.927}};
  for (int j = 0; j < 5; ++j)
    scale_x_keys.push_back({width_keys[2 + j].time, width_keys[2 + j].value / W});

  r.scale_x = closed(scale_x_keys, {E::EaseOut, E::EaseOut, E::EaseIn});
  r.scale_y = closed({{0, 1}, {175, 0.9}, {275, 0.9}, {410, 2.5 / std::max(H, 2.5)}},
                     {E::EaseOut, E::Linear, E::EaseIn});
  r.body_opacity = closed({{0, 1}, {400, 1}, {430, 0}}, {});
  r.glow_opacity = closed({{0, 0}, {175, 0}, {275, 0.25}, {410, 0.35}}, {});
  r.flash_opacity = closed({{0, 0}, {285, 0}, {410, 1}}, {E::Linear, E::EaseIn});
  r.noise_opacity = closed({{0, 0}, {50, 0.05}, {175, 0.11}, {275, 0.24}, {395, 0.62}},
                           {E::EaseOut, E::Linear, E::EaseIn, E::EaseIn});
  r.line_width = closed(width_keys, {E::Linear, E::EaseIn});
  r.line_height = closed(height_keys, {});
  r.line_radius = closed(radius_keys, {});
  r.line_sigma = closed({{0, 6}, {410, 6}, {505, 4}}, {});
  r.line_opacity = closed({{0, 0}, {390, 0}, {410, 1}, {505, 1}, {585, 0}}, {});
  r.dot_opacity =
      closed({{0, 0}, {470, 0}, {505, 0.72}, {610, 0}}, {E::Linear, E::EaseIn, E::EaseOut});
  r.dot_scale =
      closed({{0, 0.4}, {470, 0.4}, {505, 1}, {610, 0.72}}, {E::Linear, E::EaseOut, E::EaseIn});

  // Static: a random window into the noise every 1/60 s, frozen from 400 ms. Rows are a whole
  // number of pixels and the offset an even number of rows, so scan lines stay put.
  const double m = std::max({1.0, W / 1075.2, H / 716.8});
  const double S = render_scale > 0 ? render_scale : 1.0;
  const double F = std::ceil(m * S) / S;
  const auto G = uint64_t(2.0 * std::ceil(H / (2.0 * F)));
  const uint64_t rows = std::min<uint64_t>(G, TV_NOISE_SIZE);
  const double wu = W / (1.5 * m) / 1024.0;
  r.noise_size = {W, double(G) * F};
  r.noise_rect.hold = true;
  for (int i = 0; i < 25; ++i) {
    const double x = rng.uniform(0.0, 1.0 - wu);
    const uint64_t k = rng.below((TV_NOISE_SIZE - rows) / 2 + 1);
    r.noise_rect.times.push_back(i * 1000.0 / 60.0);
    r.noise_rect.values.push_back({x, 2.0 * double(k) / 1024.0, wu, double(G) / 1024.0});
  }
  r.noise_rect.easings.assign(24, Easing::Linear);

  r.dot_diameter = std::clamp(0.16 * W, 50.0, 130.0);
  r.spark_diameter = std::clamp(0.05 * W, 20.0, 36.0);
  const double spark_e = r.spark_diameter;

  // Three glints leave about 120 degrees apart and end at 625, 650 and 675 ms in some order.
  const double theta0 = rng.angle();
  std::array<double, 3> ends = {675, 650, 625};
  std::swap(ends[0], ends[rng.below(3)]);
  std::swap(ends[1], ends[1 + rng.below(2)]);
  constexpr std::array<std::array<float, 3>, 3> SPARK_RGB = {
      {{1.0f, 0.2f, 0.12f}, {0.25f, 1.0f, 0.3f}, {0.25f, 0.4f, 1.0f}}};
  for (int i = 0; i < 3; ++i) {
    TvSpark& s = r.sparks[i];
    const double e = ends[i];
    const double a = TWO_PI * i / 3.0 + theta0 + rng.uniform(-0.3, 0.3);
    const double dist = rng.uniform(0.28, 0.4) * spark_e;
    const double px = dist * std::cos(a), py = dist * std::sin(a);
    s.position = Vec2Track({{0, 0, 0}, {505, 0, 0}, {600, px, py}, {680, px, py}},
                           std::vector<Easing>{E::Linear, E::EaseOut});
    std::vector<ScalarKey> flicker = {{0, 0}, {487, 0}, {505, 1}};
    for (double t = rng.uniform(523, 535); t < e - 16;) {
      const double fade = std::pow(std::max(0.0, 1.0 - (t - 505) / (e - 505)), 1.35);
      flicker.push_back({t, fade * rng.uniform(0.58, 1.0)});
      t += rng.uniform(18, 32);
    }
    flicker.push_back({e, 0});
    s.opacity = closed(flicker, {});
    s.scale = closed({{0, 0.6}, {487, 0.6}, {537, 1.0}, {e, 0.68}}, {E::Linear, E::EaseOut});
    s.rgb = SPARK_RGB[i];
  }
}

// The window size drives every formula; a degenerate window plays as a one-point one.
std::array<double, 2> tv_window_size(const EffectParams& params) {
  return {std::max(double(params.window_rect.width), 1.0),
          std::max(double(params.window_rect.height), 1.0)};
}

RectF tv_bounds(EffectKind, const CatalogStyle&, const BoundsInput& input) {
  return {input.window.x - 60, input.window.y - 60, input.window.width + 120,
          input.window.height + 120};
}

}  // namespace

TvNoise fill_tv_noise(uint64_t& state) {
  std::vector<uint8_t> bytes(NOISE_STEPS * 8);
  for (size_t i = 0; i < NOISE_STEPS; ++i) {
    uint64_t z = splitmix64_next(state);
    for (int b = 0; b < 8; ++b) bytes[i * 8 + b] = uint8_t(z >> (8 * b));
  }
  TvNoise noise;
  noise.pixels.resize(size_t(TV_NOISE_SIZE) * TV_NOISE_SIZE * 4);
  const size_t row_bytes = size_t(TV_NOISE_SIZE) * 4;
  for (size_t pair = 0; pair < TV_NOISE_SIZE / 2; ++pair) {
    const uint8_t* block = &bytes[pair * row_bytes];
    uint8_t* bright = &noise.pixels[(2 * pair) * row_bytes];
    uint8_t* dim = bright + row_bytes;
    double y = 0.5, ci = 0.0, cq = 0.0;
    for (size_t x = 0; x < TV_NOISE_SIZE; ++x) {
      const uint8_t* b = block + 4 * x;
      y += 0.7 * (0.5 + 1.5 * ((b[0] + b[1]) / 510.0 - 0.5) - y);
      ci += 0.15 * (b[2] / 127.5 - 1.0 - ci);
      cq += 0.15 * (b[3] / 127.5 - 1.0 - cq);
      const double i = 0.55 * ci, q = 0.55 * cq;
      const double rgb[3] = {y + 0.956 * i + 0.621 * q, y - 0.272 * i - 0.647 * q,
                             y - 1.106 * i + 1.703 * q};
      for (int c = 0; c < 3; ++c) {
        const double v = std::clamp(rgb[c], 0.0, 1.0) * 255.0;
        bright[4 * x + c] = uint8_t(std::trunc(v));
        dim[4 * x + c] = uint8_t(std::trunc(std::clamp(0.65 * v, 0.0, 255.0)));
      }
      bright[4 * x + 3] = 255;
      dim[4 * x + 3] = 255;
    }
  }
  return noise;
}

TvNoise shared_tv_noise() {
  static const uint64_t seed = clock_seed();
  uint64_t state = seed;
  return fill_tv_noise(state);
}

ScalarTrack tv_track_until_end(const std::vector<ScalarKey>& keys,
                               const std::vector<Easing>& easings) {
  return ScalarTrack(hold_until(keys, TV_DURATION_MS), easings);
}

std::shared_ptr<const TvTimeline> make_tv_timeline(const EffectParams& params) {
  auto timeline = std::make_shared<TvTimeline>();
  TvRandom rng{params.seed};
  if (params.deterministic) timeline->own_noise = fill_tv_noise(rng.state);
  const auto [W, H] = tv_window_size(params);
  build_tracks(*timeline, W, H, params.render_scale, rng);
  return timeline;
}

Result<std::unique_ptr<TvRenderer>> prepare_tv(GpuDevice& device, const EffectParams& params) {
  auto r = std::make_unique<TvRenderer>();
  r->timeline = ready_or_made<TvTimeline, make_tv_timeline>(params);
  const auto [W, H] = tv_window_size(params);

  // A deterministic play draws its own noise from the seed; the others share one texture.
  const TextureDesc noise_desc{TV_NOISE_SIZE, TV_NOISE_SIZE, TextureFormat::Rgba8, true, false};
  Result<uint32_t> noise_texture = Err(std::string());
  if (const std::optional<TvNoise>& own_noise = r->timeline->own_noise) {
    noise_texture = device.create_texture(noise_desc, std::span<const uint8_t>(own_noise->pixels));
  } else {
    noise_texture = shared_texture_painted(device, TV_NOISE_KEY, noise_desc,
                                           [] { return shared_tv_noise().pixels; });
  }
  if (!noise_texture) return Err(noise_texture.error());
  r->noise_texture = *noise_texture;

  Result<LayerContext> layers =
      create_layer_context(device, params.overlay_rect.width, params.overlay_rect.height);
  if (!layers) return Err(layers.error());
  r->layers = *layers;

  // A snapshot that does not upload is no error: the effect then plays its stand-in.
  if (std::optional<uint32_t> texture =
          upload_snapshot_texture(device, params.snapshot, SNAPSHOT_FULL_SIZE)) {
    r->has_snapshot = true;
    r->snapshot_texture = *texture;
  }

  r->centre = {params.overlay_rect.width / 2.0, params.overlay_rect.height / 2.0};
  r->window_size = {W, H};

  const auto w = uint32_t(std::max(round_half_away(W), 1.0));
  const auto h = uint32_t(std::max(round_half_away(H), 1.0));
  const BlurredAlpha blurred = blur_alpha(glow_silhouette(params.snapshot, w, h), w, h, 10.0f);
  Result<uint32_t> glow = device.create_texture(
      {uint32_t(blurred.width), uint32_t(blurred.height), TextureFormat::Bgra8, false, false},
      std::span<const uint8_t>(blurred.pixels));
  if (!glow) return Err(glow.error());
  r->glow = TvRenderer::Glow{*glow, float(blurred.margin)};
  return r;
}

Result<void> TvRenderer::draw(GpuDevice& device, const FrameInput& frame) {
  device.begin_pass(PassTarget::output(), ClearColor{});
  const double t = frame.time_ms;
  if (t >= TV_DURATION_MS) return {};
  const double W = window_size[0], H = window_size[1];
  const TvTimeline& tl = *timeline;

  const double body = tl.body_opacity.sample(t);
  if (positive(body)) {
    const double sx = tl.scale_x.sample(t), sy = tl.scale_y.sample(t);
    const Affine picture =
        Affine::scale_translate(sx, sy, centre[0] - W * sx / 2, centre[1] - H * sy / 2);
    const std::array<float, 2> size = {float(W), float(H)};
    const LayerMask mask = has_snapshot
                               ? LayerMask(AlphaMask{snapshot_texture, {1 / W, 0, 0, -1 / H, 0, 1}})
                               : LayerMask(RoundedRectMask{float(PLACEHOLDER_RADIUS), size, {}});

    const double glow_alpha = tl.glow_opacity.sample(t);
    if (glow && positive(glow_alpha)) {
      draw_layer(layers, device,
                 {picture, size, glow->outset, 0, float(body), 0,
                  TextureShadowContent{glow->texture,
                                       {GLOW_RGB[0], GLOW_RGB[1], GLOW_RGB[2], float(glow_alpha)}},
                  NoMask{}});
    }
    if (has_snapshot) {
      draw_layer(
          layers, device,
          {picture, size, 0, 0, float(body), 0,
           TextureContent{snapshot_texture, {0, 0, 1, 1}, LayerSampling::Smooth, false}, NoMask{}});
    } else {
      draw_layer(layers, device,
                 {picture, size, 0, float(PLACEHOLDER_RADIUS), float(body), 0,
                  SolidContent{PICTURE_GREY}, NoMask{}});
    }
    const RectD n = tl.noise_rect.sample(t);
    draw_layer(layers, device,
               {picture,
                {float(tl.noise_size[0]), float(tl.noise_size[1])},
                0,
                0,
                float(tl.noise_opacity.sample(t) * body),
                0,
                TextureContent{noise_texture,
                               {float(n.x), float(n.y), float(n.width), float(n.height)},
                               LayerSampling::Crisp,
                               true},
                mask});
    draw_layer(layers, device,
               {picture, size, 0, 0, float(body * tl.flash_opacity.sample(t)), 0,
                SolidContent{WHITE}, mask});
  }

  const double line = tl.line_opacity.sample(t);
  if (positive(line)) {
    const double w = tl.line_width.sample(t), h = tl.line_height.sample(t);
    const double sigma = tl.line_sigma.sample(t);
    const Affine bar = Affine::scale_translate(1, 1, centre[0] - w / 2, centre[1] - h / 2);
    const float radius = float(tl.line_radius.sample(t));
    const std::array<float, 2> size = {float(w), float(h)};
    draw_layer(
        layers, device,
        {bar, size, float(3 * sigma + 2), radius, float(line), 0,
         BoxShadowContent{float(sigma), {GLOW_RGB[0], GLOW_RGB[1], GLOW_RGB[2], 0.6f}}, NoMask{}});
    draw_layer(layers, device,
               {bar, size, 0, radius, float(line), 0, SolidContent{WHITE}, NoMask{}});
  }

  const double dot = tl.dot_opacity.sample(t);
  if (positive(dot)) {
    const double s = tl.dot_scale.sample(t), d = tl.dot_diameter;
    draw_layer(layers, device,
               {Affine::scale_translate(s, s, centre[0] - d * s / 2, centre[1] - d * s / 2),
                {float(d), float(d)},
                0,
                0,
                float(dot),
                0,
                RadialGradientContent{{WHITE[0], WHITE[1], WHITE[2]}, DOT_STOPS, DOT_ALPHAS},
                NoMask{}});
  }

  const double e = tl.spark_diameter;
  for (const TvSpark& spark : tl.sparks) {
    const double q = spark.opacity.sample(t);
    if (!positive(q)) continue;
    const Vec2D p = spark.position.sample(t);
    const double k = spark.scale.sample(t);
    draw_layer(
        layers, device,
        {Affine::scale_translate(k, k, centre[0] + p.x - e * k / 2, centre[1] + p.y - e * k / 2),
         {float(e), float(e)},
         0,
         0,
         float(q),
         1,
         RadialGradientContent{spark.rgb, DOT_STOPS, DOT_ALPHAS},
         NoMask{}});
  }
  return {};
}

const EffectDescriptor TV_EFFECT = {tv_bounds, lead_in_20ms, lead_in_20ms,
                                    prepare_renderer<prepare_tv>,
                                    random_inputs_of<make_tv_timeline>};

}  // namespace bw
