// Aegis Shield: its particle grids, bounds, what each frame draws, following, its shader jobs, and
// its frames on lavapipe.

#include "effects/shield.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "effects/frames.h"
#include "gpu_test_support.h"
#include "render/png.h"
#include "render/warmup.h"
#include "settings/catalog_lookup.h"
#include "support/effect_test_support.h"

namespace bw::shield_test {
namespace {

namespace fs = std::filesystem;

// The recording device whose texture uploads can be made to fail.
class RecordingDevice final : public test::RecordingDevice<ShieldUniforms> {
 public:
  bool fail_texture = false;

  Result<uint32_t> create_texture(const TextureDesc& d,
                                  std::optional<std::span<const uint8_t>> data) override {
    if (fail_texture) return Err("显存不足");
    return test::RecordingDevice<ShieldUniforms>::create_texture(d, data);
  }
};

const CatalogStyle& style_of(const char* id) { return find_style(EffectKind::Shield, id); }

// A w x h window at (300, 200) of a 1920 x 1080 stage, in its overlay's own points.
EffectParams shield_params(const char* style, float w, float h, bool follow = false,
                           std::optional<PointF> cursor = std::nullopt) {
  return test::overlay_params(EffectKind::Shield, style_of(style), shield_bounds, {300, 200, w, h},
                              follow, cursor);
}

std::unique_ptr<ShieldRenderer> prepare(GpuDevice& device, const EffectParams& params) {
  return test::expect_prepared(prepare_shield(device, params));
}

TEST(ShieldGeometry, HexRadiusAndParticleGrids) {
  EXPECT_EQ(shield_hex_radius(120, 80), 18.0f);
  EXPECT_EQ(shield_hex_radius(1000, 800), 27.0f);
  EXPECT_FLOAT_EQ(shield_hex_radius(400, 300), 300.0f / 14.5f);
  struct Case {
    ShieldStyle style;
    float w, h;
    uint32_t columns, rows;
  };
  const Case cases[] = {
      {ShieldStyle::Hexwall, 120, 80, 6, 5},
      {ShieldStyle::Dome, 120, 80, 10, 7},  // cell 11.5: 10.43 and 6.96
      {ShieldStyle::Sentinel, 120, 80, 10, 7},
      {ShieldStyle::Hexwall, 60, 40, 6, 5},
      {ShieldStyle::Dome, 60, 40, 8, 6},
      {ShieldStyle::Sentinel, 60, 40, 8, 6},
      // 800 x 600: cell sqrt(480000 / 1650) = 17.06, held to 16; hex radius 27 -> 18 + 2, 15 + 2.
      {ShieldStyle::Dome, 800, 600, 50, 38},
      {ShieldStyle::Hexwall, 800, 600, 20, 17},
      // 400 x 300: cell 8.53 held to 11.5; hex radius 20.69: ceil(11.16) + 2, ceil(9.67) + 2.
      {ShieldStyle::Sentinel, 400, 300, 35, 26},
      {ShieldStyle::Hexwall, 400, 300, 14, 12},
      {ShieldStyle::Dome, 0, 0, 8, 6},
  };
  for (const Case& c : cases) {
    const std::array<uint32_t, 2> g = shield_particle_grid(c.style, c.w, c.h);
    EXPECT_EQ(g[0], c.columns) << int(c.style) << " " << c.w << "x" << c.h;
    EXPECT_EQ(g[1], c.rows) << int(c.style) << " " << c.w << "x" << c.h;
  }
}

TEST(ShieldGeometry, StylesDurationsAndLeadIns) {
  EXPECT_EQ(shield_style_from_id("dome"), ShieldStyle::Dome);
  EXPECT_EQ(shield_style_from_id("hexwall"), ShieldStyle::Hexwall);
  EXPECT_EQ(shield_style_from_id("sentinel"), ShieldStyle::Sentinel);
  EXPECT_EQ(shield_style_from_id("Sentinel"), ShieldStyle::Dome);
  EXPECT_EQ(shield_style_from_id(""), ShieldStyle::Dome);
  const struct {
    const char* id;
    float duration;
    uint32_t streaks;
  } rows[] = {{"dome", 1060, 640}, {"hexwall", 1040, 520}, {"sentinel", 1080, 960}};
  for (const auto& row : rows) {
    const ShieldStyle s = shield_style_from_id(row.id);
    EXPECT_EQ(shield_duration_ms(s), row.duration) << row.id;
    EXPECT_EQ(shield_streak_count(s), row.streaks) << row.id;
    EXPECT_FLOAT_EQ(style_of(row.id).duration_ms, row.duration) << row.id;
  }
  const EffectDescriptor* d = effect_descriptor(EffectKind::Shield);
  ASSERT_EQ(d, &SHIELD_EFFECT);
  EXPECT_EQ(d->lead_in_ms(EffectKind::Shield, style_of("dome")), 22.0f);
  EXPECT_EQ(d->sound_lead_ms(EffectKind::Shield, style_of("sentinel")), 22.0f);
}

TEST(ShieldGeometry, BoundsGrowBy112AndOnlyAFollowingDomeTakesTheStage) {
  const BoundsInput still{{300.5f, 200.25f, 300, 200}, {0, 0, 1920, 1080}, false};
  BoundsInput follow = still;
  follow.follow = true;
  for (const char* id : {"dome", "hexwall", "sentinel"}) {
    for (const BoundsInput& in : {still, follow}) {
      if (in.follow && std::string_view(id) == "dome") continue;
      const RectF r = shield_bounds(EffectKind::Shield, style_of(id), in);
      EXPECT_FLOAT_EQ(r.x, 188.5f) << id;
      EXPECT_FLOAT_EQ(r.y, 88.25f) << id;
      EXPECT_FLOAT_EQ(r.width, 524.0f) << id;
      EXPECT_FLOAT_EQ(r.height, 424.0f) << id;
    }
  }
  const RectF dome = shield_bounds(EffectKind::Shield, style_of("dome"), follow);
  EXPECT_EQ(dome.x, 0.0f);
  EXPECT_EQ(dome.y, 0.0f);
  EXPECT_EQ(dome.width, 1920.0f);
  EXPECT_EQ(dome.height, 1080.0f);
  // A window hanging off the stage: the union rounds outwards to whole points.
  const BoundsInput off{{-40.5f, 1000.25f, 300, 200}, {0, 0, 1920, 1080}, true};
  const RectF u = shield_bounds(EffectKind::Shield, style_of("dome"), off);
  EXPECT_EQ(u.x, -153.0f);  // -152.5 down
  EXPECT_EQ(u.y, 0.0f);
  EXPECT_EQ(u.width, 1920.0f + 153.0f);
  EXPECT_EQ(u.height, 1313.0f);  // 1000.25 + 200 + 112 = 1312.25, up to 1313
}

TEST(ShieldPrepare, PipelinesMipmappedSnapshotUniformsAndDrawsOverTheTimeline) {
  WindowSnapshot snap{std::vector<uint8_t>(size_t(1200) * 800 * 4, 255), 1200, 800};
  const struct {
    const char* id;
    uint32_t instances;
  } rows[] = {{"dome", 10 * 7 + 640}, {"hexwall", 6 * 5 + 520}, {"sentinel", 10 * 7 + 960}};
  for (const auto& row : rows) {
    RecordingDevice device;
    EffectParams params = shield_params(row.id, 120, 80);
    params.snapshot = &snap;
    std::unique_ptr<ShieldRenderer> r = prepare(device, params);
    ASSERT_TRUE(r);
    EXPECT_EQ(device.created,
              (std::vector<std::string>{"shield.window", "shield.particle", "shield.hud"}));
    // At most 840 pixels on the longer side, with a full mip chain for the finale's average.
    ASSERT_EQ(device.textures.size(), 1u);
    EXPECT_EQ(device.textures[0].width, 840u);
    EXPECT_EQ(device.textures[0].height, 560u);
    EXPECT_TRUE(device.textures[0].mipmapped);
    EXPECT_FALSE(device.textures[0].render_target);

    ASSERT_TRUE(r->draw(device, {std::nullopt, false, 0, 0.25f}).ok());
    ASSERT_EQ(device.draws.size(), 3u) << row.id;
    const std::string names[] = {"shield.window", "shield.particle", "shield.hud"};
    for (size_t i = 0; i < 3; ++i) {
      const RecordingDevice::Draw& d = device.draws[i];
      EXPECT_EQ(d.pipeline, names[i]);
      EXPECT_EQ(d.vertices, 6u);
      EXPECT_EQ(d.instances, i == 1 ? row.instances : 1u) << row.id;
      EXPECT_EQ(d.textures, std::vector<uint32_t>{101});
    }
    const ShieldUniforms& u = device.draws[0].uniforms;
    EXPECT_EQ(u.quad.viewport[0], 344.0f);
    EXPECT_EQ(u.quad.viewport[1], 304.0f);
    EXPECT_EQ(u.quad.image_size[0], 120.0f);
    EXPECT_EQ(u.quad.image_size[1], 80.0f);
    EXPECT_EQ(u.quad.window_offset[0], 0.0f);
    EXPECT_EQ(u.quad.window_offset[1], 0.0f);
    EXPECT_EQ(u.ms, 0.25f);
    EXPECT_EQ(u.lifespan, r->duration_ms());
    EXPECT_EQ(u.margin, 112.0f);
    EXPECT_EQ(u.hex_radius, 18.0f);
    EXPECT_EQ(u.style, uint32_t(shield_style_from_id(row.id)));
    EXPECT_EQ(u.has_snapshot, 1u);
    EXPECT_EQ(u.follow_enabled, 0u);
    EXPECT_EQ(u.streak_count, shield_streak_count(shield_style_from_id(row.id)));

    // Just before the end it still draws; at and after the end a frame is only cleared.
    const float end = r->duration_ms();
    ASSERT_TRUE(r->draw(device, {std::nullopt, false, 0, end - 0.5f}).ok());
    EXPECT_EQ(device.draws.size(), 3u);
    const int passes = device.passes;
    for (float t : {end, end + 100}) {
      ASSERT_TRUE(r->draw(device, {std::nullopt, false, 0, t}).ok());
      EXPECT_TRUE(device.draws.empty()) << row.id << " " << t;
    }
    EXPECT_EQ(device.passes, passes + 2);
  }
}

TEST(ShieldPrepare, MissingOrFailedSnapshotIsNoErrorAndPipelineErrorsPassBack) {
  for (bool with_failing_upload : {false, true}) {
    RecordingDevice device;
    device.fail_texture = with_failing_upload;
    WindowSnapshot snap{std::vector<uint8_t>(size_t(40) * 30 * 4, 200), 40, 30};
    EffectParams params = shield_params("sentinel", 120, 80);
    if (with_failing_upload) params.snapshot = &snap;
    std::unique_ptr<ShieldRenderer> r = prepare(device, params);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->window_texture, 1u);  // the null texture
    ASSERT_TRUE(r->draw(device, {std::nullopt, false, 0, 300}).ok());
    ASSERT_EQ(device.draws.size(), 3u);
    EXPECT_EQ(device.draws[1].textures, std::vector<uint32_t>{1});
    EXPECT_EQ(device.draws[1].uniforms.has_snapshot, 0u);
  }
  // A zero-size snapshot is not uploaded at all.
  RecordingDevice zero_device;
  WindowSnapshot empty;
  EffectParams zero = shield_params("dome", 120, 80);
  zero.snapshot = &empty;
  ASSERT_TRUE(prepare(zero_device, zero));
  EXPECT_TRUE(zero_device.textures.empty());

