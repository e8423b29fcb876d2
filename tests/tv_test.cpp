// Old TV: its noise, its timeline, which layers it draws when, and its pixels on lavapipe.

#include "effects/tv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

#include "audio/dsp.h"
#include "counting_gpu_device.h"
#include "gpu_test_support.h"
#include "render/shader_recorder.h"
#include "settings/catalog_lookup.h"

namespace bw::tv_test {
namespace {

using test::CountingGpuDevice;

EffectParams tv_params(float w, float h, float render_scale = 1.0f, uint64_t seed = 7) {
  EffectParams p;
  p.overlay_rect = {0, 0, w + 120, h + 120};
  p.window_rect = {60, 60, w, h};
  p.seed = seed;
  p.style = &find_style(EffectKind::Tv, std::nullopt);
  p.render_scale = render_scale;
  p.deterministic = true;
  return p;
}

std::unique_ptr<TvRenderer> prepare(GpuDevice& device, const EffectParams& params) {
  Result<std::unique_ptr<TvRenderer>> r = prepare_tv(device, params);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  return r.ok() ? std::move(*r) : nullptr;
}

TEST(TvNoiseTest, SeededNoiseIsRepeatableWithDimOddRows) {
  uint64_t a = 5, b = 5, steps = 5;
  const TvNoise first = fill_tv_noise(a);
  const TvNoise second = fill_tv_noise(b);
  EXPECT_EQ(first.pixels, second.pixels);
  for (int i = 0; i < 262144; ++i) splitmix64_next(steps);
  EXPECT_EQ(a, steps);  // exactly 2 MiB of generator output was used
  ASSERT_EQ(first.pixels.size(), size_t(1024) * 1024 * 4);
  const size_t row = 1024 * 4;
  for (size_t y = 0; y < 1024; y += 2) {
    for (size_t x = 0; x < 1024; x += 37) {
      for (int c = 0; c < 3; ++c) {
        const uint8_t bright = first.pixels[y * row + x * 4 + c];
        const uint8_t dim = first.pixels[(y + 1) * row + x * 4 + c];
        ASSERT_LE(dim, std::ceil(0.65 * (bright + 1)));
        ASSERT_GE(dim + 1, std::floor(0.65 * bright));
      }
      ASSERT_EQ(first.pixels[y * row + x * 4 + 3], 255);
      ASSERT_EQ(first.pixels[(y + 1) * row + x * 4 + 3], 255);
    }
  }
  uint64_t other = 6;
  EXPECT_NE(fill_tv_noise(other).pixels, first.pixels);
}

TEST(TvTimeline, NoiseRowsFollowTheRenderScale) {
  struct Case {
    float height, scale;
    double rows_points, g;
  } cases[] = {{120, 1.0f, 120, 120}, {120, 1.5f, 120, 90}, {121, 1.0f, 122, 122}};
  for (const Case& c : cases) {
    ShaderRecorder recorder(1040, 704);
    std::unique_ptr<TvRenderer> r = prepare(recorder, tv_params(300, c.height, c.scale));
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->timeline->noise_size[1], c.rows_points, 1e-9) << c.height << " " << c.scale;
    EXPECT_NEAR(r->timeline->noise_rect.sample(100).height * 1024, c.g, 1e-9);
    for (double t = 0; t <= 400; t += 1000.0 / 60) {
      const RectD n = r->timeline->noise_rect.sample(t);
      // Offsets are even numbers of texture rows so the scan lines stay on the same screen rows.
      EXPECT_EQ(std::fmod(n.y * 1024, 2.0), 0.0);
      EXPECT_GE(n.x, 0.0);
      EXPECT_LE(n.x + n.width, 1.0 + 1e-12);
    }
    EXPECT_EQ(r->timeline->noise_rect.sample(400).y,
              r->timeline->noise_rect.sample(600).y);  // frozen from 400 ms
  }
  ShaderRecorder recorder(1040, 704);
  std::unique_ptr<TvRenderer> r = prepare(recorder, tv_params(300, 120));
  EXPECT_NEAR(r->timeline->scale_y.sample(410), 2.5 / 120, 1e-12);
  EXPECT_NEAR(r->timeline->scale_y.sample(680), 2.5 / 120, 1e-12);
}

TEST(TvTimeline, WideWindowsGetCoarserNoise) {
  ShaderRecorder recorder(1040, 704);
  std::unique_ptr<TvRenderer> r = prepare(recorder, tv_params(3000, 400));
  const double shown_texels = r->timeline->noise_rect.sample(0).width * 1024;
  EXPECT_NEAR(shown_texels, 716.8, 1e-6);
}

TEST(TvTimeline, BarCollapsesFromTheWindowWidthToASliver) {
  ShaderRecorder recorder(1040, 704);
  std::unique_ptr<TvRenderer> r = prepare(recorder, tv_params(400, 300));
  EXPECT_NEAR(r->timeline->line_width.sample(0), 1.03 * 0.9 * 400, 1e-9);
  EXPECT_NEAR(r->timeline->line_width.sample(410), 0.99 * 400, 1e-9);
  EXPECT_NEAR(r->timeline->scale_x.sample(410), 0.99, 1e-12);
  EXPECT_NEAR(r->timeline->line_height.sample(445), 7.196966729739138, 1e-12);
  EXPECT_NEAR(r->timeline->line_radius.sample(445), 7.196966729739138 / 2, 1e-12);
  const double end = r->timeline->line_width.sample(680);
  EXPECT_GT(end, 2.0);
  EXPECT_LT(end, 4.0);
  EXPECT_EQ(r->timeline->dot_diameter, 64.0);
  EXPECT_EQ(r->timeline->spark_diameter, 20.0);
}

TEST(TvTimeline, GlintsLeaveAboutAThirdOfATurnApartAndEndAtTheirTimes) {
  for (uint64_t seed : {1ull, 2ull, 99ull, 123456789ull}) {
    ShaderRecorder recorder(1040, 704);
    std::unique_ptr<TvRenderer> r = prepare(recorder, tv_params(400, 300, 1.0f, seed));
    std::set<double> ends;
    std::vector<double> angles;
    for (const TvSpark& s : r->timeline->sparks) {
      const Vec2D p = s.position.sample(680);
      angles.push_back(std::atan2(p.y, p.x));
      const double distance = std::hypot(p.x, p.y) / r->timeline->spark_diameter;
      EXPECT_GE(distance, 0.28 - 1e-9);
      EXPECT_LE(distance, 0.4 + 1e-9);
      // The end time is the last key before the track closes at 680 ms; its value is 0.
      const size_t n = s.opacity.times.size();
      ASSERT_GE(n, 5u);
      ends.insert(s.opacity.times[n - 2]);
      EXPECT_EQ(s.opacity.values[n - 2], 0.0);
      EXPECT_EQ(s.opacity.sample(505), 1.0);
      EXPECT_EQ(s.opacity.sample(486), 0.0);
    }
    EXPECT_EQ(ends, (std::set<double>{625, 650, 675}));
    for (int i = 0; i < 3; ++i) {
      double step = angles[(i + 1) % 3] - angles[i];
      step = std::remainder(step, 2 * std::numbers::pi);
      EXPECT_NEAR(std::fabs(step), 2 * std::numbers::pi / 3, 0.6 + 1e-9) << seed;
    }
  }
}

TEST(TvTimeline, SameSeedSameTimelineOtherSeedOther) {
  ShaderRecorder recorder(1040, 704);
  std::unique_ptr<TvRenderer> a = prepare(recorder, tv_params(400, 300, 1.0f, 11));
  std::unique_ptr<TvRenderer> b = prepare(recorder, tv_params(400, 300, 1.0f, 11));
  std::unique_ptr<TvRenderer> c = prepare(recorder, tv_params(400, 300, 1.0f, 12));
  EXPECT_EQ(a->timeline->noise_rect.values, b->timeline->noise_rect.values);
  EXPECT_EQ(a->timeline->sparks[1].opacity.values, b->timeline->sparks[1].opacity.values);
  EXPECT_NE(a->timeline->noise_rect.values, c->timeline->noise_rect.values);
}

TEST(TvDraw, LayersDrawnOverTheTimeline) {
  CountingGpuDevice device;
  EffectParams params = tv_params(400, 300);
  params.snapshot = nullptr;
  std::unique_ptr<TvRenderer> r = prepare(device, params);
  ASSERT_TRUE(r);
  auto draws_at = [&](float t) {
    device.draws = 0;
    device.pipelines.clear();
    EXPECT_TRUE(r->draw(device, {std::nullopt, false, 0, t}).ok());
    return device.draws;
  };
  EXPECT_EQ(draws_at(0), 1);               // the picture alone: no glow, static or flash yet
  EXPECT_EQ(draws_at(300), 4);             // glow, picture, static, flash
  EXPECT_EQ(draws_at(420), 6);             // the fading picture group and the bar (shadow and core)
  EXPECT_EQ(draws_at(430), 2);             // the picture group is gone, only the bar remains
  EXPECT_EQ(draws_at(560), 6);             // bar, dot and three glints
  EXPECT_EQ(device.pipelines.back(), 2u);  // glints add their light
  EXPECT_EQ(draws_at(679), 0);
  const int passes = device.passes;
  EXPECT_EQ(draws_at(680), 0);
  EXPECT_EQ(draws_at(5000), 0);
  EXPECT_EQ(device.passes, passes + 2);  // the cleared pass is still begun
}

TEST(TvDescriptor, BoundsGrowTheWindowBySixtyPoints) {
  const EffectDescriptor* d = effect_descriptor(EffectKind::Tv);
  ASSERT_NE(d, nullptr);
  const CatalogStyle& style = find_style(EffectKind::Tv, std::nullopt);
  const RectF r = d->bounds(EffectKind::Tv, style, {{100, 50, 300, 200}, {0, 0, 1920, 1080}, true});
  EXPECT_EQ(r.x, 40);
  EXPECT_EQ(r.y, -10);
  EXPECT_EQ(r.width, 420);
  EXPECT_EQ(r.height, 320);
  EXPECT_EQ(d->lead_in_ms(EffectKind::Tv, style), 20.0f);
  EXPECT_EQ(d->sound_lead_ms(EffectKind::Tv, style), 20.0f);
  Result<std::unique_ptr<EffectRenderer>> renderer =
      d->prepare(*std::make_unique<CountingGpuDevice>(), tv_params(100, 80));
  ASSERT_TRUE(renderer.ok());
  EXPECT_EQ((*renderer)->duration_ms(), style.duration_ms);
  EXPECT_FALSE((*renderer)->needs_backdrop());
}

TEST(TvDraw, PlaceholderPictureOnLavapipe) {
  std::unique_ptr<VulkanDevice> device = test::make_test_device();
  ASSERT_TRUE(device);
  EffectParams params = tv_params(100, 80);  // overlay 220 x 200
  std::unique_ptr<TvRenderer> r = prepare(*device, params);
  ASSERT_TRUE(r);
  Result<uint32_t> target =
      device->create_texture({220, 200, TextureFormat::Bgra8, false, true}, std::nullopt);
  ASSERT_TRUE(target.ok());
  ASSERT_TRUE(device->set_output_texture(*target).ok());
  ASSERT_TRUE(r->draw(*device, {std::nullopt, false, 0, 0.25f}).ok());
  Result<std::vector<uint8_t>> pixels = device->read_back_texture(*target);
  ASSERT_TRUE(pixels.ok());
  auto at = [&](int x, int y) { return &(*pixels)[(size_t(y) * 220 + x) * 4]; };
  // The grey-blue rounded rectangle fills the window; its corner and the margin stay clear.
  EXPECT_NEAR(at(110, 100)[2], 0.681285977 * 255, 2);
  EXPECT_NEAR(at(110, 100)[1], 0.718634009 * 255, 2);
  EXPECT_NEAR(at(110, 100)[0], 0.769829988 * 255, 2);
  EXPECT_EQ(at(110, 100)[3], 255);
  EXPECT_EQ(at(60, 60)[3], 0);
  EXPECT_EQ(at(20, 20)[3], 0);
  ASSERT_TRUE(r->draw(*device, {std::nullopt, false, 0, 680.0f}).ok());
  pixels = device->read_back_texture(*target);
  ASSERT_TRUE(pixels.ok());
  EXPECT_TRUE(std::all_of(pixels->begin(), pixels->end(), [](uint8_t v) { return v == 0; }));
}

// The shared noise is not kept on the CPU once uploaded: made again from the process's one seed,
// it holds the same bytes.
TEST(TvNoiseTest, SharedNoiseMadeAgainHoldsTheSameBytes) {
  std::vector<uint8_t> expected = shared_tv_noise().pixels;
  ASSERT_EQ(expected.size(), size_t(1024) * 1024 * 4);
  swap_red_blue(expected);  // an Rgba8 texture reads back as B, G, R, A
  EffectParams params = tv_params(100, 80);
  params.deterministic = false;
  test::expect_shared_texture_made_alike(expected, [&](GpuDevice& device) -> Result<uint32_t> {
    Result<std::unique_ptr<TvRenderer>> r = prepare_tv(device, params);
    if (!r) return Err(r.error());
    return (*r)->noise_texture;
  });
}

}  // namespace
}  // namespace bw::tv_test
