// Velvet Bloom: its style numbering, bounds, what each frame draws, following, its shader jobs,
// and its frames on lavapipe.

#include "effects/bloom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "effects/frames.h"
#include "gpu_test_support.h"
#include "render/png.h"
#include "render/warmup.h"
#include "settings/catalog_lookup.h"
#include "support/effect_test_support.h"

namespace bw::bloom_test {
namespace {

namespace fs = std::filesystem;

using test::WINDOW_PNG;

constexpr const char* STYLE_IDS[] = {"dandelion", "anemone", "prismfur", "bouquet", "thornvine"};

using RecordingDevice = test::RecordingDevice<BloomUniforms>;

const CatalogStyle& style_of(const char* id) { return find_style(EffectKind::Bloom, id); }

// A w x h window at (100, 80) of a 1920 x 1080 stage, in its overlay's own points.
EffectParams bloom_params(const char* style, float w, float h, bool follow = false,
                          std::optional<PointF> cursor = std::nullopt) {
  return test::overlay_params(EffectKind::Bloom, style_of(style), bloom_bounds, {100, 80, w, h},
                              follow, cursor);
}

std::unique_ptr<BloomRenderer> prepare(GpuDevice& device, const EffectParams& params) {
  return test::expect_prepared(prepare_bloom(device, params));
}

TEST(BloomStyles, RendererOrderDiffersFromTheCatalogueAndUnknownIdsPlayDandelion) {
  struct Row {
    const char* id;
    BloomStyle style;
    uint32_t number;
    float duration;
    uint32_t tips;
    bool follows;
  };
  const Row rows[] = {
      {"anemone", BloomStyle::Anemone, 0, 1120, 192, false},
      {"prismfur", BloomStyle::Prismfur, 1, 1120, 180, false},
      {"dandelion", BloomStyle::Dandelion, 2, 1160, 192, false},
      {"bouquet", BloomStyle::Bouquet, 3, 1140, 120, false},
      {"thornvine", BloomStyle::Thornvine, 4, 1140, 140, true},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(bloom_style_from_id(r.id), r.style) << r.id;
    EXPECT_EQ(uint32_t(r.style), r.number) << r.id;
    EXPECT_EQ(bloom_duration_ms(r.style), r.duration) << r.id;
    EXPECT_EQ(bloom_tip_count(r.style), r.tips) << r.id;
    EXPECT_EQ(bloom_can_follow(r.style), r.follows) << r.id;
    // The catalogue agrees on the durations and on which style can follow.
    EXPECT_EQ(style_of(r.id).id, r.id);
    EXPECT_FLOAT_EQ(style_of(r.id).duration_ms, r.duration) << r.id;
  }
  for (const char* other : {"Anemone", "THORNVINE", "", "rose", "bouquet "})
    EXPECT_EQ(bloom_style_from_id(other), BloomStyle::Dandelion) << other;

  const EffectDescriptor* d = effect_descriptor(EffectKind::Bloom);
  ASSERT_EQ(d, &BLOOM_EFFECT);
  EXPECT_EQ(d->lead_in_ms(EffectKind::Bloom, style_of("anemone")), 22.0f);
  EXPECT_EQ(d->sound_lead_ms(EffectKind::Bloom, style_of("thornvine")), 22.0f);
}

TEST(BloomStyles, BoundsGrowBy120AndOnlyAFollowingThornvineTakesTheStage) {
  const BoundsInput still{{100.5f, 80.25f, 300, 200}, {0, 0, 1920, 1080}, false};
  BoundsInput follow = still;
  follow.follow = true;
  for (const char* id : STYLE_IDS) {
    const RectF r = bloom_bounds(EffectKind::Bloom, style_of(id), still);
    EXPECT_FLOAT_EQ(r.x, -19.5f) << id;
    EXPECT_FLOAT_EQ(r.y, -39.75f) << id;
    EXPECT_FLOAT_EQ(r.width, 540.0f) << id;
    EXPECT_FLOAT_EQ(r.height, 440.0f) << id;
    if (std::string(id) != "thornvine") {
      EXPECT_FLOAT_EQ(bloom_bounds(EffectKind::Bloom, style_of(id), follow).width, 540.0f) << id;
    }
  }
  // Following unites with the stage, rounding the corners outwards.
  const RectF u = bloom_bounds(EffectKind::Bloom, style_of("thornvine"), follow);
  EXPECT_EQ(u.x, -20.0f);
  EXPECT_EQ(u.y, -40.0f);
  EXPECT_EQ(u.width, 1940.0f);
  EXPECT_EQ(u.height, 1120.0f);
}

TEST(BloomPrepare, PipelinesUniformsAndDrawsOverTheTimeline) {
  WindowSnapshot snap{std::vector<uint8_t>(size_t(1200) * 800 * 4, 255), 1200, 800};
  for (const char* id : STYLE_IDS) {
    RecordingDevice device;
    EffectParams params = bloom_params(id, 300, 200);
    params.snapshot = &snap;
    std::unique_ptr<BloomRenderer> r = prepare(device, params);
    ASSERT_TRUE(r);
    EXPECT_EQ(device.created, (std::vector<std::string>{"bloom.scene", "bloom.tip"}));
    // The snapshot goes up at most 720 pixels on its longer side.
    ASSERT_EQ(device.textures.size(), 1u);
    EXPECT_EQ(device.textures[0].width, 720u);
    EXPECT_EQ(device.textures[0].height, 480u);
    EXPECT_TRUE(r->has_snapshot_texture);

    const BloomStyle style = bloom_style_from_id(id);
    ASSERT_TRUE(r->draw(device, {std::nullopt, false, 0, 0.25f}).ok());
    ASSERT_EQ(device.draws.size(), 2u) << id;
    EXPECT_EQ(device.draws[0].pipeline, "bloom.scene");
    EXPECT_EQ(device.draws[0].instances, 1u);
    EXPECT_EQ(device.draws[1].pipeline, "bloom.tip");
    EXPECT_EQ(device.draws[1].instances, bloom_tip_count(style));
    for (const RecordingDevice::Draw& d : device.draws) {
      EXPECT_EQ(d.vertices, 6u);
      EXPECT_EQ(d.textures, std::vector<uint32_t>{101});
    }
    const BloomUniforms& u = device.draws[0].uniforms;
    EXPECT_EQ(u.quad.viewport[0], 540.0f);
    EXPECT_EQ(u.quad.viewport[1], 440.0f);
    EXPECT_EQ(u.quad.image_size[0], 300.0f);
    EXPECT_EQ(u.quad.image_size[1], 200.0f);
    EXPECT_EQ(u.quad.window_offset[0], 0.0f);
    EXPECT_EQ(u.quad.window_offset[1], 0.0f);
    EXPECT_EQ(u.quad.focus[0], 0.0f);
    EXPECT_EQ(u.quad.focus[1], 0.0f);
    EXPECT_EQ(u.ms, 0.25f);
    EXPECT_EQ(u.lifespan, bloom_duration_ms(style));
    EXPECT_EQ(u.margin, 120.0f);
    EXPECT_EQ(u.style, uint32_t(style));
    EXPECT_EQ(u.has_snapshot, 1u);
    EXPECT_EQ(u.follow_enabled, 0u);
    EXPECT_EQ(u.tip_count, bloom_tip_count(style));
    EXPECT_EQ(u.pad[0] | u.pad[1] | u.pad[2], 0u);

    // Just before the end it still draws; at and after the end a frame is only cleared.
    const float end = r->duration_ms();
    ASSERT_TRUE(r->draw(device, {std::nullopt, false, 0, end - 0.5f}).ok());
    EXPECT_EQ(device.draws.size(), 2u);
    const int passes = device.passes;
    for (float t : {end, end + 100}) {
      ASSERT_TRUE(r->draw(device, {std::nullopt, false, 0, t}).ok());
      EXPECT_TRUE(device.draws.empty()) << id << " " << t;
    }
    EXPECT_EQ(device.passes, passes + 2);
  }
}

TEST(BloomPrepare, WithoutASnapshotTheBlankTextureIsBoundAndPipelineErrorsPassBack) {
  RecordingDevice device;
  std::unique_ptr<BloomRenderer> r = prepare(device, bloom_params("bouquet", 120, 80));
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->has_snapshot_texture);
  EXPECT_TRUE(device.textures.empty());
  ASSERT_TRUE(r->draw(device, {std::nullopt, false, 0, 300}).ok());
  ASSERT_EQ(device.draws.size(), 2u);
  EXPECT_EQ(device.draws[1].textures, std::vector<uint32_t>{1});
  EXPECT_EQ(device.draws[1].uniforms.has_snapshot, 0u);