  RecordingDevice failing;
  failing.fail_pipeline = "shield.particle";
  Result<std::unique_ptr<ShieldRenderer>> bad =
      prepare_shield(failing, shield_params("hexwall", 120, 80));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "编译失败");
  EXPECT_EQ(failing.created, std::vector<std::string>{"shield.window"});
}

TEST(ShieldDraw, OnlyAFollowingDomeTracksTheCursor) {
  // Window 300 x 200 at (300, 200): its centre is (450, 300) on the stage.
  {
    RecordingDevice device;
    std::unique_ptr<ShieldRenderer> r =
        prepare(device, shield_params("dome", 300, 200, true, PointF{500, 250}));
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->draw(device, {std::nullopt, false, 0, 10}).ok());
    ShieldUniforms u = device.draws[0].uniforms;
    EXPECT_EQ(u.follow_enabled, 1u);
    EXPECT_EQ(u.quad.focus[0], 50.0f);
    EXPECT_EQ(u.quad.focus[1], 50.0f);
    EXPECT_EQ(u.quad.initial_focus[0], 50.0f);
    EXPECT_EQ(u.quad.initial_focus[1], 50.0f);
    EXPECT_EQ(u.quad.viewport[0], 1920.0f);
    EXPECT_EQ(u.quad.window_offset[0], 450.0f - 960.0f);
    EXPECT_EQ(u.quad.window_offset[1], 540.0f - 300.0f);

    ASSERT_TRUE(r->draw(device, {PointF{350, 500}, false, 0, 20}).ok());
    u = device.draws[0].uniforms;
    EXPECT_EQ(u.quad.focus[0], -100.0f);
    EXPECT_EQ(u.quad.focus[1], -200.0f);
    EXPECT_EQ(u.quad.initial_focus[0], 50.0f);
    // The cursor gone: the core stays where it was last seen.
    ASSERT_TRUE(r->draw(device, {std::nullopt, false, 0, 30}).ok());
    EXPECT_EQ(device.draws[0].uniforms.quad.focus[0], -100.0f);
    // Far outside: pinned 20 points inside the overlay's edge.
    ASSERT_TRUE(r->draw(device, {PointF{-500, 5000}, false, 0, 40}).ok());
    EXPECT_EQ(device.draws[0].uniforms.quad.focus[0], 20.0f - 450.0f);
    EXPECT_EQ(device.draws[0].uniforms.quad.focus[1], 300.0f - 1060.0f);
  }
  // A dome that does not follow leans its initial point towards a cursor inside the window, but
  // the shaders keep the core at the centre (follow_enabled 0) wherever the cursor goes.
  {
    RecordingDevice device;
    std::unique_ptr<ShieldRenderer> r =
        prepare(device, shield_params("dome", 300, 200, false, PointF{500, 250}));
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->layout.following);
    ASSERT_TRUE(r->draw(device, {PointF{10, 10}, false, 0, 10}).ok());
    const ShieldUniforms& u = device.draws[0].uniforms;
    EXPECT_EQ(u.follow_enabled, 0u);
    EXPECT_EQ(u.quad.initial_focus[0], 50.0f);  // leaned, at most 34 % of the half size
    EXPECT_EQ(u.quad.initial_focus[1], 34.0f);
    EXPECT_EQ(u.quad.focus[0], u.quad.initial_focus[0]);
    EXPECT_EQ(u.quad.focus[1], u.quad.initial_focus[1]);
  }
  // Hexwall and sentinel never follow.
  for (const char* id : {"hexwall", "sentinel"}) {
    RecordingDevice device;
    std::unique_ptr<ShieldRenderer> r =
        prepare(device, shield_params(id, 300, 200, true, PointF{500, 250}));
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->layout.following) << id;
    ASSERT_TRUE(r->draw(device, {PointF{10, 10}, false, 0, 10}).ok());
    const ShieldUniforms& u = device.draws[0].uniforms;
    EXPECT_EQ(u.follow_enabled, 0u);
    EXPECT_EQ(u.quad.focus[0], 0.0f);
    EXPECT_EQ(u.quad.focus[1], 0.0f);
    EXPECT_EQ(u.quad.viewport[0], 524.0f) << id;
  }
}

