// Abyssal Flame: styles, bounds, the passes each frame draws with their instance counts, the
// constant block, its shader jobs, and its frames on lavapipe.

#include "effects/abyss.h"

#include <gtest/gtest.h>

#include "render/warmup.h"
#include "settings/catalog_lookup.h"
#include "support/effect_test_support.h"

namespace bw::abyss_test {
namespace {

const CatalogStyle& style_of(const char* id) {
  for (const CatalogStyle& s : catalog_effect(EffectKind::Abyss).styles) {
    if (s.id == id) return s;
  }
  return catalog_effect(EffectKind::Abyss).styles.front();
}

using Device = test::RecordingDevice<AbyssUniforms>;

TEST(AbyssStyles, RendererOrderDurationsAndCounts) {
  struct Case {
    const char* id;
    AbyssStyle style;
    float duration;
    uint32_t fireballs, embers;
    bool follows;
  };
  for (const Case& c : {Case{"eye", AbyssStyle::Eye, 1080, 0, 960, false},
                        Case{"comet", AbyssStyle::Comet, 1680, 12, 384, true},
                        Case{"nova", AbyssStyle::Nova, 1160, 0, 520, true},
                        Case{"Nova", AbyssStyle::Comet, 1680, 12, 384, true}}) {
    const AbyssStyle s = abyss_style_from_id(c.id);
    EXPECT_EQ(s, c.style) << c.id;
    EXPECT_EQ(uint32_t(s), uint32_t(c.style));
    EXPECT_EQ(abyss_duration_ms(s), c.duration) << c.id;
    EXPECT_EQ(abyss_fireball_count(s), c.fireballs) << c.id;
    EXPECT_EQ(abyss_ember_count(s), c.embers) << c.id;
    EXPECT_EQ(abyss_can_follow(s), c.follows) << c.id;
  }
  EXPECT_EQ(uint32_t(AbyssStyle::Eye), 0u);
  EXPECT_EQ(uint32_t(AbyssStyle::Nova), 2u);
}

TEST(AbyssStyles, CometAndNovaBoundsAlwaysTakeInTheStage) {
  const RectF w{500, 400, 300, 200};
  const RectF stage{0, 0, 1920, 1080};
  const RectF eye = abyss_bounds(EffectKind::Abyss, style_of("eye"), {w, stage, true});
  EXPECT_EQ(eye.x, 376.0f);
  EXPECT_EQ(eye.width, 548.0f);
  for (const char* id : {"comet", "nova"}) {
    for (bool follow : {false, true}) {
      const RectF b = abyss_bounds(EffectKind::Abyss, style_of(id), {w, stage, follow});
      EXPECT_EQ(b.x, 0.0f) << id;
      EXPECT_EQ(b.width, 1920.0f) << id;
    }
  }
  // Near the stage's edge the nova's margin of 140 reaches past it.
  const RectF edge =
      abyss_bounds(EffectKind::Abyss, style_of("nova"), {{20, 20, 100, 80}, stage, false});
  EXPECT_EQ(edge.x, -120.0f);
  EXPECT_EQ(edge.y, -120.0f);
  EXPECT_EQ(ABYSS_EFFECT.lead_in_ms(EffectKind::Abyss, style_of("eye")), 22.0f);
}

TEST(AbyssPrepare, PassesPerFrameWithTheirInstanceCounts) {
  struct Step {
    float ms;
    std::vector<std::string> passes;
    std::vector<uint32_t> instances;
  };
  struct Case {
    const char* id;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"eye",
       {{100, {"abyss.scene", "abyss.ember"}, {1, 960}},
        {1079, {"abyss.scene", "abyss.ember"}, {1, 960}},
        {1080, {}, {}}}},
      {"comet",
       {{352, {"abyss.scene", "abyss.ember"}, {1, 384}},
        {470, {"abyss.scene", "abyss.fireball", "abyss.ember"}, {1, 12, 384}},
        {859, {"abyss.scene", "abyss.fireball", "abyss.ember"}, {1, 12, 384}},
        {860, {"abyss.fireball", "abyss.ember"}, {12, 384}},
        {1679, {"abyss.fireball", "abyss.ember"}, {12, 384}},
        {1680, {}, {}}}},
      {"nova",
       {{259, {"abyss.scene"}, {1}},
        {260, {"abyss.scene", "abyss.novaShard"}, {1, 520}},
        {1160, {}, {}}}},
  };
  const WindowSnapshot snap{std::vector<uint8_t>(40 * 30 * 4, 200), 40, 30};
  for (const Case& c : cases) {
    Device device;
    EffectParams p =
        test::overlay_params(EffectKind::Abyss, style_of(c.id), abyss_bounds, {500, 400, 300, 200});
    p.snapshot = &snap;
    std::unique_ptr<AbyssRenderer> r = test::expect_prepared(prepare_abyss(device, p));
    ASSERT_TRUE(r);
    EXPECT_EQ(device.created, (std::vector<std::string>{"abyss.scene", "abyss.fireball",
                                                        "abyss.ember", "abyss.novaShard"}));
    for (const Step& s : c.steps) {
      ASSERT_TRUE(r->draw(device, {std::nullopt, false, 0, s.ms}).ok());
      EXPECT_EQ(device.drawn(), s.passes) << c.id << " at " << s.ms;
      std::vector<uint32_t> instances;
      for (const auto& d : device.draws) instances.push_back(d.instances);
      EXPECT_EQ(instances, s.instances) << c.id << " at " << s.ms;
      for (const auto& d : device.draws) {
        EXPECT_EQ(d.textures, (std::vector<uint32_t>{r->snapshot_texture}));
        EXPECT_EQ(d.uniforms.ms, s.ms);
      }
    }
  }
}

TEST(AbyssPrepare, UniformsArenaAndFollowing) {
  Device device;
  // A comet on a 1920 x 1080 stage, window centre (650, 500), cursor at (700, 450).
  const EffectParams p = test::overlay_params(EffectKind::Abyss, style_of("comet"), abyss_bounds,
                                              {500, 400, 300, 200}, true, PointF{700, 450});
  std::unique_ptr<AbyssRenderer> r = test::expect_prepared(prepare_abyss(device, p));
  ASSERT_TRUE(r);
  const AbyssUniforms u = r->uniforms(500);
  EXPECT_EQ(u.quad.viewport[0], 1920.0f);
  EXPECT_EQ(u.quad.window_offset[0], 650.0f - 960.0f);
  EXPECT_EQ(u.quad.window_offset[1], 540.0f - 500.0f);
  EXPECT_EQ(u.arena_min[0], -650.0f);
  EXPECT_EQ(u.arena_max[0], 1270.0f);
  EXPECT_EQ(u.arena_min[1], 500.0f - 1080.0f);
  EXPECT_EQ(u.arena_max[1], 500.0f);
  EXPECT_EQ(u.quad.initial_focus[0], 50.0f);
  EXPECT_EQ(u.quad.initial_focus[1], 50.0f);
  EXPECT_EQ(u.follow_enabled, 1u);
  EXPECT_EQ(u.lifespan, 1680.0f);
  EXPECT_EQ(u.margin, 48.0f);
  EXPECT_EQ(u.fireball_count, 12u);
  EXPECT_EQ(u.has_snapshot, 0u);
  ASSERT_TRUE(r->draw(device, {PointF{100, 100}, false, 0, 600}).ok());
  EXPECT_EQ(device.draws.at(0).uniforms.quad.focus[0], -550.0f);
  EXPECT_EQ(device.draws.at(0).uniforms.quad.focus[1], 400.0f);
  EXPECT_EQ(device.draws.at(0).uniforms.quad.initial_focus[0], 50.0f);

  // The eye never follows; a pipeline error passes back.
  Device eye_device;
  const EffectParams e = test::overlay_params(EffectKind::Abyss, style_of("eye"), abyss_bounds,
                                              {500, 400, 300, 200}, true, PointF{700, 450});
  std::unique_ptr<AbyssRenderer> eye = test::expect_prepared(prepare_abyss(eye_device, e));
  ASSERT_TRUE(eye);
  EXPECT_EQ(eye->uniforms(0).follow_enabled, 0u);
  EXPECT_EQ(eye->uniforms(0).quad.focus[0], 0.0f);
  Device failing;
  failing.fail_pipeline = "abyss.ember";
  Result<std::unique_ptr<AbyssRenderer>> failed = prepare_abyss(failing, e);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), failing.fail_message);
}

