// Cyber Collage: its styles, bounds, which passes each frame issues, the constant block, its shader
// jobs, and its frames on lavapipe.

#include "effects/collage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "effects/frames.h"
#include "render/png.h"
#include "render/shader_recorder.h"
#include "render/warmup.h"
#include "settings/catalog_lookup.h"
#include "support/effect_test_support.h"

namespace bw::collage_test {
namespace {

namespace fs = std::filesystem;

// The recording device, whose failing pipeline reports the collage's own message.
class RecordingDevice final : public test::RecordingDevice<CollageUniforms> {
 public:
  RecordingDevice() { fail_message = "着色器编译失败"; }
};

const CatalogStyle& style_of(const char* id) { return find_style(EffectKind::Collage, id); }

// A w x h window at (100, 80) of a 1920 x 1080 stage, in its overlay's own points.
EffectParams collage_params(const char* style, float w, float h) {
  return test::overlay_params(EffectKind::Collage, style_of(style), collage_bounds,
                              {100, 80, w, h});
}

std::unique_ptr<CollageRenderer> prepare(GpuDevice& device, const EffectParams& params) {
  return test::expect_prepared(prepare_collage(device, params));
}

TEST(CollageGeometry, StylesDurationsAndBounds) {
  struct Case {
    const char* id;
    CollageStyle style;
    float duration;
    uint32_t shader_style, stamps;
  };
  const Case cases[] = {
      {"worm", CollageStyle::Worm, 1140, 0, 108},
      {"databend", CollageStyle::Databend, 1180, 2, 24},
      {"ransom", CollageStyle::Ransom, 1160, 3, 24},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(collage_style_from_id(c.id), c.style);
    EXPECT_EQ(collage_duration_ms(c.style), c.duration);
    EXPECT_EQ(collage_shader_style(c.style), c.shader_style);
    EXPECT_EQ(collage_stamp_count(c.style), c.stamps);
    EXPECT_FLOAT_EQ(style_of(c.id).duration_ms, c.duration) << c.id;
    const RectF r = collage_bounds(EffectKind::Collage, style_of(c.id),
                                   {{100.5f, 80.25f, 300, 200}, {0, 0, 1920, 1080}, true});
    EXPECT_FLOAT_EQ(r.x, -35.5f);
    EXPECT_FLOAT_EQ(r.y, -55.75f);
    EXPECT_FLOAT_EQ(r.width, 572.0f);
    EXPECT_FLOAT_EQ(r.height, 472.0f);
  }
  // Ids compare exactly; anything else plays the worm.
  for (const char* other : {"", "Ransom", "databend ", "zine"})
    EXPECT_EQ(collage_style_from_id(other), CollageStyle::Worm) << other;

  const EffectDescriptor* d = effect_descriptor(EffectKind::Collage);
  ASSERT_EQ(d, &COLLAGE_EFFECT);
  EXPECT_EQ(d->lead_in_ms(EffectKind::Collage, style_of("worm")), 22.0f);
  EXPECT_EQ(d->sound_lead_ms(EffectKind::Collage, style_of("ransom")), 22.0f);
}

TEST(CollageGeometry, EachWormChainDrawsAtMost35OfItsStamps) {
  // The fused form leaves the head stamp below zero, which the shader skips.
  EXPECT_LT(collage_worm_stamp_age(35), 0.0f);
  EXPECT_GT(collage_worm_stamp_age(35), -1e-6f);
  EXPECT_EQ(collage_worm_stamp_age(0), 1.0f);
  for (uint32_t s = 0; s < 35; ++s) EXPECT_GT(collage_worm_stamp_age(s), 0.0f) << s;
}

TEST(CollageDraw, PassesOverTheTimelineOfEachStyle) {
  struct Case {
    const char* style;
    float ms;
    std::vector<std::string> passes;
  };
  const std::vector<std::string> all = {"collage.base", "collage.stamp", "collage.vector"};
  const std::vector<std::string> stamp_vector = {"collage.stamp", "collage.vector"};
  const std::vector<std::string> base_vector = {"collage.base", "collage.vector"};
  const std::vector<std::string> vector_only = {"collage.vector"};
  const Case cases[] = {
      {"worm", 0, all},
      {"worm", 1139.5f, all},
      {"worm", 1140, {}},
      {"databend", 304.9f, all},
      {"databend", 305, stamp_vector},
      {"databend", 1179, stamp_vector},
      {"databend", 1180, {}},
      {"ransom", 100, base_vector},
      {"ransom", 154.9f, base_vector},
      {"ransom", 155, all},
      {"ransom", 361.9f, all},
      {"ransom", 400, stamp_vector},
      {"ransom", 1044.9f, stamp_vector},
      {"ransom", 1050, vector_only},
      {"ransom", 1160, {}},
      {"ransom", 5000, {}},
  };
  for (const Case& c : cases) {
    RecordingDevice device;
    std::unique_ptr<CollageRenderer> r = prepare(device, collage_params(c.style, 300, 200));
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->draw(device, {std::nullopt, false, 0, c.ms}).ok());
    EXPECT_EQ(device.passes, 1);
    EXPECT_EQ(device.drawn(), c.passes) << c.style << " at " << c.ms;
    for (const RecordingDevice::Draw& d : device.draws) {
      EXPECT_EQ(d.vertices, 6u);
      const bool stamp = d.pipeline == "collage.stamp";
      EXPECT_EQ(d.instances, stamp ? collage_stamp_count(r->style) : 1u);
      // The vector pass samples nothing.
      EXPECT_EQ(d.textures.size(), d.pipeline == "collage.vector" ? 0u : 1u);
      EXPECT_EQ(d.uniforms.ms, c.ms);
    }
  }
}

TEST(CollagePrepare, PipelinesTextureAndConstantBlock) {
  WindowSnapshot snap{std::vector<uint8_t>(size_t(1200) * 800 * 4, 255), 1200, 800};
  RecordingDevice device;
  EffectParams params = collage_params("databend", 300, 200);
  params.snapshot = &snap;
  // The overlay does not have to centre on the window.
  params.overlay_rect = {10, 20, 700, 500};
  params.window_rect = {100, 50, 300, 200};
  std::unique_ptr<CollageRenderer> r = prepare(device, params);
  ASSERT_TRUE(r);
  EXPECT_EQ(device.created,
            (std::vector<std::string>{"collage.base", "collage.stamp", "collage.vector"}));
  // The snapshot goes up at most 768 pixels on its longer side.
  ASSERT_EQ(device.textures.size(), 1u);
  EXPECT_EQ(device.textures[0].width, 768u);
  EXPECT_EQ(device.textures[0].height, 512u);
  ASSERT_TRUE(r->draw(device, {std::nullopt, false, 0, 40.5f}).ok());
  ASSERT_EQ(device.draws.size(), 3u);
  EXPECT_EQ(device.draws[0].textures, std::vector<uint32_t>{101});
  const CollageUniforms& u = device.draws[0].uniforms;
  EXPECT_EQ(u.quad.viewport[0], 700.0f);
  EXPECT_EQ(u.quad.viewport[1], 500.0f);
  EXPECT_EQ(u.quad.image_size[0], 300.0f);
  EXPECT_EQ(u.quad.image_size[1], 200.0f);
  // Window centre (250, 150) against the overlay's (360, 270): left of it and above it.
  EXPECT_EQ(u.quad.window_offset[0], -110.0f);
  EXPECT_EQ(u.quad.window_offset[1], 120.0f);
  EXPECT_EQ(u.quad.focus[0], 0.0f);
  EXPECT_EQ(u.quad.initial_focus[1], 0.0f);
  EXPECT_EQ(u.ms, 40.5f);
  EXPECT_EQ(u.lifespan, 1180.0f);
  EXPECT_EQ(u.margin, 136.0f);
  EXPECT_EQ(u.style, 2u);
  EXPECT_EQ(u.has_snapshot, 1u);
  EXPECT_EQ(u.follow_enabled, 0u);
  EXPECT_EQ(u.stamp_count, 24u);
  EXPECT_EQ(u.pad[0] | u.pad[1] | u.pad[2], 0u);
}

TEST(CollagePrepare, WithoutASnapshotTheEmptyTextureIsBoundAndPipelineErrorsPassBack) {
  RecordingDevice device;
  std::unique_ptr<CollageRenderer> r = prepare(device, collage_params("worm", 120, 80));
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->has_snapshot);
  EXPECT_TRUE(device.textures.empty());
  ASSERT_TRUE(r->draw(device, {std::nullopt, false, 0, 300}).ok());
  ASSERT_EQ(device.draws.size(), 3u);
  EXPECT_EQ(device.draws[0].textures, std::vector<uint32_t>{1});
  EXPECT_EQ(device.draws[1].textures, std::vector<uint32_t>{1});
  EXPECT_EQ(device.draws[1].uniforms.has_snapshot, 0u);
  EXPECT_EQ(device.draws[1].instances, 108u);

