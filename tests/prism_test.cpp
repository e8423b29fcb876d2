// Prism Fold: its geometry, the constant block, what each frame draws, the followed singularity,
// its shader jobs, and its frames on lavapipe.

#include "effects/prism.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "effects/frames.h"
#include "gpu_test_support.h"
#include "render/png.h"
#include "render/shader_recorder.h"
#include "render/warmup.h"
#include "settings/catalog_lookup.h"
#include "support/effect_test_support.h"
#include "support/forwarding_gpu.h"

namespace bw::prism_test {
namespace {

namespace fs = std::filesystem;

using test::WINDOW_PNG;
const std::string DESK_PNG = std::string(BW_TEST_DIR) + "/fixtures/prism/desk.png";

// The recording device whose failing pipeline is named in its error, and whose texture uploads can
// be made to fail.
class RecordingDevice final : public test::RecordingDevice<PrismUniforms> {
 public:
  bool fail_texture = false;

  Result<uint32_t> create_render_pipeline(const PipelineDesc& d) override {
    if (d.name == fail_pipeline) return Err("无法编译 " + std::string(d.name));
    return test::RecordingDevice<PrismUniforms>::create_render_pipeline(d);
  }
  Result<uint32_t> create_texture(const TextureDesc& d,
                                  std::optional<std::span<const uint8_t>> data) override {
    if (fail_texture) return Err("out of memory");
    return test::RecordingDevice<PrismUniforms>::create_texture(d, data);
  }
};

const CatalogStyle& style_of(const char* id) { return find_style(EffectKind::Prism, id); }

// A window of w x h points in the middle of its overlay (the stage when following).
EffectParams prism_params(const CatalogStyle& s, float w, float h, bool follow = false) {
  return test::overlay_params(EffectKind::Prism, s, prism_bounds, {400, 300, w, h}, follow,
                              std::nullopt, {0, 0, 1000, 800});
}

std::unique_ptr<PrismRenderer> prepare(GpuDevice& device, const EffectParams& params) {
  return test::expect_prepared(prepare_prism(device, params));
}

TEST(PrismGeometry, LensRadiusAndOverlaySide) {
  struct Case {
    double w, h, lens, side;
  };
  for (const Case& c :
       {Case{300, 200, 129.8, 456.6}, Case{1600, 1000, 260, 1982.8}, Case{40, 30, 110, 244}}) {
    EXPECT_NEAR(prism_lens_radius(c.w, c.h), c.lens, 0.05) << c.w;
    EXPECT_NEAR(prism_bounds_side(c.w, c.h), c.side, 0.05) << c.w;
  }
  // 300 x 200: the diagonal term wins over 2 x 129.8 + 24 = 283.6.
  EXPECT_NEAR(prism_bounds_side(300, 200), std::hypot(300.0, 200.0) + 96, 1e-9);
  // A NaN size is not clamped into a plausible side; an infinite one stays infinite.
  EXPECT_TRUE(std::isnan(prism_bounds_side(NAN, 10)));
  EXPECT_EQ(prism_bounds_side(INFINITY, 10), INFINITY);

  const CatalogStyle& s = style_of("pleats");
  const RectF square = prism_bounds(EffectKind::Prism, s, {{100, 50, 300, 200}, {0, 0, 800, 600}});
  EXPECT_NEAR(square.x + square.width / 2, 250, 1e-3);
  EXPECT_NEAR(square.y + square.height / 2, 150, 1e-3);
  EXPECT_NEAR(square.width, 456.6, 0.05);
  EXPECT_EQ(square.width, square.height);
  // Following takes in the stage; the square spills past its top-left corner, which is rounded
  // outwards to whole points.
  const RectF all = prism_bounds(EffectKind::Prism, s, {{0, 0, 300, 200}, {0, 0, 800, 600}, true});
  EXPECT_EQ(all.x, -79);   // 150 - 228.3
  EXPECT_EQ(all.y, -129);  // 100 - 228.3
  EXPECT_EQ(all.x + all.width, 800);
  EXPECT_EQ(all.y + all.height, 600);
}

TEST(PrismGeometry, StyleIdsAreExactAndOthersPlayThePleats) {
  EXPECT_EQ(prism_style_from_id("pleats"), PrismStyle::Pleats);
  EXPECT_EQ(prism_style_from_id("iris"), PrismStyle::Iris);
  EXPECT_EQ(prism_style_from_id("kaleido"), PrismStyle::Kaleido);
  for (const char* other : {"Iris", "KALEIDO", "", "iris ", "fold"}) {
    EXPECT_EQ(prism_style_from_id(other), PrismStyle::Pleats) << other;
  }
  for (const char* id : {"pleats", "iris", "kaleido"}) {
    EXPECT_EQ(style_of(id).id, id);
    EXPECT_TRUE(style_of(id).follow_cursor) << id;
  }
}

TEST(PrismPrepare, PipelinesTextureAndConstants) {
  WindowSnapshot snapshot{std::vector<uint8_t>(30 * 20 * 4, 255), 30, 20};
  RecordingDevice device;
  EffectParams params = prism_params(style_of("kaleido"), 300, 200);
  params.snapshot = &snapshot;
  params.cursor = PointF{10, 10};  // ignored without following
  std::unique_ptr<PrismRenderer> r = prepare(device, params);
  ASSERT_TRUE(r);
  EXPECT_EQ(device.created,
            (std::vector<std::string>{"prism.lens", "prism.quad", "prism.shockwave"}));
  ASSERT_EQ(device.textures.size(), 1u);
  EXPECT_EQ(device.textures[0].width, 30u);
  EXPECT_TRUE(device.textures[0].mipmapped);
  EXPECT_FALSE(device.textures[0].render_target);
  EXPECT_TRUE(r->has_snapshot);
  EXPECT_EQ(r->style, 2);
  EXPECT_FALSE(r->following);
  EXPECT_EQ(r->duration_ms(), 1120.0f);
  EXPECT_TRUE(r->needs_backdrop());
  EXPECT_NEAR(r->lens_radius, 129.8, 0.05);
  EXPECT_EQ(r->capture_radius, r->lens_radius);

  ASSERT_TRUE(r->draw(device, {std::nullopt, true, 55, 100}).ok());
  ASSERT_EQ(device.draws.size(), 2u);
  const PrismUniforms& k = device.draws[0].uniforms;
  EXPECT_NEAR(k.viewport[0], 456.6, 0.05);
  EXPECT_EQ(k.image_size[0], 300);
  EXPECT_EQ(k.image_size[1], 200);
  EXPECT_NEAR(k.window_offset[0], 0, 1e-3);
  EXPECT_NEAR(k.window_offset[1], 0, 1e-3);
  EXPECT_EQ(k.focus[0], 0);
  EXPECT_EQ(k.ms, 100);
  EXPECT_EQ(k.style, 2u);
  EXPECT_EQ(k.has_snapshot, 1u);
  EXPECT_EQ(k.pad, 0u);
  // The overlay inside the capture square of side 2 x 129.8 around the centre: it starts before
  // the square and is larger than it.
  const double side = 2 * r->lens_radius, over = (456.6 - side) / 2;
  EXPECT_NEAR(k.backdrop_rect[0], -over / side, 1e-3);
  EXPECT_NEAR(k.backdrop_rect[1], -over / side, 1e-3);
  EXPECT_NEAR(k.backdrop_rect[2], 456.6 / side, 1e-3);
  // The lens reads the rect from the fifth 16-byte row.
  float row[4];
  std::memcpy(row, reinterpret_cast<const uint8_t*>(&k) + 64, sizeof(row));
  EXPECT_EQ(row[2], k.backdrop_rect[2]);
  EXPECT_EQ(device.draws[0].textures, std::vector<uint32_t>{55});
  EXPECT_EQ(device.draws[1].textures, std::vector<uint32_t>{101});
  // Without a backdrop the rect is the whole square.
  ASSERT_TRUE(r->draw(device, {std::nullopt, false, 0, 100}).ok());
  EXPECT_EQ(device.drawn(), std::vector<std::string>{"prism.quad"});
  EXPECT_EQ(device.draws[0].uniforms.backdrop_rect[2], 1.0f);
}

TEST(PrismPrepare, PipelineErrorsEndItTextureFailuresDoNot) {
  for (const char* name : {"prism.lens", "prism.quad", "prism.shockwave"}) {
    RecordingDevice device;
    device.fail_pipeline = name;
    Result<std::unique_ptr<PrismRenderer>> r =
        prepare_prism(device, prism_params(style_of("pleats"), 300, 200));
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error(), "无法编译 " + std::string(name));
  }
  WindowSnapshot snapshot{std::vector<uint8_t>(4 * 4 * 4, 255), 4, 4};
  RecordingDevice device;
  device.fail_texture = true;
  CatalogStyle odd = style_of("iris");
  odd.id = "Iris";
  EffectParams params = prism_params(odd, 300, 200);
  params.snapshot = &snapshot;
  std::unique_ptr<PrismRenderer> r = prepare(device, params);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->has_snapshot);
  EXPECT_EQ(r->window_texture, 1u);
  EXPECT_EQ(r->style, 0);  // "Iris" is not "iris"
  // A preview has no backdrop to ask for.
  params.preview = true;
  std::unique_ptr<PrismRenderer> preview = prepare(device, params);
  ASSERT_TRUE(preview);
  EXPECT_FALSE(preview->needs_backdrop());
}

