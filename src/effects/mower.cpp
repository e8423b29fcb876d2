#include "effects/mower.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <string>
#include <string_view>

#include "base/rng.h"
#include "effects/mower_sprites.h"
#include "effects/snapshot_texture.h"

namespace bw {
namespace mower_effect {
namespace {

using E = Easing;

constexpr double PI = std::numbers::pi;
constexpr std::array<float, 4> PICTURE_GREY = {0.699897f, 0.699897f, 0.699897f, 1.0f};

// Where the flung sprites are along their flight (eight keys) and how far they have turned
// (six keys after the mow): fractions of the full reach, easing out.
constexpr std::array<double, 8> FLIGHT_REACH = {0,
                                                0.212532795108909,
                                                0.4063895404585409,
                                                0.5799596375706655,
                                                0.731072024311227,
                                                0.8565519888649556,
                                                0.9510110605095441,
                                                1};
constexpr std::array<double, 6> FLIGHT_TURN = {0.34520970559029457, 0.5844540540124503,
                                               0.7502601055951177,  0.865170434398054,
                                               0.9448079599259779,  1};

constexpr std::array<std::array<double, 2>, 4> SPRITE_BASES = {
    {{0.16, 0.12}, {0.44, 0.36}, {0.7, 0.14}, {0.88, 0.4}}};

// The play's draws on one SplitMix64 stream seeded with the play's seed.
struct MowerRandom {
  uint64_t state;
  uint64_t below(uint64_t n) { return rng_index(state, 0, n - 1); }
  double uniform(double a, double b) { return rng_range(state, a, b); }
  uint32_t two_bits() { return uint32_t(splitmix64_next(state) >> 62); }
  double angle() { return double(rng_draw53(state)) * 0x1p-53 * 2.0 * PI; }
};

bool positive(double v) { return float(v) > 0.0f; }

// Every formula divides by the window's sides; a degenerate window plays as a one-point one.
double usable_side(double v) { return std::isfinite(v) && v >= 1.0 ? v : 1.0; }

// The linear part L about `pivot`, with the pivot landing on `at`.
Affine pivoted(double a, double b, double c, double d, std::array<double, 2> pivot,
               std::array<double, 2> at) {
  return {a, b, c, d, at[0] - (a * pivot[0] + c * pivot[1]), at[1] - (b * pivot[0] + d * pivot[1])};
}

ScalarTrack closed(const std::vector<ScalarKey>& keys, std::initializer_list<Easing> easings = {}) {
  return mower_track_until_end(keys, std::vector<Easing>(easings));
}

// A flight of eight keys over `span` ms from the mow time, reaching `reach` to the left and
// rising along the arc rise (k/7) - fall (k/7)^2, after resting at `start` until then.
Vec2Track flight(std::array<double, 2> start, double m, double span, double reach, double rise,
                 double fall) {
  std::vector<Vec2Key> keys = {{0, start[0], start[1]}};
  for (int k = 0; k < 8; ++k) {
    const double f = k / 7.0;
    keys.push_back({m + span * k / 7.0, start[0] - reach * FLIGHT_REACH[size_t(k)],
                    start[1] + rise * f - fall * f * f});
  }
  return mower_vec2_track_until_end(keys);
}

ScalarTrack turn(double m, double span, double total) {
  std::vector<ScalarKey> keys = {{0, 0}, {m, 0}};
  for (int k = 1; k <= 6; ++k) keys.push_back({m + span * k / 6.0, total * FLIGHT_TURN[k - 1]});
  return closed(keys);
}

void build_timeline(MowerTimeline& r, double W, double H, MowerRandom& rng) {
  const MowerGeometry g = mower_geometry(W, H);
  const double s = g.s, U = g.unit, travel = g.travel;
  const double cw = g.cell[0], ch = g.cell[1];
  r.cell_size = g.cell;
  r.unit = U;
  r.master_opacity = ScalarTrack({{0, 1}, {1379, 1}, {1380, 0}});

  for (int64_t row = 0; row < g.rows; ++row) {
    MowerRow& mr = r.rows.emplace_back();
    const double y_r = H - double(row + 1) * ch;
    const double e = rng.uniform(1.78, 2.32);
    // Neighbouring rows alternate between the fast and the slow end of the range.
    const int64_t order = row % 2 == 0 ? row / 2 : g.rows - 1 - (row - 1) / 2;
    const double D = g.raw_rows < 2 ? 900.0 : 700.0 + 200.0 * double(order) / double(g.rows - 1);
    const double end = 240.0 + D;
    mr.exponent = e;
    mr.duration = D;
    auto mower_x = [&](double t) {
      return -24 * U + travel * std::pow(std::clamp((t - 240.0) / D, 0.0, 1.0), e);
    };
    // The time the cutting edge (14 U ahead of the mower's centre) reaches window x.
    auto reach_time = [&](double x) {
      return 240.0 + D * std::pow(std::clamp((x + 10 * U) / travel, 0.0, 1.0), 1.0 / e);
    };

    // A rev-up in place, then a bumpy, accelerating ride across and off the window.
    std::vector<Vec2Key> path = {
        {0, -24 * U, 0}, {190, -24 * U, 0}, {214, -30.5 * U, 1.4 * U}, {230, -26 * U, -U}};
    for (int j = 0; j < 32; ++j) {
      const double t = 240.0 + D * j / 32.0;
      path.push_back({t, mower_x(t),
                      1.15 * U * std::sin(2.15 * j + 1.7 * double(row)) * std::sin(PI * j / 32.0)});
    }
    path.push_back({end, W + 28 * U, 0});
    std::vector<ScalarKey> frames;
    for (Vec2Key& k : path) {
      // The wheel frames alternate every 3 U of travel.
      frames.push_back({k.time, std::fmod(std::trunc(std::max(k.x + 24 * U, 0.0) / (3 * U)), 2.0)});
      k.x += 50 * s;
      k.y += 14 * s + y_r + ch / 2;
    }
    mr.mower_position = mower_vec2_track_until_end(path);
    mr.mower_frame = closed(frames);
    mr.mower_frame.hold = true;
    mr.mower_opacity = closed({{0, 0}, {200, 0}, {255, 1}, {end, 1}, {end + 60, 0}});

    for (int64_t col = 0; col < g.columns; ++col) {
      MowerCell& cell = mr.cells.emplace_back();
      const double x_c = double(col) * cw;
      const double t_left = reach_time(x_c), t_right = reach_time(x_c + cw);
      std::vector<ScalarKey> cut = {{0, 0}, {t_left, 0}};
      for (int k = 1; k <= 3; ++k) {
        const double t = t_left + (t_right - t_left) * k / 4.0;
        cut.push_back({t, std::clamp(mower_x(t) + 14 * U - x_c, 0.0, cw)});
      }
      cut.push_back({t_right, cw});
      cell.cut = closed(cut);
      cell.opacity = closed({{0, 1}, {std::max(t_right - 1, t_left), 1}, {t_right + 8, 0}});
      cell.strip_opacity =
          closed({{0, 0}, {45, 0}, {190, 0.16}, {t_right, 0.16}, {t_right + 8, 0}});
      cell.origin = {x_c + 50 * s, y_r + 14 * s};
      cell.contents = {float(x_c / W), float(y_r / H), float(cw / W), float(ch / H)};
      cell.strip = rng.two_bits();

      const uint64_t flower_slot = rng.below(5);  // 4: no flower in this cell
      const std::array<double, 2> lo = {3 * U, U};
      const std::array<double, 2> hi = {std::max(lo[0], cw - 3 * U), std::max(lo[1], ch - 6 * U)};
      const std::array<double, 2> chip_size = {std::min(5 * U / W, 1.0), std::min(4 * U / H, 1.0)};
      for (size_t i = 0; i < 4; ++i) {
        MowerSprite& sp = cell.sprites[i];
        const double jx = rng.uniform(-0.05, 0.05), jy = rng.uniform(-0.05, 0.05);
        sp.position = {std::clamp((SPRITE_BASES[i][0] + jx) * cw, lo[0], hi[0]),
                       std::clamp((SPRITE_BASES[i][1] + jy) * ch, lo[1], hi[1])};
        sp.is_flower = i == flower_slot;
        sp.kind = sp.is_flower ? uint32_t(rng.below(5)) : rng.two_bits();
        const std::array<double, 2> p = {x_c + sp.position[0], y_r + sp.position[1]};
        if (i == 0 || i == 2) {
          sp.has_chip = true;
          sp.chip_contents = {
              float(std::clamp(p[0] / W - chip_size[0] / 2, 0.0, std::max(1 - chip_size[0], 0.0))),
              float(std::clamp(p[1] / H - chip_size[1] / 2, 0.0, std::max(1 - chip_size[1], 0.0))),
              float(chip_size[0]), float(chip_size[1])};
        }
        sp.mow_time = reach_time(p[0]);
      }
      std::stable_sort(
          cell.sprites.begin(), cell.sprites.end(),
          [](const MowerSprite& a, const MowerSprite& b) { return a.position[1] > b.position[1]; });

      for (MowerSprite& sp : cell.sprites) {
        const double a = rng.uniform(55, 120);
        const double phase = rng.angle();
        const double k1 = rng.uniform(-2.8, -1.2);
        const double m = sp.mow_time;
        const double o = std::min(a, std::max(m - 30, 55.0));
        const double top = sp.is_flower ? 0.94 : 0.84;
        const double d_end = std::min(m + 190, 1368.0);
        const double span = std::max(d_end - m, 1.0);
        const auto [x0, y0] = sp.position;

        // Standing: grows in with a springy stretch, sways, and is knocked flat by the blade.
        sp.scale = closed({{0, 0.01},
                           {o, 0.01},
                           {std::min(o + 70, m - 18), 1.18},
                           {std::min(o + 105, m - 8), 1},
                           {m, 1},
                           {m + 22, 0.04}},
                          {E::Linear, E::Overshoot, E::Decelerate, E::Linear, E::Accelerate});
        sp.opacity =
            closed({{0, 0}, {o, 0}, {std::min(o + 30, m - 4), top}, {m, top}, {m + 45, 0}});
        std::vector<ScalarKey> sway = {{0, 0}};
        for (double t = 55; t < m; t += 55) {
          sway.push_back({t, 0.11 * std::sin((t - 55) / 130 + phase)});
        }
        sway.push_back({m, 0});
        sp.sway = closed(sway);

        // Flung up and to the left, tumbling and fading.
        sp.fly_position = flight({x0, y0 + 7 * U}, m, span, 16.5 * U, 44 * U, 56 * U);
        sp.fly_angle = turn(m, span, 1.25 * k1);
        sp.fly_scale = ScalarTrack(
            {{0, 1}, {m, 1}, {m + 24, 1.22}, {m + 110, 0.72}, {d_end, 0.14}, {1380, 0.14}},
            std::vector<Easing>{E::Linear, E::Overshoot, E::Decelerate, E::Accelerate});
        sp.fly_opacity = closed({{0, 0}, {m, 0}, {m + 8, 1}, {m + 110, 0.82}, {d_end, 0}});
        if (sp.has_chip) {
          sp.chip_position = flight({x0 + 2 * U, y0 + 5 * U}, m, span, 21 * U, 54 * U, 68 * U);
          sp.chip_angle = turn(m, span, 1.65 * k1);
          sp.chip_scale = ScalarTrack(
              {{0, 0.65}, {m, 0.68}, {m + 26, 0.86}, {m + 110, 0.54}, {d_end, 0.14}, {1380, 0.14}},
              std::vector<Easing>{E::Linear, E::Overshoot, E::Decelerate, E::Accelerate});
          sp.chip_opacity = closed({{0, 0}, {m, 0}, {m + 8, 0.96}, {m + 110, 0.8}, {d_end, 0}});
        }
      }
    }
  }
}

// The sprites are the same for every play: each is uploaded once per device under its key.
Result<uint32_t> upload(GpuDevice& device, const SpriteImage& image, const std::string& key) {
  return device.shared_texture(key, {image.width, image.height, TextureFormat::Rgba8, false, false},
                               [&image] { return std::span<const uint8_t>(image.pixels); });
}

template <size_t N>
Result<void> upload_all(GpuDevice& device, const std::array<SpriteImage, N>& images,
                        std::string_view name, std::array<uint32_t, N>& ids) {
  for (size_t i = 0; i < N; ++i) {
    Result<uint32_t> id =
        upload(device, images[i], "mower." + std::string(name) + "." + std::to_string(i));
    if (!id) return Err(id.error());
    ids[i] = *id;
  }
  return {};
}

RectF mower_bounds(EffectKind, const CatalogStyle&, const BoundsInput& input) {
  const RectF& w = input.window;
  const double s = mower_geometry(w.width, w.height).s;
  return {float(w.x - 50 * s), float(w.y - 14 * s), float(w.width + 100 * s),
          float(w.height + 28 * s)};
}

}  // namespace
}  // namespace mower_effect

MowerGeometry mower_geometry(double width, double height) {
  width = mower_effect::usable_side(width);
  height = mower_effect::usable_side(height);
  MowerGeometry g;
  g.s = std::max(2.0, std::ceil(std::max(width / 576.0, height / 324.0)));
  g.columns = std::max<int64_t>(1, int64_t(std::trunc(width / (36 * g.s))));
  g.raw_rows = int64_t(std::trunc(height / (27 * g.s)));
  g.rows = std::max<int64_t>(1, g.raw_rows);
  g.cell = {width / double(g.columns), height / double(g.rows)};
  g.unit = std::min({g.cell[0] / 36, g.s, g.cell[1] / 27});
  g.travel = width + 52 * g.unit;
  return g;
}

ScalarTrack mower_track_until_end(const std::vector<ScalarKey>& keys,
                                  const std::vector<Easing>& easings) {
  return ScalarTrack(hold_until(keys, MOWER_DURATION_MS), easings);
}

Vec2Track mower_vec2_track_until_end(const std::vector<Vec2Key>& keys) {
  return Vec2Track(hold_until(keys, MOWER_DURATION_MS));
}

std::shared_ptr<const MowerTimeline> make_mower_timeline(const EffectParams& params) {
  auto timeline = std::make_shared<MowerTimeline>();
  mower_effect::MowerRandom rng{params.seed};
  mower_effect::build_timeline(*timeline, mower_effect::usable_side(params.window_rect.width),
                               mower_effect::usable_side(params.window_rect.height), rng);
  return timeline;
}

Result<std::unique_ptr<MowerRenderer>> prepare_mower(GpuDevice& device,
                                                     const EffectParams& params) {
  auto r = std::make_unique<MowerRenderer>();
  r->timeline = ready_or_made<MowerTimeline, make_mower_timeline>(params);

  Result<LayerContext> layers =
      create_layer_context(device, params.overlay_rect.width, params.overlay_rect.height);
  if (!layers) return Err(layers.error());
  r->layers = *layers;

  const MowerSprites& sprites = mower_sprites_once();
  if (Result<void> ok =
          mower_effect::upload_all(device, sprites.strips, "strips", r->strip_textures);
      !ok)
    return Err(ok.error());
  if (Result<void> ok = mower_effect::upload_all(device, sprites.tufts, "tufts", r->tuft_textures);
      !ok)
    return Err(ok.error());
  if (Result<void> ok =
          mower_effect::upload_all(device, sprites.flowers, "flowers", r->flower_textures);
      !ok)
    return Err(ok.error());
  if (Result<void> ok =
          mower_effect::upload_all(device, sprites.mower_frames, "mower_frames", r->mower_textures);
      !ok)
    return Err(ok.error());

  // A snapshot that does not upload is no error: the effect then plays its stand-in.
  if (std::optional<uint32_t> texture =
          upload_snapshot_texture(device, params.snapshot, SNAPSHOT_FULL_SIZE)) {
    r->has_snapshot = true;
    r->snapshot_texture = *texture;
  }
  return r;
}

Result<void> MowerRenderer::draw(GpuDevice& device, const FrameInput& frame) {
  device.begin_pass(PassTarget::output(), ClearColor{});
  const double t = frame.time_ms;
  if (t >= MOWER_DURATION_MS) return {};
  const MowerTimeline& tl = *timeline;
  const double M = tl.master_opacity.sample(t);
  if (!mower_effect::positive(M)) return {};
  const double g = tl.unit;
  const double cw = tl.cell_size[0], ch = tl.cell_size[1];

  auto picture_or_grey = [&](std::array<float, 4> uv, LayerSampling sampling) -> LayerContent {
    if (has_snapshot) return TextureContent{snapshot_texture, uv, sampling, true};
    return SolidContent{mower_effect::PICTURE_GREY};
  };

  for (const MowerRow& row : tl.rows) {
    for (const MowerCell& cell : row.cells) {
      const double o = cell.opacity.sample(t) * M;
      if (mower_effect::positive(o)) {
        const double E = std::clamp(cell.cut.sample(t), 0.0, cw);
        const double F = std::max(cw - E, 0.0);
        if (mower_effect::positive(F)) {
          // What the blade has not reached yet: the right part of the cell.
          const Affine at = Affine::scale_translate(1, 1, cell.origin[0] + E, cell.origin[1]);
          const auto [u, v, w, h] = cell.contents;
          const std::array<float, 4> rest = {float(u + w * E / cw), v, float(w * F / cw), h};
          draw_layer(layers, device,
                     {at,
                      {float(F), float(ch)},
                      0,
                      0,
                      float(o),
                      0,
                      picture_or_grey(rest, LayerSampling::Smooth),
                      NoMask{}});
          const double grass = cell.strip_opacity.sample(t) * o;
          if (mower_effect::positive(grass)) {
            draw_layer(layers, device,
                       {at,
                        {float(F), float(std::min(0.22 * ch, 6 * g))},
                        0,
                        0,
                        float(grass),
                        0,
                        TextureContent{strip_textures[cell.strip],
                                       {float(E / cw), 0, float(F / cw), 1},
                                       LayerSampling::Nearest,
                                       false},
                        NoMask{}});
          }
        }
      }

      for (const MowerSprite& sp : cell.sprites) {
        const uint32_t texture =
            sp.is_flower ? flower_textures[sp.kind % 5] : tuft_textures[sp.kind % 4];
        const TextureContent art{texture, {0, 0, 1, 1}, LayerSampling::Nearest, false};
        const std::array<float, 2> size = {float(12 * g), float(16 * g)};

        const double standing = sp.opacity.sample(t) * M;
        if (mower_effect::positive(standing)) {
          const double theta = sp.sway.sample(t), k = sp.scale.sample(t);
          const double c = std::cos(theta), sn = std::sin(theta);
          const Affine xf = mower_effect::pivoted(
              c, sn, -k * sn, k * c, {6 * g, 0},
              {cell.origin[0] + sp.position[0], cell.origin[1] + sp.position[1]});
          draw_layer(layers, device, {xf, size, 0, 0, float(standing), 0, art, NoMask{}});
        }

        const double flying = sp.fly_opacity.sample(t) * M;
        if (mower_effect::positive(flying)) {
          const double k = sp.fly_scale.sample(t), angle = sp.fly_angle.sample(t);
          const Vec2D p = sp.fly_position.sample(t);
          const double c = k * std::cos(angle), sn = k * std::sin(angle);
          const Affine xf = mower_effect::pivoted(c, sn, -sn, c, {6 * g, 8 * g},
                                                  {cell.origin[0] + p.x, cell.origin[1] + p.y});
          draw_layer(layers, device, {xf, size, 0, 0, float(flying), 0, art, NoMask{}});
        }

        if (!sp.has_chip) continue;
        const double chip = sp.chip_opacity.sample(t) * M;
        if (mower_effect::positive(chip)) {
          const double k = sp.chip_scale.sample(t), angle = sp.chip_angle.sample(t);
          const Vec2D p = sp.chip_position.sample(t);
          const double c = k * std::cos(angle), sn = k * std::sin(angle);
          const Affine xf = mower_effect::pivoted(c, sn, -sn, c, {2.5 * g, 2 * g},
                                                  {cell.origin[0] + p.x, cell.origin[1] + p.y});
          draw_layer(layers, device,
                     {xf,
                      {float(5 * g), float(4 * g)},
                      0,
                      0,
                      float(chip),
                      0,
                      picture_or_grey(sp.chip_contents, LayerSampling::Nearest),
                      NoMask{}});
        }
      }
    }

    const double mower = row.mower_opacity.sample(t) * M;
    if (mower_effect::positive(mower)) {
      const Vec2D p = row.mower_position.sample(t);
      const uint32_t frame_index = row.mower_frame.sample(t) >= 0.5 ? 1 : 0;
      draw_layer(
          layers, device,
          {Affine::scale_translate(1, 1, p.x - 22 * g, p.y - 17 * g),
           {float(44 * g), float(34 * g)},
           0,
           0,
           float(mower),
           0,
           TextureContent{mower_textures[frame_index], {0, 0, 1, 1}, LayerSampling::Nearest, false},
           NoMask{}});
    }
  }
  return {};
}

const EffectDescriptor MOWER_EFFECT = {mower_effect::mower_bounds, lead_in_20ms, lead_in_20ms,
                                       prepare_renderer<prepare_mower>,
                                       random_inputs_of<make_mower_timeline>};

}  // namespace bw
