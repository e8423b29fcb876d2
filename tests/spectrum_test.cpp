// Fluid Spectrum: styles, bounds, the lens square, what each frame draws (the ripple's backdrop
// pass among them), following, its shader jobs, and its frames on lavapipe.

#include "effects/spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "effects/frames.h"
#include "gpu_test_support.h"
#include "render/png.h"
#include "render/shader_recorder.h"
#include "render/warmup.h"
#include "settings/catalog_lookup.h"
#include "support/effect_test_support.h"

namespace bw::spectrum_test {
namespace {

using test::WINDOW_PNG;

using RecordingDevice = test::RecordingDevice<SpectrumUniforms>;

const CatalogStyle& style_of(const char* id) { return find_style(EffectKind::Spectrum, id); }

// A w x h window at (100, 80) of a 1920 x 1080 stage, in its overlay's own points.
EffectParams spectrum_params(const char* style, float w, float h, bool follow = false,
                             std::optional<PointF> cursor = std::nullopt) {
  return test::overlay_params(EffectKind::Spectrum, style_of(style), spectrum_bounds,
                              {100, 80, w, h}, follow, cursor);
}

std::unique_ptr<SpectrumRenderer> prepare(GpuDevice& device, const EffectParams& params) {
  return test::expect_prepared(prepare_spectrum(device, params));
}

TEST(SpectrumGeometry, StylesDurationsAndShaderValues) {
  struct Case {
    const char* id;
    SpectrumStyle style;
    float duration, margin;
    uint32_t shader;
  };
  const Case cases[] = {
      {"sunrise", SpectrumStyle::Sunrise, 1120, 156, 0},
      {"prismatica", SpectrumStyle::Prismatica, 1200, 156, 4},
      {"ripple", SpectrumStyle::Ripple, 1260, 196, 5},
      {"Ripple", SpectrumStyle::Sunrise, 1120, 156, 0},  // ids are case-sensitive
      {"", SpectrumStyle::Sunrise, 1120, 156, 0},
  };
  for (const Case& c : cases) {
    const SpectrumStyle s = spectrum_style_from_id(c.id);
    EXPECT_EQ(s, c.style) << c.id;
    EXPECT_EQ(spectrum_duration_ms(s), c.duration) << c.id;
    EXPECT_EQ(spectrum_margin(s), c.margin) << c.id;
    EXPECT_EQ(spectrum_shader_style(s), c.shader) << c.id;
  }
  for (const char* id : {"sunrise", "prismatica", "ripple"}) {
    EXPECT_EQ(style_of(id).id, id);
    EXPECT_FLOAT_EQ(style_of(id).duration_ms, spectrum_duration_ms(spectrum_style_from_id(id)));
  }
  const EffectDescriptor* d = effect_descriptor(EffectKind::Spectrum);
  ASSERT_EQ(d, &SPECTRUM_EFFECT);
  EXPECT_EQ(d->lead_in_ms(EffectKind::Spectrum, style_of("sunrise")), 22.0f);
  EXPECT_EQ(d->sound_lead_ms(EffectKind::Spectrum, style_of("ripple")), 22.0f);
}

TEST(SpectrumGeometry, BoundsGrowByTheMarginAndOnlyAFollowingRippleTakesTheStage) {
  const BoundsInput still{{100.5f, 80.25f, 300, 200}, {0, 0, 1920, 1080}, false};
  BoundsInput follow = still;
  follow.follow = true;
  for (const BoundsInput& in : {still, follow}) {
    for (const char* id : {"sunrise", "prismatica"}) {
      const RectF r = spectrum_bounds(EffectKind::Spectrum, style_of(id), in);
      EXPECT_FLOAT_EQ(r.x, 100.5f - 156) << id;
      EXPECT_FLOAT_EQ(r.y, 80.25f - 156) << id;
      EXPECT_FLOAT_EQ(r.width, 612.0f) << id;
      EXPECT_FLOAT_EQ(r.height, 512.0f) << id;
    }
  }
  const RectF ripple = spectrum_bounds(EffectKind::Spectrum, style_of("ripple"), still);
  EXPECT_FLOAT_EQ(ripple.x, 100.5f - 196);
  EXPECT_FLOAT_EQ(ripple.width, 692.0f);
  EXPECT_FLOAT_EQ(ripple.height, 592.0f);
  // Following: united with the stage, minimum rounded down, maximum rounded up.
  const RectF u = spectrum_bounds(EffectKind::Spectrum, style_of("ripple"), follow);
  EXPECT_EQ(u.x, -96.0f);   // 100.5 - 196 = -95.5
  EXPECT_EQ(u.y, -116.0f);  // 80.25 - 196 = -115.75
  EXPECT_EQ(u.width, 1920.0f + 96.0f);
  EXPECT_EQ(u.height, 1080.0f + 116.0f);
}

TEST(SpectrumGeometry, CaptureRadiusCoversTheWindowAndWhenFollowingEveryEdge) {
  // Half the longer side plus 210.
  EXPECT_DOUBLE_EQ(spectrum_capture_radius({196, 196, 300, 200}, {0, 0, 692, 592}, false), 360.0);
  EXPECT_DOUBLE_EQ(spectrum_capture_radius({0, 0, 120, 500}, {0, 0, 120, 500}, false), 460.0);
  // Following: 220 plus the largest distance from the window centre (250, 180) to an edge,
  // measured per axis: 1920 - 250 = 1670.
  EXPECT_DOUBLE_EQ(spectrum_capture_radius({100, 80, 300, 200}, {0, 0, 1920, 1080}, true), 1890.0);
  // A small overlay keeps the plain radius.
  EXPECT_DOUBLE_EQ(spectrum_capture_radius({50, 50, 300, 200}, {0, 0, 400, 300}, true), 420.0);
}

TEST(SpectrumPrepare, PipelinesUniformsAndDrawsOverTheTimeline) {
  WindowSnapshot snap{std::vector<uint8_t>(size_t(1200) * 800 * 4, 255), 1200, 800};
  for (const char* id : {"sunrise", "prismatica", "ripple"}) {
    const SpectrumStyle style = spectrum_style_from_id(id);
    RecordingDevice device;
    EffectParams params = spectrum_params(id, 300, 200);
    params.snapshot = &snap;
    std::unique_ptr<SpectrumRenderer> r = prepare(device, params);
    ASSERT_TRUE(r);
    EXPECT_EQ(device.created,
              (std::vector<std::string>{"spectrum.backdrop", "spectrum.scene", "spectrum.mote"}));
    // The snapshot goes up at most 768 pixels on its longer side.
    ASSERT_EQ(device.textures.size(), 1u);
    EXPECT_EQ(device.textures[0].width, 768u);
    EXPECT_EQ(device.textures[0].height, 512u);
    EXPECT_EQ(r->needs_backdrop(), style == SpectrumStyle::Ripple) << id;

    // Without a backdrop no style draws the backdrop pass.
    ASSERT_TRUE(r->draw(device, {std::nullopt, false, 0, 0.25f}).ok());
    ASSERT_EQ(device.draws.size(), 2u) << id;
    EXPECT_EQ(device.draws[0].pipeline, "spectrum.scene");
    EXPECT_EQ(device.draws[0].vertices, 6u);
    EXPECT_EQ(device.draws[0].instances, 1u);
    EXPECT_EQ(device.draws[0].textures, std::vector<uint32_t>{101});
    EXPECT_EQ(device.draws[1].pipeline, "spectrum.mote");
    EXPECT_EQ(device.draws[1].vertices, 6u);
    EXPECT_EQ(device.draws[1].instances, 240u);
    EXPECT_TRUE(device.draws[1].textures.empty());

    const float margin = spectrum_margin(style);
    const SpectrumUniforms& u = device.draws[0].uniforms;
    EXPECT_EQ(u.quad.viewport[0], 300 + 2 * margin);
    EXPECT_EQ(u.quad.viewport[1], 200 + 2 * margin);
    EXPECT_EQ(u.quad.image_size[0], 300.0f);
    EXPECT_EQ(u.quad.image_size[1], 200.0f);
    EXPECT_EQ(u.quad.window_offset[0], 0.0f);
    EXPECT_EQ(u.quad.window_offset[1], 0.0f);
    EXPECT_EQ(u.fluid_velocity[0], 0.0f);
    EXPECT_EQ(u.fluid_velocity[1], 0.0f);
    EXPECT_EQ(u.ms, 0.25f);
    EXPECT_EQ(u.lifespan, spectrum_duration_ms(style));
    EXPECT_EQ(u.margin, margin);
    EXPECT_EQ(u.capture_radius, 360.0f);
    EXPECT_EQ(u.style, spectrum_shader_style(style));
    EXPECT_EQ(u.has_snapshot, 1u);
    EXPECT_EQ(u.has_backdrop, 0u);
    EXPECT_EQ(u.follow_enabled, 0u);
    EXPECT_EQ(std::vector<float>(u.backdrop_rect, u.backdrop_rect + 4),
              (std::vector<float>{0, 0, 1, 1}));

    // With a backdrop only the ripple draws it, first, with both textures; the others never bind
    // a second texture.
    ASSERT_TRUE(r->draw(device, {std::nullopt, true, 77, 500}).ok());
    if (style == SpectrumStyle::Ripple) {
      ASSERT_EQ(device.draws.size(), 3u);
      const RecordingDevice::Draw& b = device.draws[0];
      EXPECT_EQ(b.pipeline, "spectrum.backdrop");
      EXPECT_EQ(b.vertices, 6u);
      EXPECT_EQ(b.instances, 1u);
      EXPECT_EQ(b.textures, (std::vector<uint32_t>{101, 77}));
      EXPECT_EQ(b.uniforms.has_backdrop, 1u);
      // The overlay (692 x 592) in a lens square of side 720 centred on the window.
      EXPECT_NEAR(b.uniforms.backdrop_rect[0], 0.5 - 346.0 / 720.0, 1e-6);
      EXPECT_NEAR(b.uniforms.backdrop_rect[1], 0.5 - 296.0 / 720.0, 1e-6);
      EXPECT_FLOAT_EQ(b.uniforms.backdrop_rect[2], 692.0f / 720.0f);
      EXPECT_FLOAT_EQ(b.uniforms.backdrop_rect[3], 592.0f / 720.0f);
      EXPECT_EQ(device.draws[1].pipeline, "spectrum.scene");
      EXPECT_EQ(device.draws[1].uniforms.has_backdrop, 1u);
      EXPECT_EQ(device.draws[1].uniforms.backdrop_rect[2], 1.0f);
    } else {
      ASSERT_EQ(device.draws.size(), 2u) << id;
      for (const RecordingDevice::Draw& d : device.draws) {
        EXPECT_LE(d.textures.size(), 1u) << id;
        EXPECT_EQ(d.uniforms.has_backdrop, 0u) << id;
      }
    }

    // Just before the end it still draws; at and after the end a frame is only cleared.
    const float end = r->duration_ms();
    ASSERT_TRUE(r->draw(device, {std::nullopt, false, 0, end - 0.5f}).ok());
    EXPECT_EQ(device.draws.size(), 2u);
    const int passes = device.passes;
    for (float t : {end, end + 100}) {
      ASSERT_TRUE(r->draw(device, {std::nullopt, true, 77, t}).ok());
      EXPECT_TRUE(device.draws.empty()) << id << " " << t;
    }
    EXPECT_EQ(device.passes, passes + 2);
  }
}

TEST(SpectrumPrepare, WithoutASnapshotTheBlankTextureIsBoundAndPipelineErrorsPassBack) {
  RecordingDevice device;
  std::unique_ptr<SpectrumRenderer> r = prepare(device, spectrum_params("ripple", 120, 80));
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->has_snapshot_texture);
  EXPECT_TRUE(device.textures.empty());
  ASSERT_TRUE(r->draw(device, {std::nullopt, true, 55, 300}).ok());
  ASSERT_EQ(device.draws.size(), 3u);
  EXPECT_EQ(device.draws[0].textures, (std::vector<uint32_t>{1, 55}));
  EXPECT_EQ(device.draws[1].textures, std::vector<uint32_t>{1});
  EXPECT_EQ(device.draws[1].uniforms.has_snapshot, 0u);