TEST(PrismDraw, PassesFollowTheTimeline) {
  RecordingDevice device;
  std::unique_ptr<PrismRenderer> r = prepare(device, prism_params(style_of("pleats"), 300, 200));
  ASSERT_TRUE(r);
  using Names = std::vector<std::string>;
  const std::string L = "prism.lens", Q = "prism.quad", S = "prism.shockwave";
  struct Case {
    float t;
    bool backdrop;
    Names names;
  };
  for (const Case& c :
       {Case{0, true, {L, Q}}, Case{829.9f, true, {L, Q}}, Case{830, true, {L, Q, S}},
        Case{889.9f, true, {L, Q, S}}, Case{890, true, {L, S}}, Case{1119.9f, true, {L, S}},
        Case{1120, true, {}}, Case{5000, true, {}}, Case{400, false, {Q}}, Case{900, false, {S}}}) {
    ASSERT_TRUE(r->draw(device, {std::nullopt, c.backdrop, 55, c.t}).ok());
    EXPECT_EQ(device.drawn(), c.names) << c.t;
    for (const RecordingDevice::Draw& d : device.draws) {
      EXPECT_EQ(d.vertices, 6u);
      EXPECT_EQ(d.instances, 1u);
    }
  }
}

// Passes a device's calls through, leaving out the draws of one pipeline.
class PassFilter final : public test::ForwardingGpu {
 public:
  PassFilter(GpuDevice& inner, std::string skipped)
      : ForwardingGpu(inner), skipped_(std::move(skipped)) {}
  Result<uint32_t> create_render_pipeline(const PipelineDesc& d) override {
    Result<uint32_t> id = inner_.create_render_pipeline(d);
    if (id && d.name == skipped_) skip_ = *id;
    return id;
  }
  void draw(const DrawCall& call) override {
    if (call.pipeline != skip_) inner_.draw(call);
  }

