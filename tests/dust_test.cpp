// Dust Drift: the grain grid, bounds, the simulation's buffer and reset rules, the passes each
// frame draws, its shader jobs, and its frames on lavapipe with and without following.

#include "effects/dust.h"

#include <gtest/gtest.h>

#include <cmath>

#include "render/warmup.h"
#include "settings/catalog_lookup.h"
#include "support/effect_test_support.h"

namespace bw::dust_test {
namespace {

const CatalogStyle& style_of(const char* id) {
  for (const CatalogStyle& s : catalog_effect(EffectKind::Dust).styles) {
    if (s.id == id) return s;
  }
  return catalog_effect(EffectKind::Dust).styles.front();
}

using Device = test::BufferRecordingDevice<DustUniforms>;

TEST(DustGrid, GrainCountsFollowTheWindowArea) {
  struct Case {
    double w, h, k;
    uint32_t columns, rows, grains;
  };
  for (const Case& c :
       {Case{300, 200, 4.0, 75, 50, 3750 + 937}, Case{1280, 800, 5.4, 237, 148, 35076 + 8769},
        Case{40, 30, 4.0, 12, 10, 120 + 800}, Case{0, 0, 4.0, 12, 10, 920}}) {
    const DustGrid g = dust_grid(c.w, c.h);
    EXPECT_DOUBLE_EQ(g.k, c.k) << c.w << "x" << c.h;
    EXPECT_EQ(g.columns, c.columns) << c.w << "x" << c.h;
    EXPECT_EQ(g.rows, c.rows) << c.w << "x" << c.h;
    EXPECT_EQ(g.grains, c.grains) << c.w << "x" << c.h;
  }
  const DustGrid nan = dust_grid(std::nan(""), 100);
  EXPECT_EQ(nan.columns, 12u);
}

TEST(DustStyles, IdsDurationsShaderStylesAndBounds) {
  EXPECT_EQ(dust_style_from_id("siphon"), DustStyle::Siphon);
  EXPECT_EQ(dust_style_from_id("nebula"), DustStyle::Nebula);
  EXPECT_EQ(dust_style_from_id("Nebula"), DustStyle::Gust);
  EXPECT_EQ(dust_duration_ms(DustStyle::Gust), 1220.0f);
  EXPECT_EQ(dust_duration_ms(DustStyle::Siphon), 1180.0f);
  EXPECT_EQ(dust_duration_ms(DustStyle::Nebula), 1180.0f);
  EXPECT_EQ(dust_shader_style(DustStyle::Gust), 1u);
  EXPECT_EQ(dust_shader_style(DustStyle::Siphon), 0u);
  EXPECT_EQ(dust_shader_style(DustStyle::Nebula), 3u);

  const RectF w{500, 400, 300, 200};
  const RectF stage{0, 0, 1920, 1080};
  const RectF gust = dust_bounds(EffectKind::Dust, style_of("gust"), {w, stage, false});
  EXPECT_EQ(gust.x, 404.0f);
  EXPECT_EQ(gust.width, 492.0f);
  EXPECT_EQ(dust_bounds(EffectKind::Dust, style_of("gust"), {w, stage, true}).width, 1920.0f);
  EXPECT_EQ(dust_bounds(EffectKind::Dust, style_of("nebula"), {w, stage, false}).width, 1920.0f);
  EXPECT_EQ(DUST_EFFECT.lead_in_ms(EffectKind::Dust, style_of("gust")), 22.0f);
}

TEST(DustPrepare, ClosedFormPlaysDrawThreePassesAndNeverSimulate) {
  for (const char* id : {"gust", "siphon", "nebula"}) {
    Device device;
    const EffectParams p =
        test::overlay_params(EffectKind::Dust, style_of(id), dust_bounds, {500, 400, 300, 200});
    std::unique_ptr<DustRenderer> r = test::expect_prepared(prepare_dust(device, p));
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->gpu_simulation);
    EXPECT_EQ(device.created,
              (std::vector<std::string>{"dust.window", "dust.particle", "dust.accent"}));
    ASSERT_TRUE(r->draw(device, {std::nullopt, false, 0, 400}).ok());
    EXPECT_EQ(device.drawn(),
              (std::vector<std::string>{"dust.window", "dust.particle", "dust.accent"}));
    EXPECT_EQ(device.draws[1].instances, 4687u);
    EXPECT_TRUE(device.draw_buffers[1].empty());
    EXPECT_TRUE(device.draws[2].textures.empty());
    const DustUniforms& u = device.draws[0].uniforms;
    EXPECT_EQ(u.grid[0], 75u);
    EXPECT_EQ(u.particle_count, 4687u);
    EXPECT_EQ(u.follow_enabled, 0u);
    EXPECT_EQ(u.sim_reset, 1u);
    EXPECT_EQ(u.prev_ms, 0.0f);
    EXPECT_EQ(u.margin, 96.0f);
    EXPECT_TRUE(device.dispatches.empty());
    ASSERT_TRUE(r->draw(device, {std::nullopt, false, 0, 450}).ok());
    EXPECT_EQ(device.draws[0].uniforms.sim_reset, 0u);
    EXPECT_EQ(device.draws[0].uniforms.prev_ms, 400.0f);
    // At the duration a frame is only cleared.
    ASSERT_TRUE(r->draw(device, {std::nullopt, false, 0, r->duration_ms()}).ok());
    EXPECT_TRUE(device.draws.empty());
  }
}

TEST(DustSimulation, FirstFrameResetsAndFollowingFramesCarryTheCursor) {
  Device device;
  // Window centre (650, 500); the cursor starts at (700, 450).
  const EffectParams p = test::overlay_params(EffectKind::Dust, style_of("siphon"), dust_bounds,
                                              {500, 400, 300, 200}, true, PointF{700, 450});
  std::unique_ptr<DustRenderer> r = test::expect_prepared(prepare_dust(device, p));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->gpu_simulation);
  EXPECT_EQ(device.created.back(), "dust.simulate");