  // A zero-size snapshot fails to upload, which is no error.
  RecordingDevice zero_device;
  WindowSnapshot empty;
  EffectParams params = spectrum_params("sunrise", 120, 80);
  params.snapshot = &empty;
  ASSERT_TRUE(prepare(zero_device, params));

  for (const char* failing_name : {"spectrum.backdrop", "spectrum.mote"}) {
    RecordingDevice failing;
    failing.fail_pipeline = failing_name;
    Result<std::unique_ptr<SpectrumRenderer>> bad =
        prepare_spectrum(failing, spectrum_params("sunrise", 120, 80));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "编译失败");
  }
}

TEST(SpectrumDraw, OnlyAFollowingRippleTracksTheCursor) {
  // Window 300 x 200 at (100, 80): its centre is (250, 180) on the stage.
  {
    RecordingDevice device;
    std::unique_ptr<SpectrumRenderer> r =
        prepare(device, spectrum_params("ripple", 300, 200, true, PointF{300, 150}));
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->layout.following);
    // The window centre sits at x = 346 of the 2016-point overlay: 220 + (2016 - 346).
    EXPECT_EQ(r->capture_radius, 1890.0f);
    ASSERT_TRUE(r->draw(device, {std::nullopt, false, 0, 10}).ok());
    SpectrumUniforms u = device.draws[0].uniforms;
    EXPECT_EQ(u.follow_enabled, 1u);
    EXPECT_EQ(u.quad.focus[0], 50.0f);
    EXPECT_EQ(u.quad.focus[1], 30.0f);
    EXPECT_EQ(u.quad.initial_focus[0], 50.0f);
    EXPECT_EQ(u.quad.initial_focus[1], 30.0f);
    ASSERT_TRUE(r->draw(device, {PointF{150 + 96, 380 + 116}, false, 0, 20}).ok());
    u = device.draws[0].uniforms;
    EXPECT_EQ(u.quad.focus[0], -100.0f);
    EXPECT_EQ(u.quad.focus[1], -200.0f);
    EXPECT_EQ(u.quad.initial_focus[0], 50.0f);
    // The cursor gone: the point stays where it was last seen.
    ASSERT_TRUE(r->draw(device, {std::nullopt, false, 0, 30}).ok());
    EXPECT_EQ(device.draws[0].uniforms.quad.focus[0], -100.0f);
  }
  // Not following: the cursor changes nothing, and the other styles never follow.
  for (const char* id : {"ripple", "sunrise", "prismatica"}) {
    RecordingDevice device;
    const bool follow = std::string_view(id) != "ripple";
    std::unique_ptr<SpectrumRenderer> r =
        prepare(device, spectrum_params(id, 300, 200, follow, PointF{300, 150}));
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->layout.following) << id;
    ASSERT_TRUE(r->draw(device, {PointF{10, 10}, false, 0, 10}).ok());
    const SpectrumUniforms& u = device.draws[0].uniforms;
    EXPECT_EQ(u.follow_enabled, 0u) << id;
    EXPECT_EQ(u.capture_radius, 360.0f) << id;
  }
}