TEST(AbyssShaders, WarmupListsEveryPassAndTheyCompile) {
  test::use_test_shader_cache();
  const std::vector<ShaderJob> jobs = effect_shader_jobs(EffectKind::Abyss, 92);
  EXPECT_EQ(test::shader_entries(jobs, "abyss"),
            (std::set<std::pair<std::string, std::string>>{{"abyssQuadVertex", "vs_5_0"},
                                                           {"abyssSceneFragment", "ps_5_0"},
                                                           {"abyssFireballVertex", "vs_5_0"},
                                                           {"abyssFireballFragment", "ps_5_0"},
                                                           {"abyssEmberVertex", "vs_5_0"},
                                                           {"abyssEmberFragment", "ps_5_0"},
                                                           {"abyssNovaShardVertex", "vs_5_0"},
                                                           {"abyssNovaShardFragment", "ps_5_0"}}));
  test::expect_shader_jobs_compile(jobs);
}

class AbyssFrames : public test::EffectFrames {
 protected:
  AbyssFrames() : EffectFrames("abyss", EffectKind::Abyss) {}
};

TEST_F(AbyssFrames, EveryStyleStartsAsTheWindowBurnsAndEndsEmpty) {
  Result<DecodedImage> window = read_png_file(test::WINDOW_PNG);
  ASSERT_TRUE(window.ok());
  for (const char* style : {"eye", "comet", "nova"}) {
    Result<std::string> summary = render(style, style);
    ASSERT_TRUE(summary.ok()) << summary.error();
    const DecodedImage first = frame(style, 0);
    ASSERT_EQ(first.width, 320u);
    const int differing =
        test::count_differing_from_window(first, *window, {16, 184, 16, 124, 8, 3, 24});
    EXPECT_LT(differing, 12) << style;
    // By 600 ms fire has come out of the window: pixels beyond it are drawn.
    const DecodedImage burning = frame(style, 3);
    const int outside = covered(burning, 0, 0, 320, 36) + covered(burning, 0, 184, 320, 220);
    EXPECT_GT(outside, 0) << style;
    const int frames = std::string(style) == "comet" ? 9 : 6;
    EXPECT_TRUE(empty(frame(style, frames))) << style;
    EXPECT_FALSE(empty(frame(style, frames - 1))) << style;
  }
}

TEST_F(AbyssFrames, FramesRepeatForASeedAndFollowingMovesTheBlast) {
  ASSERT_TRUE(render("a", "nova").ok());
  ASSERT_TRUE(render("b", "nova").ok());
  expect_same_frames("a", "b", 6);
  RenderFramesOptions o = frames_options("follow", EffectKind::Abyss, "comet");
  o.follow = std::array<double, 4>{70, 60, 70, 60};
  ASSERT_TRUE(render_frames(o).ok());
  ASSERT_TRUE(render("still", "comet").ok());
  // The blast forms at the cursor, top left, instead of the window centre.
  const DecodedImage moved = frame("follow", 2);
  const DecodedImage centred = frame("still", 2);
  EXPECT_GT(covered(moved, 20, 10, 120, 110), covered(centred, 20, 10, 120, 110));
  ASSERT_TRUE(render("grey", "eye", false).ok());
  EXPECT_EQ(px(frame("grey", 0), 160, 110)[3], 255);
}

}  // namespace
}  // namespace bw::abyss_test