  // A zero-size snapshot fails to upload, which is no error.
  RecordingDevice zero_device;
  WindowSnapshot empty;
  EffectParams params = bloom_params("anemone", 120, 80);
  params.snapshot = &empty;
  std::unique_ptr<BloomRenderer> z = prepare(zero_device, params);
  ASSERT_TRUE(z);

  RecordingDevice failing;
  failing.fail_pipeline = "bloom.tip";
  Result<std::unique_ptr<BloomRenderer>> bad =
      prepare_bloom(failing, bloom_params("dandelion", 120, 80));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "编译失败");
  EXPECT_EQ(failing.created, std::vector<std::string>{"bloom.scene"});
}

TEST(BloomDraw, OnlyAFollowingThornvineTracksTheCursor) {
  // Window 300 x 200 at (100, 80): its centre is (250, 180) on the stage.
  {
    RecordingDevice device;
    std::unique_ptr<BloomRenderer> r =
        prepare(device, bloom_params("thornvine", 300, 200, true, PointF{300, 150}));
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->layout.following);
    ASSERT_TRUE(r->draw(device, {std::nullopt, false, 0, 10}).ok());
    BloomUniforms u = device.draws[0].uniforms;
    EXPECT_EQ(u.follow_enabled, 1u);
    EXPECT_EQ(u.quad.focus[0], 50.0f);
    EXPECT_EQ(u.quad.focus[1], 30.0f);
    EXPECT_EQ(u.quad.initial_focus[0], 50.0f);
    EXPECT_EQ(u.quad.initial_focus[1], 30.0f);

    ASSERT_TRUE(r->draw(device, {PointF{150 + 20, 380 + 40}, false, 0, 20}).ok());
    u = device.draws[0].uniforms;
    EXPECT_EQ(u.quad.focus[0], -100.0f);
    EXPECT_EQ(u.quad.focus[1], -200.0f);
    EXPECT_EQ(u.quad.initial_focus[0], 50.0f);
    // The cursor gone: the wreath stays where it was last seen.
    ASSERT_TRUE(r->draw(device, {std::nullopt, false, 0, 30}).ok());
    EXPECT_EQ(device.draws[0].uniforms.quad.focus[0], -100.0f);
    EXPECT_EQ(device.draws[0].uniforms.quad.focus[1], -200.0f);
  }
  // Every other style, asked to follow, keeps the plant at the window centre.
  for (const char* id : {"dandelion", "anemone", "prismfur", "bouquet"}) {
    RecordingDevice device;
    std::unique_ptr<BloomRenderer> r =
        prepare(device, bloom_params(id, 300, 200, true, PointF{300, 150}));
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->layout.following) << id;
    ASSERT_TRUE(r->draw(device, {PointF{10, 10}, false, 0, 10}).ok());
    const BloomUniforms& u = device.draws[0].uniforms;
    EXPECT_EQ(u.follow_enabled, 0u) << id;
    EXPECT_EQ(u.quad.focus[0], 0.0f) << id;
    EXPECT_EQ(u.quad.focus[1], 0.0f) << id;
    EXPECT_EQ(u.quad.initial_focus[0], 0.0f) << id;
  }
}