 private:
  std::string skipped_;
  uint32_t skip_ = UINT32_MAX;
};

// The quad pass is still issued until 890 ms, but its pixels are gone from 888 ms on.
TEST(PrismDraw, TheFoldedWindowShowsNothingFrom888Ms) {
  std::unique_ptr<VulkanDevice> device = test::make_test_device();
  ASSERT_TRUE(device);
  PassFilter quad_only(*device, "prism.shockwave");
  for (const char* id : {"pleats", "iris", "kaleido"}) {
    const EffectParams params = prism_params(style_of(id), 120, 80);
    std::unique_ptr<PrismRenderer> r = prepare(quad_only, params);
    ASSERT_TRUE(r);
    const auto w = uint32_t(params.overlay_rect.width), h = uint32_t(params.overlay_rect.height);
    Result<uint32_t> target =
        device->create_texture({w, h, TextureFormat::Bgra8, false, true}, std::nullopt);
    ASSERT_TRUE(target.ok());
    ASSERT_TRUE(device->set_output_texture(*target).ok());
    for (float t : {860.0f, 888.0f, 889.0f, 889.9f}) {
      ASSERT_TRUE(r->draw(quad_only, {std::nullopt, false, 0, t}).ok());
      Result<std::vector<uint8_t>> pixels = device->read_back_texture(*target);
      ASSERT_TRUE(pixels.ok());
      const bool blank = std::all_of(pixels->begin(), pixels->end(), [](uint8_t v) { return !v; });
      EXPECT_EQ(blank, t >= 888.0f) << id << " at " << t;
    }
  }
}

