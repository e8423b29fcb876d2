// Starlight Flux: its grain grid, bounds, what each frame draws, following, its shader jobs, and
// its frames on lavapipe.

#include "effects/flux.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "effects/frames.h"
#include "gpu_test_support.h"
#include "render/png.h"
#include "render/shader_recorder.h"
#include "render/warmup.h"
#include "settings/catalog_lookup.h"
#include "support/effect_test_support.h"

namespace bw::flux_test {
namespace {

namespace fs = std::filesystem;

using test::WINDOW_PNG;

using RecordingDevice = test::RecordingDevice<FluxUniforms>;

const CatalogStyle& style_of(const char* id) { return find_style(EffectKind::Flux, id); }

// A w x h window at (100, 80) of a 1920 x 1080 stage, in its overlay's own points.
EffectParams flux_params(const char* style, float w, float h, bool follow = false,
                         std::optional<PointF> cursor = std::nullopt) {
  return test::overlay_params(EffectKind::Flux, style_of(style), flux_bounds, {100, 80, w, h},
                              follow, cursor);
}

std::unique_ptr<FluxRenderer> prepare(GpuDevice& device, const EffectParams& params) {
  return test::expect_prepared(prepare_flux(device, params));
}

TEST(FluxGeometry, GrainGridFollowsTheWindowArea) {
  struct Case {
    double w, h, k;
    uint32_t columns, rows, count;
  };
  const Case cases[] = {
      {300, 200, 4.2, 71, 48, 3408 + 681},
      {1280, 800, 5.8, 221, 138, 30498 + 6099},
      {10, 10, 4.2, 12, 10, 120 + 600},  // tiny: at least 12 x 10 and 600 core grains
      {0, 0, 4.2, 12, 10, 120 + 600},    // degenerate
      {3000, 2000, 5.8, 517, 345, 178365 + 35673},
  };
  for (const Case& c : cases) {
    const FluxGrid g = flux_particle_grid(c.w, c.h);
    EXPECT_DOUBLE_EQ(g.k, c.k) << c.w << "x" << c.h;
    EXPECT_EQ(g.columns, c.columns) << c.w << "x" << c.h;
    EXPECT_EQ(g.rows, c.rows) << c.w << "x" << c.h;
    EXPECT_EQ(g.particle_count, c.count) << c.w << "x" << c.h;
  }
  // Between the clamps k is the square root of area / 12800: 640 x 400 gives 4.4721...
  const FluxGrid mid = flux_particle_grid(640, 400);
  EXPECT_NEAR(mid.k, std::sqrt(20.0), 1e-12);
  EXPECT_EQ(mid.columns, 143u);  // 143.108...
  EXPECT_EQ(mid.rows, 89u);      // 89.44...
}

TEST(FluxGeometry, StylesAndDurations) {
  EXPECT_EQ(flux_style_from_id("spire"), FluxStyle::Spire);
  EXPECT_EQ(flux_style_from_id("monolith"), FluxStyle::Monolith);
  EXPECT_EQ(flux_style_from_id("aurora"), FluxStyle::Aurora);
  EXPECT_EQ(flux_style_from_id("Aurora"), FluxStyle::Spire);
  EXPECT_EQ(flux_style_from_id(""), FluxStyle::Spire);
  EXPECT_EQ(flux_duration_ms(FluxStyle::Spire), 1040.0f);
  EXPECT_EQ(flux_duration_ms(FluxStyle::Monolith), 1020.0f);
  EXPECT_EQ(flux_duration_ms(FluxStyle::Aurora), 1060.0f);
  for (const char* id : {"spire", "monolith", "aurora"}) {
    EXPECT_EQ(style_of(id).id, id);
    EXPECT_FLOAT_EQ(style_of(id).duration_ms, flux_duration_ms(flux_style_from_id(id))) << id;
  }
  const EffectDescriptor* d = effect_descriptor(EffectKind::Flux);
  ASSERT_EQ(d, &FLUX_EFFECT);
  EXPECT_EQ(d->lead_in_ms(EffectKind::Flux, style_of("spire")), 22.0f);
  EXPECT_EQ(d->sound_lead_ms(EffectKind::Flux, style_of("aurora")), 22.0f);
}

TEST(FluxGeometry, BoundsGrowByTheMarginAndOnlyAFollowingAuroraTakesTheStage) {
  const BoundsInput still{{100.5f, 80.25f, 300, 200}, {0, 0, 1920, 1080}, false};
  BoundsInput follow = still;
  follow.follow = true;
  for (const char* id : {"spire", "monolith", "aurora"}) {
    const RectF r = flux_bounds(EffectKind::Flux, style_of(id), still);
    EXPECT_FLOAT_EQ(r.x, 22.5f) << id;
    EXPECT_FLOAT_EQ(r.y, 2.25f) << id;
    EXPECT_FLOAT_EQ(r.width, 456.0f) << id;
    EXPECT_FLOAT_EQ(r.height, 356.0f) << id;
  }
  const RectF spire = flux_bounds(EffectKind::Flux, style_of("spire"), follow);
  EXPECT_FLOAT_EQ(spire.width, 456.0f);
  const RectF aurora = flux_bounds(EffectKind::Flux, style_of("aurora"), follow);
  EXPECT_EQ(aurora.x, 0.0f);
  EXPECT_EQ(aurora.y, 0.0f);
  EXPECT_EQ(aurora.width, 1920.0f);
  EXPECT_EQ(aurora.height, 1080.0f);
  // A window hanging off the stage: the union rounds outwards to whole points.
  const BoundsInput off{{-40.5f, 1000.25f, 300, 200}, {0, 0, 1920, 1080}, true};
  const RectF u = flux_bounds(EffectKind::Flux, style_of("aurora"), off);
  EXPECT_EQ(u.x, -119.0f);
  EXPECT_EQ(u.y, 0.0f);
  EXPECT_EQ(u.width, 1920.0f + 119.0f);
  EXPECT_EQ(u.height, 1279.0f);  // 1000.25 + 200 + 78 = 1278.25, up to 1279
}

TEST(FluxPrepare, PipelinesUniformsAndDrawsOverTheTimeline) {
  WindowSnapshot snap{std::vector<uint8_t>(size_t(1200) * 800 * 4, 255), 1200, 800};
  for (const char* id : {"spire", "monolith", "aurora"}) {
    RecordingDevice device;
    EffectParams params = flux_params(id, 300, 200);
    params.snapshot = &snap;
    std::unique_ptr<FluxRenderer> r = prepare(device, params);
    ASSERT_TRUE(r);
    EXPECT_EQ(device.created,
              (std::vector<std::string>{"flux.base", "flux.particle", "flux.beam"}));
    // The snapshot goes up at most 840 pixels on its longer side.
    ASSERT_EQ(device.textures.size(), 1u);
    EXPECT_EQ(device.textures[0].width, 840u);
    EXPECT_EQ(device.textures[0].height, 560u);
    EXPECT_TRUE(r->has_snapshot_texture);

    ASSERT_TRUE(r->draw(device, {std::nullopt, false, 0, 0.25f}).ok());
    ASSERT_EQ(device.draws.size(), 3u) << id;
    const std::string names[] = {"flux.base", "flux.particle", "flux.beam"};
    for (size_t i = 0; i < 3; ++i) {
      const RecordingDevice::Draw& d = device.draws[i];
      EXPECT_EQ(d.pipeline, names[i]);
      EXPECT_EQ(d.vertices, 6u);
      EXPECT_EQ(d.instances, i == 1 ? 3408u + 681u : 1u);
      EXPECT_EQ(d.textures, std::vector<uint32_t>{101});
    }
    const FluxUniforms& u = device.draws[0].uniforms;
    EXPECT_EQ(u.quad.viewport[0], 456.0f);
    EXPECT_EQ(u.quad.viewport[1], 356.0f);
    EXPECT_EQ(u.quad.image_size[0], 300.0f);
    EXPECT_EQ(u.quad.image_size[1], 200.0f);
    EXPECT_EQ(u.quad.window_offset[0], 0.0f);
    EXPECT_EQ(u.quad.window_offset[1], 0.0f);
    EXPECT_EQ(u.quad.focus[0], 0.0f);
    EXPECT_EQ(u.quad.focus[1], 0.0f);
    EXPECT_EQ(u.grid[0], 71u);
    EXPECT_EQ(u.grid[1], 48u);
    EXPECT_EQ(u.ms, 0.25f);
    EXPECT_EQ(u.lifespan, flux_duration_ms(flux_style_from_id(id)));
    EXPECT_EQ(u.margin, 78.0f);
    EXPECT_EQ(u.style, uint32_t(flux_style_from_id(id)));
    EXPECT_EQ(u.has_snapshot, 1u);
    EXPECT_EQ(u.follow_enabled, 0u);

    // Just before the end it still draws; at and after the end a frame is only cleared.
    const float end = r->duration_ms();
    ASSERT_TRUE(r->draw(device, {std::nullopt, false, 0, end - 0.5f}).ok());
    EXPECT_EQ(device.draws.size(), 3u);
    const int passes = device.passes;
    for (float t : {end, end + 100}) {
      ASSERT_TRUE(r->draw(device, {std::nullopt, false, 0, t}).ok());
      EXPECT_TRUE(device.draws.empty()) << id << " " << t;
    }
    EXPECT_EQ(device.passes, passes + 2);
  }
}

TEST(FluxPrepare, WithoutASnapshotTheBlankTextureIsBoundAndPipelineErrorsPassBack) {
  RecordingDevice device;
  std::unique_ptr<FluxRenderer> r = prepare(device, flux_params("spire", 120, 80));
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->has_snapshot_texture);
  EXPECT_TRUE(device.textures.empty());
  ASSERT_TRUE(r->draw(device, {std::nullopt, false, 0, 300}).ok());
  ASSERT_EQ(device.draws.size(), 3u);
  EXPECT_EQ(device.draws[1].textures, std::vector<uint32_t>{1});
  EXPECT_EQ(device.draws[1].uniforms.has_snapshot, 0u);
  EXPECT_EQ(device.draws[1].instances, 29u * 19u + 600u);  // 120 / 4.2 = 28.6, 80 / 4.2 = 19.05