  ASSERT_TRUE(r->draw(device, {PointF{700, 450}, false, 0, 16}).ok());
  ASSERT_EQ(device.rw_buffer_counts, (std::vector<uint32_t>{4687}));
  ASSERT_EQ(device.dispatches.size(), 1u);
  EXPECT_EQ(device.dispatches[0].pipeline, "dust.simulate");
  EXPECT_EQ(device.dispatches[0].groups, 19u);
  EXPECT_EQ(device.dispatches[0].uniforms.sim_reset, 1u);
  EXPECT_EQ(device.dispatches[0].uniforms.follow_enabled, 1u);
  EXPECT_EQ(device.dispatches[0].uniforms.prev_focus[0], 50.0f);
  EXPECT_EQ(device.draw_buffers[1], device.dispatches[0].buffers);
  EXPECT_EQ(device.draws[1].uniforms.follow_enabled, 1u);

  // The next frame integrates from the last one, towards the moved cursor.
  ASSERT_TRUE(r->draw(device, {PointF{750, 400}, false, 0, 33}).ok());
  ASSERT_EQ(device.dispatches.size(), 2u);
  const DustUniforms& u = device.dispatches[1].uniforms;
  EXPECT_EQ(u.sim_reset, 0u);
  EXPECT_EQ(u.prev_ms, 16.0f);
  EXPECT_EQ(u.prev_focus[0], 50.0f);
  EXPECT_EQ(u.quad.focus[0], 100.0f);
  EXPECT_EQ(u.quad.focus[1], 100.0f);
  EXPECT_EQ(u.quad.initial_focus[0], 50.0f);
  EXPECT_EQ(device.rw_buffer_counts.size(), 1u);  // the buffer is kept
}