TEST(PrismDraw, SingularityFollowsTheCursorOnlyWhenAsked) {
  // Without following the singularity stays at the window centre wherever the cursor goes.
  {
    RecordingDevice device;
    EffectParams params = prism_params(style_of("iris"), 300, 200);
    params.cursor = PointF{5, 5};
    std::unique_ptr<PrismRenderer> r = prepare(device, params);
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->draw(device, {PointF{20, 30}, false, 0, 100}).ok());
    EXPECT_EQ(device.draws[0].uniforms.focus[0], 0);
    EXPECT_EQ(device.draws[0].uniforms.focus[1], 0);
  }
  RecordingDevice device;
  EffectParams params = prism_params(style_of("iris"), 300, 200, true);
  // The window centre is at stage (550, 400); the overlay is the 1000 x 800 stage.
  ASSERT_EQ(params.overlay_rect.width, 1000);
  params.cursor = PointF{600, 380};
  std::unique_ptr<PrismRenderer> r = prepare(device, params);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->following);
  EXPECT_TRUE(r->needs_backdrop());
  EXPECT_EQ(r->initial_focus, (std::array<float, 2>{50, 20}));
  // The capture square reaches every overlay edge: 0.5 x 129.8 + 550.
  EXPECT_NEAR(r->capture_radius, 0.5 * r->lens_radius + 550, 1e-6);
  ASSERT_TRUE(r->draw(device, {PointF{700, 500}, true, 55, 100}).ok());
  EXPECT_EQ(device.draws[0].uniforms.focus[0], 150);
  EXPECT_EQ(device.draws[0].uniforms.focus[1], -100);
  // A frame without a cursor keeps the last point.
  ASSERT_TRUE(r->draw(device, {std::nullopt, true, 55, 140}).ok());
  EXPECT_EQ(device.draws[0].uniforms.focus[0], 150);
  EXPECT_EQ(device.draws[0].uniforms.focus[1], -100);
  // Far outside, clamped 20 points inside the overlay.
  ASSERT_TRUE(r->draw(device, {PointF{-400, 5000}, true, 55, 180}).ok());
  EXPECT_EQ(device.draws[0].uniforms.focus[0], 20 - 550);
  EXPECT_EQ(device.draws[0].uniforms.focus[1], 400 - 780);
}

TEST(PrismShaders, WarmupListsEveryPassAndTheyCompile) {
  test::use_test_shader_cache();
  const std::vector<ShaderJob> jobs = effect_shader_jobs(EffectKind::Prism, 92);
  std::map<std::string, std::string> entries;
  for (const ShaderJob& job : jobs) entries[std::string(job.entry)] = std::string(job.target);
  EXPECT_EQ(entries["PrismLensVS"], "vs_5_0");
  EXPECT_EQ(entries["PrismQuadVS"], "vs_5_0");
  for (const char* entry : {"PrismLensPS", "PrismQuadPS", "PrismShockwavePS"}) {
    EXPECT_EQ(entries[entry], "ps_5_0") << entry;
  }
  test::expect_shader_jobs_compile(jobs);
}

// The frames tool on lavapipe, in-process.
class PrismFrames : public test::EffectFrames {
 protected:
  PrismFrames() : EffectFrames("prism", EffectKind::Prism) {}

  Result<std::string> render(const std::string& folder, const char* style, bool backdrop,
                             std::optional<std::array<double, 4>> follow = std::nullopt) {
    RenderFramesOptions o = frames_options(folder, EffectKind::Prism, style);
    if (backdrop) o.backdrop_path = DESK_PNG;
    o.fps = 4;  // 0.25, 250.25, 500.25, 750.25, 1000.25 ms and the empty 1250.25
    o.follow = follow;
    return render_frames(o);
  }
};