  // A zero-size snapshot fails to upload, which is no error.
  RecordingDevice zero_device;
  WindowSnapshot empty;
  EffectParams params = collage_params("ransom", 120, 80);
  params.snapshot = &empty;
  std::unique_ptr<CollageRenderer> z = prepare(zero_device, params);
  ASSERT_TRUE(z);

  for (const char* failing_name : {"collage.base", "collage.stamp", "collage.vector"}) {
    RecordingDevice failing;
    failing.fail_pipeline = failing_name;
    Result<std::unique_ptr<CollageRenderer>> bad =
        prepare_collage(failing, collage_params("worm", 120, 80));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "着色器编译失败");
    EXPECT_TRUE(failing.textures.empty()) << "nothing is uploaded after a failed pipeline";
  }
}

TEST(CollageShaders, WarmupListsEveryPassAndTheyCompile) {
  test::use_test_shader_cache();
  const std::vector<ShaderJob> jobs = effect_shader_jobs(EffectKind::Collage, 92);
  std::set<std::pair<std::string, std::string>> entries;
  for (const ShaderJob& job : jobs) {
    if (std::string(job.entry).rfind("collage", 0) == 0)
      entries.insert({std::string(job.entry), std::string(job.target)});
  }
  const std::set<std::pair<std::string, std::string>> expected = {
      {"collageQuadVertex", "vs_5_0"},   {"collageBaseFragment", "ps_5_0"},
      {"collageStampVertex", "vs_5_0"},  {"collageStampFragment", "ps_5_0"},
      {"collageVectorVertex", "vs_5_0"}, {"collageVectorFragment", "ps_5_0"},
  };
  EXPECT_EQ(entries, expected);
  test::expect_shader_jobs_compile(jobs);
}