TEST(ShieldShaders, WarmupListsEveryPassAndTheyCompile) {
  test::use_test_shader_cache();
  const std::vector<ShaderJob> jobs = effect_shader_jobs(EffectKind::Shield, 92);
  const std::set<std::pair<std::string, std::string>> entries = test::shader_entries(jobs);
  const std::set<std::pair<std::string, std::string>> expected = {
      {"shieldQuadVertex", "vs_5_0"},     {"shieldWindowFragment", "ps_5_0"},
      {"shieldParticleVertex", "vs_5_0"}, {"shieldParticleFragment", "ps_5_0"},
      {"shieldHudFragment", "ps_5_0"},
  };
  EXPECT_EQ(entries, expected);
  test::expect_shader_jobs_compile(jobs);
}

// The frames tool on lavapipe, in-process.
class ShieldFrames : public test::EffectFrames {
 protected:
  ShieldFrames() : EffectFrames("shield", EffectKind::Shield) {}
};

TEST_F(ShieldFrames, EveryStyleTearsTheWindowAwayAndEndsEmpty) {
  Result<DecodedImage> window = read_png_file(test::WINDOW_PNG);
  ASSERT_TRUE(window.ok());
  for (const char* style : {"dome", "hexwall", "sentinel"}) {
    Result<std::string> summary = render(style, style);
    ASSERT_TRUE(summary.ok()) << summary.error();
    const int frames = 7;  // 1040 to 1080 ms at 5 frames a second, the last one past the end
    EXPECT_EQ(summary->rfind(std::string("shield/") + style + "：" + std::to_string(frames) +
                                 " 帧，5 帧/秒，种子 9，",
                             0),
              0u)
        << *summary;

    // At 0.25 ms the window still stands: away from the core's badge it matches the picture.
    const DecodedImage first = frame(style, 0);
    ASSERT_EQ(first.width, 320u);
    const int differing = test::count_differing_from_window(
        first, *window, {20, 180, 20, 120, 8}, [](uint32_t x, uint32_t y) {
          return x > 80 && x < 120 && y > 50 && y < 90;  // the core badge and the drones' reach
        });
    EXPECT_LT(differing, 6) << style;

    // By 800 ms the window has gone: its corners hold no window picture.
    const DecodedImage late = frame(style, 4);
    const int still = test::count_differing_from_window(late, *window, {4, 40, 4, 30, 4});
    EXPECT_GT(still, 60) << style;

    // The last frame, after the play, is empty.
    const DecodedImage last = frame(style, 6);
    EXPECT_TRUE(std::all_of(last.pixels.begin(), last.pixels.end(), [](uint8_t v) { return !v; }))
        << style;
  }
  // In the finale (1000 ms for dome and hexwall, lifespan - 200 = 860 / 840) the crest sits at
  // the core, the stage's (160, 110).
  for (const char* style : {"dome", "hexwall"}) {
    const uint8_t* p = px(frame(style, 5), 160, 110);
    EXPECT_GT(p[3], 100) << style;
  }
}