TEST_F(PrismFrames, EveryStyleFoldsTheWindowAwayAndEndsEmpty) {
  Result<DecodedImage> window = read_png_file(WINDOW_PNG);
  ASSERT_TRUE(window.ok());
  for (const char* style : {"pleats", "iris", "kaleido"}) {
    Result<std::string> summary = render(style, style, false);
    ASSERT_TRUE(summary.ok()) << summary.error();
    EXPECT_EQ(summary->rfind(std::string("prism/") + style + "：6 帧，4 帧/秒，种子 9，", 0), 0u)
        << *summary;
    EXPECT_TRUE(fs::exists(out / style / "frame_0005.png"));
    EXPECT_FALSE(fs::exists(out / style / "frame_0006.png"));

    // At 0.25 ms the window is intact.
    const DecodedImage first = frame(style, 0);
    ASSERT_EQ(first.width, 320u);
    const int differing =
        test::count_differing_from_window(first, *window, {4, 196, 4, 136, 6, 4, 12});
    EXPECT_LT(differing, 8) << style;
    EXPECT_EQ(px(first, 30, 20)[3], 0) << style;

    // At 500 ms the fold has rounded and shrunk: the window's corners are clear, its centre not.
    const DecodedImage mid = frame(style, 2);
    EXPECT_EQ(px(mid, 64, 44)[3], 0) << style;
    EXPECT_EQ(px(mid, 255, 175)[3], 0) << style;
    EXPECT_GT(px(mid, 190, 110)[3], 200) << style;
    // The iris keeps its pupil open there; the others fold the window into a solid core.
    if (std::string(style) == "iris") {
      EXPECT_LT(px(mid, 160, 110)[3], 255);
    } else {
      EXPECT_GT(px(mid, 160, 110)[3], 200) << style;
    }

    // At 1000 ms only the shockwave ring is left: nothing at the window's corners, something on
    // the ring, which has left the singularity behind.
    const DecodedImage wave = frame(style, 4);
    int lit = 0;
    for (const uint8_t* p = wave.pixels.data(); p < wave.pixels.data() + wave.pixels.size();
         p += 4) {
      lit += p[3] > 20;
    }
    EXPECT_GT(lit, 200) << style;
    EXPECT_LT(px(wave, 160, 110)[3], 60) << style;

    const DecodedImage last = frame(style, 5);
    EXPECT_TRUE(std::all_of(last.pixels.begin(), last.pixels.end(), [](uint8_t v) { return !v; }))
        << style;
  }
}

TEST_F(PrismFrames, LensRefractsTheDesktopAndFramesRepeat) {
  ASSERT_TRUE(render("a", "pleats", true).ok());
  ASSERT_TRUE(render("b", "pleats", true).ok());
  Result<DecodedImage> desk = read_png_file(DESK_PNG);
  ASSERT_TRUE(desk.ok());
  // At 0.25 ms the lens has no power yet: nothing drawn beside the window.
  EXPECT_EQ(px(frame("a", 0), 160, 36)[3], 0);
  // At 250 ms the lens shows (bent) desktop around the window, inside its 110-point radius.
  const DecodedImage lens = frame("a", 1);
  EXPECT_EQ(px(lens, 160, 20)[3], 255);
  EXPECT_EQ(px(lens, 160, 110 - 108)[3] < 255, true);  // the soft rim
  EXPECT_EQ(px(lens, 20, 20)[3], 0);                   // outside the lens
  expect_same_frames("a", "b", 6);
}

TEST_F(PrismFrames, FollowedLensSitsAtTheCursor) {
  ASSERT_TRUE(render("still", "kaleido", true).ok());
  ASSERT_TRUE(render("follow", "kaleido", true, std::array<double, 4>{30, 110, 30, 110}).ok());
  // At 250 ms: the lens around the window centre does not reach the stage's left edge; the one
  // that sits at the cursor there does, and nothing is left at the stage's right edge.
  const DecodedImage still = frame("still", 1);
  const DecodedImage follow = frame("follow", 1);
  EXPECT_EQ(px(still, 15, 110)[3], 0);
  EXPECT_EQ(px(follow, 15, 110)[3], 255);
  EXPECT_EQ(px(follow, 300, 110)[3], 0);
  // At 1000 ms the shockwave ring spreads from the cursor, so the far side stays clear.
  const DecodedImage wave = frame("follow", 4);
  EXPECT_EQ(px(wave, 300, 110)[3], 0);
}

}  // namespace
}  // namespace bw::prism_test