  // A zero-size snapshot fails to upload, which is no error.
  RecordingDevice zero_device;
  WindowSnapshot empty;
  EffectParams params = flux_params("monolith", 120, 80);
  params.snapshot = &empty;
  std::unique_ptr<FluxRenderer> z = prepare(zero_device, params);
  ASSERT_TRUE(z);

  RecordingDevice failing;
  failing.fail_pipeline = "flux.particle";
  Result<std::unique_ptr<FluxRenderer>> bad = prepare_flux(failing, flux_params("spire", 120, 80));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "编译失败");
  EXPECT_EQ(failing.created, std::vector<std::string>{"flux.base"});
}

TEST(FluxDraw, OnlyAFollowingAuroraTracksTheCursorAndKeepsItsLastPlace) {
  // Window 300 x 200 at (100, 80): its centre is (250, 180) on the stage.
  {
    RecordingDevice device;
    std::unique_ptr<FluxRenderer> r =
        prepare(device, flux_params("aurora", 300, 200, true, PointF{300, 150}));
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->layout.following);
    ASSERT_TRUE(r->draw(device, {std::nullopt, false, 0, 10}).ok());
    FluxUniforms u = device.draws[0].uniforms;
    EXPECT_EQ(u.follow_enabled, 1u);
    EXPECT_EQ(u.quad.focus[0], 50.0f);
    EXPECT_EQ(u.quad.focus[1], 30.0f);
    EXPECT_EQ(u.quad.initial_focus[0], 50.0f);
    EXPECT_EQ(u.quad.initial_focus[1], 30.0f);
    // The overlay is the stage; the window offset is its centre against the stage's.
    EXPECT_EQ(u.quad.viewport[0], 1920.0f);
    EXPECT_EQ(u.quad.window_offset[0], 250.0f - 960.0f);
    EXPECT_EQ(u.quad.window_offset[1], 540.0f - 180.0f);

    ASSERT_TRUE(r->draw(device, {PointF{150, 380}, false, 0, 20}).ok());
    u = device.draws[0].uniforms;
    EXPECT_EQ(u.quad.focus[0], -100.0f);
    EXPECT_EQ(u.quad.focus[1], -200.0f);
    EXPECT_EQ(u.quad.initial_focus[0], 50.0f);
    // The cursor gone: the apex stays where it was last seen.
    ASSERT_TRUE(r->draw(device, {std::nullopt, false, 0, 30}).ok());
    EXPECT_EQ(device.draws[0].uniforms.quad.focus[0], -100.0f);
    EXPECT_EQ(device.draws[0].uniforms.quad.focus[1], -200.0f);
    // Far outside: pinned 20 points inside the overlay's edge.
    ASSERT_TRUE(r->draw(device, {PointF{-500, 5000}, false, 0, 40}).ok());
    EXPECT_EQ(device.draws[0].uniforms.quad.focus[0], 20.0f - 250.0f);
    EXPECT_EQ(device.draws[0].uniforms.quad.focus[1], 180.0f - 1060.0f);
  }
  // Not following: the cursor changes nothing, and spire never follows.
  for (const char* id : {"aurora", "spire"}) {
    RecordingDevice device;
    std::unique_ptr<FluxRenderer> r = prepare(
        device, flux_params(id, 300, 200, std::string_view(id) == "spire", PointF{300, 150}));
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->layout.following) << id;
    ASSERT_TRUE(r->draw(device, {PointF{10, 10}, false, 0, 10}).ok());
    const FluxUniforms& u = device.draws[0].uniforms;
    EXPECT_EQ(u.follow_enabled, 0u);
    EXPECT_EQ(u.quad.focus[0], 0.0f);
    EXPECT_EQ(u.quad.focus[1], 0.0f);
    EXPECT_EQ(u.quad.viewport[0], 456.0f) << id;
  }
}