TEST(SpectrumShaders, WarmupListsEveryPassAndTheyCompile) {
  test::use_test_shader_cache();
  const std::vector<ShaderJob> jobs = effect_shader_jobs(EffectKind::Spectrum, 92);
  const std::set<std::pair<std::string, std::string>> entries = test::shader_entries(jobs);
  const std::set<std::pair<std::string, std::string>> expected = {
      {"spectrumQuadVertex", "vs_5_0"},    {"rippleBackdropFragment", "ps_5_0"},
      {"spectrumSceneFragment", "ps_5_0"}, {"spectrumMoteVertex", "vs_5_0"},
      {"spectrumMoteFragment", "ps_5_0"},
  };
  EXPECT_EQ(entries, expected);
  test::expect_shader_jobs_compile(jobs);
}

// The frames tool on lavapipe, in-process.
class SpectrumFrames : public test::EffectFrames {
 protected:
  SpectrumFrames() : EffectFrames("spectrum", EffectKind::Spectrum) {}
  Result<std::string> render(const std::string& folder, const char* style,
                             std::optional<std::filesystem::path> backdrop = std::nullopt) {
    RenderFramesOptions o = frames_options(folder, EffectKind::Spectrum, style);
    o.backdrop_path = backdrop;
    return render_frames(o);
  }
};