// The frames tool on lavapipe, in-process.
class CollageFrames : public test::EffectFrames {
 protected:
  CollageFrames() : EffectFrames("collage", EffectKind::Collage) {}

  Result<std::string> render(const std::string& folder, const char* style, bool snapshot = true,
                             double fps = 5) {
    RenderFramesOptions o = frames_options(folder, EffectKind::Collage, style);
    if (!snapshot) o.snapshot_path.reset();
    o.fps = fps;
    return render_frames(o);
  }
};

TEST_F(CollageFrames, EveryStyleCutsTheWindowUpAndEndsEmpty) {
  for (const char* style : {"worm", "databend", "ransom"}) {
    Result<std::string> summary = render(style, style);
    ASSERT_TRUE(summary.ok()) << summary.error();
    EXPECT_EQ(summary->rfind(std::string("collage/") + style + "：7 帧，5 帧/秒，种子 9，", 0), 0u)
        << *summary;
    EXPECT_TRUE(fs::exists(out / style / "frame_0006.png"));
    EXPECT_FALSE(fs::exists(out / style / "frame_0007.png"));

    // At the start the window stands where it was.
    const DecodedImage first = frame(style, 0);
    ASSERT_EQ(first.width, 320u);
    EXPECT_GT(covered(first, 80, 60, 240, 160), 150 * 90) << style;
    // At 400 ms pieces are on the move; by 1200 ms the overlay is only cleared.
    EXPECT_GT(covered(frame(style, 2), 0, 0, 320, 220), 800) << style;
    EXPECT_TRUE(empty(frame(style, 6))) << style;
  }
}

TEST_F(CollageFrames, NothingReachesTheOverlaysLastTwoPoints) {
  // A stage that holds the whole overlay: 200 x 140 grown by 136 is 472 x 412 at (4, 4).
  for (const char* style : {"worm", "databend", "ransom"}) {
    RenderFramesOptions o = frames_options(style, EffectKind::Collage, style);
    o.stage_width = 480;
    o.stage_height = 420;
    o.window = {140, 140, 200, 140};
    o.fps = 10;
    ASSERT_TRUE(render_frames(o).ok());
    int touched = 0;
    for (int i = 0; i < 12; ++i) {
      const DecodedImage f = frame(style, i);
      ASSERT_EQ(f.width, 480u);
      touched += covered(f, 0, 0, 480, 6) + covered(f, 0, 414, 480, 420) +
                 covered(f, 0, 0, 6, 420) + covered(f, 474, 0, 480, 420);
    }
    EXPECT_EQ(touched, 0) << style;
  }
}

TEST_F(CollageFrames, FramesRepeatForASeedAndPlayWithoutAPicture) {
  ASSERT_TRUE(render("a", "worm", true, 10).ok());
  ASSERT_TRUE(render("b", "worm", true, 10).ok());
  expect_same_frames("a", "b", 12);
  // Without a picture the grey application placeholder stands in for the window: its sidebar is
  // darker than its body, and the grey leans a little to blue.
  ASSERT_TRUE(render("grey", "ransom", false).ok());
  const DecodedImage first = frame("grey", 0);
  const uint8_t* sidebar = px(first, 60 + 20, 40 + 100);
  const uint8_t* body = px(first, 60 + 80, 40 + 100);
  EXPECT_EQ(body[3], 255);
  EXPECT_NEAR(int(body[2]), 161, 3);  // red 0.63 (pixels read back as B, G, R, A)
  EXPECT_NEAR(int(body[0]), 168, 3);  // blue 0.66
  EXPECT_LT(int(sidebar[1]) + 15, int(body[1]));
}

}  // namespace
}  // namespace bw::collage_test