TEST(FluxShaders, WarmupListsEveryPassAndTheyCompile) {
  test::use_test_shader_cache();
  const std::vector<ShaderJob> jobs = effect_shader_jobs(EffectKind::Flux, 92);
  const std::set<std::pair<std::string, std::string>> entries = test::shader_entries(jobs);
  const std::set<std::pair<std::string, std::string>> expected = {
      {"fluxQuadVertex", "vs_5_0"},     {"fluxBaseFragment", "ps_5_0"},
      {"fluxParticleVertex", "vs_5_0"}, {"fluxParticleFragment", "ps_5_0"},
      {"fluxBeamFragment", "ps_5_0"},
  };
  EXPECT_EQ(entries, expected);
  test::expect_shader_jobs_compile(jobs);
}

// The frames tool on lavapipe, in-process.
class FluxFrames : public test::EffectFrames {
 protected:
  FluxFrames() : EffectFrames("flux", EffectKind::Flux) {}
};

TEST_F(FluxFrames, EveryStyleDissolvesTheWindowIntoLightAndEndsEmpty) {
  Result<DecodedImage> window = read_png_file(WINDOW_PNG);
  ASSERT_TRUE(window.ok());
  for (const char* style : {"spire", "monolith", "aurora"}) {
    Result<std::string> summary = render(style, style);
    ASSERT_TRUE(summary.ok()) << summary.error();
    EXPECT_EQ(summary->rfind(std::string("flux/") + style + "：7 帧，5 帧/秒，种子 9，", 0), 0u)
        << *summary;
    EXPECT_TRUE(fs::exists(out / style / "frame_0006.png"));
    EXPECT_FALSE(fs::exists(out / style / "frame_0007.png"));

    // At 0.25 ms the window still stands: its middle matches the picture.
    const DecodedImage first = frame(style, 0);
    ASSERT_EQ(first.width, 320u);
    int differing = 0;
    for (uint32_t y = 50; y < 90; y += 4) {
      for (uint32_t x = 70; x < 130; x += 4) {
        const uint8_t* a = px(first, 60 + x, 40 + y);
        const uint8_t* b = &window->pixels[(size_t(y) * 200 + x) * 4];
        for (int c = 0; c < 3; ++c) differing += std::abs(int(a[c]) - int(b[c])) > 12;
        EXPECT_EQ(a[3], 255) << style << " " << x << "," << y;
      }
    }
    EXPECT_LT(differing, 6) << style;
    // Nothing is drawn far outside the grown window yet.
    EXPECT_EQ(covered(first, 0, 0, 320, 20), 0) << style;

    // By 800 ms the window has gone: its corners are clear.
    const DecodedImage late = frame(style, 4);
    EXPECT_LT(covered(late, 62, 42, 90, 70), 8) << style;
    EXPECT_LT(covered(late, 230, 150, 258, 178), 8) << style;

    // The last frame, after the play, is empty.
    const DecodedImage last = frame(style, 6);
    EXPECT_TRUE(std::all_of(last.pixels.begin(), last.pixels.end(), [](uint8_t v) { return !v; }))
        << style;
  }
  // At 400 ms grains are in flight above the spire's window, towards the apex at (160, 60).
  EXPECT_GT(covered(frame("spire", 2), 100, 30, 220, 110), 200);
  // At 1000 ms each apex holds a bright star.
  const struct {
    const char* style;
    uint32_t x, y;
  } stars[] = {{"spire", 160, 60}, {"monolith", 160, 110}, {"aurora", 160, 99}};
  for (const auto& s : stars) {
    const uint8_t* p = px(frame(s.style, 5), s.x, s.y);
    EXPECT_GT(p[3], 150) << s.style;
    EXPECT_GT(std::min({p[0], p[1], p[2]}), 150) << s.style;
  }
}

TEST_F(FluxFrames, FramesRepeatForASeedAndPlayWithoutAPicture) {
  ASSERT_TRUE(render("a", "aurora").ok());
  ASSERT_TRUE(render("b", "aurora").ok());
  expect_same_frames("a", "b", 7);
  // Without a picture the grey placeholder stands in for the window.
  ASSERT_TRUE(render("grey", "spire", false).ok());
  const DecodedImage first = frame("grey", 0);
  const uint8_t* p = px(first, 160, 120);
  EXPECT_EQ(p[3], 255);
  EXPECT_NEAR(int(p[0]), int(p[1]), 6);
  EXPECT_NEAR(int(p[1]), int(p[2]), 6);
}

}  // namespace
}  // namespace bw::flux_test