TEST_F(SpectrumFrames, EveryStyleStartsFromTheWindowAndEndsEmpty) {
  Result<DecodedImage> window = read_png_file(WINDOW_PNG);
  ASSERT_TRUE(window.ok());
  // `late`: a frame by which the window itself has gone (prismatica's rings cross the corners
  // later on).
  const struct {
    const char* style;
    int frames, late;
  } styles[] = {{"sunrise", 7, 5}, {"prismatica", 7, 4}, {"ripple", 8, 5}};
  for (const auto& s : styles) {
    Result<std::string> summary = render(s.style, s.style);
    ASSERT_TRUE(summary.ok()) << summary.error();
    EXPECT_EQ(summary->rfind(std::string("spectrum/") + s.style + "：" + std::to_string(s.frames) +
                                 " 帧，5 帧/秒，种子 9，",
                             0),
              0u)
        << *summary;
    // At 0.25 ms the middle of the window still matches the picture.
    const DecodedImage first = frame(s.style, 0);
    ASSERT_EQ(first.width, 320u);
    // The ripple's first wave front is born at the centre, so that part is left out for it.
    const bool ripple = std::string_view(s.style) == "ripple";
    EXPECT_LT(test::count_differing_from_window(first, *window, {50, 150, 40, 100, 6},
                                                [&](uint32_t x, uint32_t y) {
                                                  return ripple && std::abs(int(x) - 100) < 32 &&
                                                         std::abs(int(y) - 70) < 32;
                                                }),
              12)
        << s.style;
    // Later the window itself is gone: its corners are clear.
    const DecodedImage late = frame(s.style, s.late);
    EXPECT_LT(covered(late, 62, 42, 80, 60), 8) << s.style;
    EXPECT_LT(covered(late, 240, 160, 258, 178), 8) << s.style;
    // After the play a frame is empty.
    EXPECT_TRUE(empty(frame(s.style, s.frames - 1))) << s.style;
  }
}