TEST(BloomShaders, WarmupListsBothPassesAndTheyCompile) {
  test::use_test_shader_cache();
  const std::vector<ShaderJob> jobs = effect_shader_jobs(EffectKind::Bloom, 92);
  const std::set<std::pair<std::string, std::string>> entries = test::shader_entries(jobs);
  const std::set<std::pair<std::string, std::string>> expected = {
      {"bloomQuadVertex", "vs_5_0"},
      {"bloomSceneFragment", "ps_5_0"},
      {"bloomTipVertex", "vs_5_0"},
      {"bloomTipFragment", "ps_5_0"},
  };
  EXPECT_EQ(entries, expected);
  test::expect_shader_jobs_compile(jobs);
}

// The frames tool on lavapipe, in-process.
class BloomFrames : public test::EffectFrames {
 protected:
  BloomFrames() : EffectFrames("bloom", EffectKind::Bloom) {}
};

TEST_F(BloomFrames, EveryStyleWithersTheWindowIntoAPlantAndEndsEmpty) {
  Result<DecodedImage> window = read_png_file(WINDOW_PNG);
  ASSERT_TRUE(window.ok());
  for (const char* style : STYLE_IDS) {
    Result<std::string> summary = render(style, style);
    ASSERT_TRUE(summary.ok()) << summary.error();
    EXPECT_EQ(summary->rfind(std::string("bloom/") + style + "：7 帧，5 帧/秒，种子 9，", 0), 0u)
        << *summary;
    EXPECT_TRUE(fs::exists(out / style / "frame_0006.png"));
    EXPECT_FALSE(fs::exists(out / style / "frame_0007.png"));

    // At 0.25 ms the window still stands crisp away from its outline.
    const DecodedImage first = frame(style, 0);
    ASSERT_EQ(first.width, 320u);
    const int differing = test::count_differing_from_window(first, *window, {8, 192, 8, 132, 6});
    EXPECT_LT(differing, 6) << style;
    // Nothing is drawn far outside the grown window yet.
    EXPECT_EQ(covered(first, 0, 0, 320, 20), 0) << style;

    // At 400 ms the plant is up around the window's centre (160, 110).
    const DecodedImage mid = frame(style, 2);
    EXPECT_GT(covered(mid, 130, 80, 190, 140), 1500) << style;

    // By 800 ms the window has gone: petals may drift over where it stood, but its picture no
    // longer shows there (the blue title bar and the panels).
    const DecodedImage late = frame(style, 4);
    const int still_window = test::count_differing_from_window(
        late, *window, {0, 200, 0, 140, 5}, [](uint32_t, uint32_t) { return false; });
    EXPECT_GT(still_window, 3 * 40 * 28 * 3 / 4) << style;

    // The last frame, after the play, is empty.
    const DecodedImage last = frame(style, 6);
    EXPECT_TRUE(std::all_of(last.pixels.begin(), last.pixels.end(), [](uint8_t v) { return !v; }))
        << style;
  }
}

TEST_F(BloomFrames, FramesRepeatForASeedAndPlayWithoutAPicture) {
  ASSERT_TRUE(render("a", "dandelion").ok());
  ASSERT_TRUE(render("b", "dandelion").ok());
  expect_same_frames("a", "b", 7);
  // Without a picture the grey placeholder stands in and the plant keeps its own colours.
  ASSERT_TRUE(render("grey", "anemone", false).ok());
  const DecodedImage first = frame("grey", 0);
  const uint8_t* p = px(first, 200, 130);
  EXPECT_EQ(p[3], 255);
  EXPECT_NEAR(int(p[0]), int(p[1]), 6);
  EXPECT_NEAR(int(p[1]), int(p[2]), 6);
  EXPECT_GT(covered(frame("grey", 2), 130, 80, 190, 140), 1500);
}

}  // namespace
}  // namespace bw::bloom_test