TEST_F(ShieldFrames, FramesRepeatForASeedAndPlayWithoutAPicture) {
  ASSERT_TRUE(render("a", "sentinel").ok());
  ASSERT_TRUE(render("b", "sentinel").ok());
  expect_same_frames("a", "b", 7);
  // Without a picture grey placeholder panels stand in for the window.
  ASSERT_TRUE(render("grey", "hexwall", false).ok());
  const DecodedImage first = frame("grey", 0);
  const uint8_t* p = px(first, 200, 130);
  EXPECT_EQ(p[3], 255);
  EXPECT_NEAR(int(p[0]), int(p[1]), 10);
  EXPECT_GE(int(p[0]), int(p[2]));  // slightly blue (the frames are B, G, R, A)
}

// Shards and orbs carry the window's colour from where they start: a transparent window
// releases none, only the lances and the field.
TEST_F(ShieldFrames, TransparentPixelsReleaseNoShardsOrOrbs) {
  const auto picture = [&](const char* name, uint8_t alpha) {
    std::vector<uint8_t> rgba(200 * 140 * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
      rgba[i] = 192, rgba[i + 1] = 128, rgba[i + 2] = 64, rgba[i + 3] = alpha;
    }
    const std::filesystem::path path = out / name;
    std::filesystem::create_directories(out);
    EXPECT_TRUE(
        write_png_file(in_its_folder(path), 200, 140, rgba, bw::OwnProof::chosen_by_user()).ok());
    return path;
  };
  int drawn[2] = {0, 0};
  const uint8_t alphas[2] = {0, 255};
  for (int k = 0; k < 2; ++k) {
    const std::string folder = k == 0 ? "clear" : "opaque";
    RenderFramesOptions o = frames_options(folder, EffectKind::Shield, "sentinel");
    o.snapshot_path = picture((folder + ".png").c_str(), alphas[k]);
    ASSERT_TRUE(render_frames(o).ok());
    drawn[k] = covered(frame(folder, 2), 0, 0, 320, 220);  // 400 ms, the window torn away
  }
  EXPECT_GT(drawn[1] - drawn[0], 1000) << drawn[0] << " " << drawn[1];
}

}  // namespace
}  // namespace bw::shield_test