TEST_F(SpectrumFrames, RippleRefractsTheBackdropAndFramesRepeatForASeed) {
  // A striped desktop behind the window.
  const std::filesystem::path desk = out / "desk.png";
  std::filesystem::create_directories(out);
  std::vector<uint8_t> pixels(size_t(320) * 220 * 4);
  for (uint32_t y = 0; y < 220; ++y) {
    for (uint32_t x = 0; x < 320; ++x) {
      uint8_t* p = &pixels[(size_t(y) * 320 + x) * 4];
      const bool stripe = (x / 10) % 2 == 0;
      p[0] = stripe ? 200 : 40;
      p[1] = 90;
      p[2] = stripe ? 30 : 180;
      p[3] = 255;
    }
  }
  ASSERT_TRUE(
      write_png_file(in_its_folder(desk), 320, 220, pixels, bw::OwnProof::chosen_by_user()).ok());
  ASSERT_TRUE(render("a", "ripple", desk).ok());
  ASSERT_TRUE(render("b", "ripple", desk).ok());
  expect_same_frames("a", "b", 8);
  // At 400 ms the water outside the window shows the desktop, while without a backdrop the same
  // place holds only the faint film.
  ASSERT_TRUE(render("dry", "ripple").ok());
  const DecodedImage wet = frame("a", 2);
  const DecodedImage dry = frame("dry", 2);
  int wet_opaque = 0, dry_opaque = 0;
  for (uint32_t y = 20; y < 200; y += 2) {
    for (uint32_t x = 10; x < 310; x += 2) {
      if (x >= 60 && x < 260 && y >= 40 && y < 180) continue;
      wet_opaque += px(wet, x, y)[3] > 160;
      dry_opaque += px(dry, x, y)[3] > 160;
    }
  }
  EXPECT_GT(wet_opaque, 200);
  EXPECT_LT(dry_opaque, wet_opaque / 4);

  // Not following, every front starts at the window centre (160, 110): at 600 ms the water
  // outside the window is mirror-symmetric about it (up to the glints and the lit crests, which
  // are not).
  const DecodedImage calm = frame("a", 3);
  int asymmetric = 0, covered_points = 0;
  for (uint32_t y = 20; y < 200; y += 5) {
    for (uint32_t x = 4; x < 56; x += 4) {
      const uint8_t a = px(calm, x, y)[3];
      const uint8_t b = px(calm, 320 - x, y)[3];
      covered_points += a > 16;
      asymmetric += std::abs(int(a) - int(b)) > 24;
    }
  }
  EXPECT_GT(covered_points, 50);
  EXPECT_LT(asymmetric, 12);  // of 468 points
}

}  // namespace
}  // namespace bw::spectrum_test