TEST(DustSimulation, ABufferMadeAfterTheFirstFrameStartsFromAReset) {
  Device device;
  device.fail_rw_buffers = 2;
  const EffectParams p = test::overlay_params(EffectKind::Dust, style_of("gust"), dust_bounds,
                                              {500, 400, 300, 200}, true, PointF{700, 450});
  std::unique_ptr<DustRenderer> r = test::expect_prepared(prepare_dust(device, p));
  ASSERT_TRUE(r);
  // Without a buffer the frame falls back to the closed-form paths.
  ASSERT_TRUE(r->draw(device, {PointF{700, 450}, false, 0, 16}).ok());
  EXPECT_TRUE(device.dispatches.empty());
  EXPECT_EQ(device.draws[1].uniforms.follow_enabled, 0u);
  EXPECT_TRUE(device.draw_buffers[1].empty());
  ASSERT_TRUE(r->draw(device, {PointF{700, 450}, false, 0, 33}).ok());
  EXPECT_TRUE(device.dispatches.empty());
  // The third frame gets its buffer: the grains in it are reset, not read uninitialised.
  ASSERT_TRUE(r->draw(device, {PointF{700, 450}, false, 0, 50}).ok());
  ASSERT_EQ(device.dispatches.size(), 1u);
  EXPECT_EQ(device.dispatches[0].uniforms.sim_reset, 1u);
  EXPECT_EQ(device.dispatches[0].uniforms.prev_ms, 33.0f);
  ASSERT_TRUE(r->draw(device, {PointF{700, 450}, false, 0, 66}).ok());
  EXPECT_EQ(device.dispatches[1].uniforms.sim_reset, 0u);

  // The nebula never follows, and a failing compute pipeline ends prepare.
  Device nebula;
  const EffectParams n = test::overlay_params(EffectKind::Dust, style_of("nebula"), dust_bounds,
                                              {500, 400, 300, 200}, true, PointF{700, 450});
  std::unique_ptr<DustRenderer> still = test::expect_prepared(prepare_dust(nebula, n));
  ASSERT_TRUE(still);
  EXPECT_FALSE(still->gpu_simulation);
  Device failing;
  failing.fail_pipeline = "dust.simulate";
  Result<std::unique_ptr<DustRenderer>> failed = prepare_dust(failing, p);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), failing.fail_message);
}

TEST(DustShaders, WarmupListsEveryPassAndTheyCompile) {
  test::use_test_shader_cache();
  const std::vector<ShaderJob> jobs = effect_shader_jobs(EffectKind::Dust, 92);
  EXPECT_EQ(test::shader_entries(jobs, "dust"),
            (std::set<std::pair<std::string, std::string>>{{"dustQuadVertex", "vs_5_0"},
                                                           {"dustWindowFragment", "ps_5_0"},
                                                           {"dustParticleVertex", "vs_5_0"},
                                                           {"dustParticleFragment", "ps_5_0"},
                                                           {"dustAccentFragment", "ps_5_0"},
                                                           {"dustSimulateParticles", "cs_5_0"}}));
  test::expect_shader_jobs_compile(jobs);
}

class DustFrames : public test::EffectFrames {
 protected:
  DustFrames() : EffectFrames("dust", EffectKind::Dust) {}
  Result<std::string> render_followed(const std::string& folder, const char* style) {
    RenderFramesOptions o = frames_options(folder, EffectKind::Dust, style);
    o.follow = std::array<double, 4>{40, 30, 290, 190};
    return render_frames(o);
  }
};

TEST_F(DustFrames, EveryStyleStartsAsTheWindowAndEndsEmpty) {
  Result<DecodedImage> window = read_png_file(test::WINDOW_PNG);
  ASSERT_TRUE(window.ok());
  for (const char* style : {"gust", "siphon", "nebula", "gust-follow", "siphon-follow"}) {
    const std::string name = style;
    const bool follow = name.find("-follow") != std::string::npos;
    const std::string id = name.substr(0, name.find('-'));
    Result<std::string> summary = follow ? render_followed(name, id.c_str()) : render(name, style);
    ASSERT_TRUE(summary.ok()) << summary.error();
    const DecodedImage first = frame(name, 0);
    ASSERT_EQ(first.width, 320u);
    EXPECT_LT(test::count_differing_from_window(first, *window, {16, 184, 16, 124, 8, 3, 24}), 12)
        << style;
    // Half way the window has crumbled into grains.
    const DecodedImage mid = frame(name, 3);
    EXPECT_GT(test::count_differing_from_window(mid, *window, {16, 184, 16, 124, 8, 3, 24}), 150)
        << style;
    EXPECT_GT(covered(mid, 0, 0, 320, 220), 100) << style;
    // The last frame, past the end (1400 ms for the gust, 1200 ms for the others), is empty.
    EXPECT_TRUE(empty(frame(name, id == "gust" ? 7 : 6))) << style;
  }
}

TEST_F(DustFrames, FramesRepeatForASeedWithTheSimulation) {
  ASSERT_TRUE(render_followed("a", "siphon").ok());
  ASSERT_TRUE(render_followed("b", "siphon").ok());
  expect_same_frames("a", "b", 7);
  // The siphon's grains gather at the cursor, which has moved to the lower right by 800 ms.
  const DecodedImage late = frame("a", 4);
  EXPECT_GT(covered(late, 200, 110, 320, 220), covered(late, 0, 0, 120, 110));
}

}  // namespace
}  // namespace bw::dust_test
