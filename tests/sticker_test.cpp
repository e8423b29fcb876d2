// Sticker Peel: bounds, styles, what prepare sets up, what each frame draws, its shader jobs, and
// its frames on lavapipe.

#include "effects/sticker.h"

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
#include "render/warmup.h"
#include "settings/catalog.h"
#include "settings/catalog_lookup.h"
#include "support/effect_test_support.h"

namespace bw::sticker_test {
namespace {

namespace fs = std::filesystem;

using test::WINDOW_PNG;

// Keeps the draws and textures; texture creation and the pipeline can be made to fail.
class FakeDevice final : public test::RenderOnlyDevice {
 public:
  struct Draw {
    uint32_t pipeline = 0, vertices = 0, instances = 0;
    std::vector<uint32_t> textures;
    size_t buffers = 0;
    StickerUniforms uniforms{};
    size_t constant_bytes = 0;
  };
  std::vector<Draw> draws;
  std::vector<TextureDesc> textures;
  std::vector<PipelineDesc> pipelines;
  int passes = 0;
  bool fail_textures = false;
  bool fail_pipeline = false;

  Result<uint32_t> create_render_pipeline(const PipelineDesc& d) override {
    if (fail_pipeline) return Err("着色器仍在后台编译");
    pipelines.push_back(d);
    return 7u;
  }
  Result<uint32_t> create_texture(const TextureDesc& d,
                                  std::optional<std::span<const uint8_t>>) override {
    if (fail_textures) return Err("CreateTexture2D 失败");
    textures.push_back(d);
    return 40 + uint32_t(textures.size());
  }
  Result<void> write_texture(uint32_t, std::span<const uint8_t>) override { return {}; }
  Result<uint32_t> create_buffer(uint32_t, uint32_t) override { return Err("not used"); }
  Result<void> write_buffer(uint32_t, std::span<const uint8_t>) override { return {}; }
  void begin_pass(PassTarget, std::optional<ClearColor> clear) override {
    ++passes;
    EXPECT_TRUE(clear.has_value());
    draws.clear();
  }
  void draw(const DrawCall& call) override {
    Draw d{call.pipeline,
           call.vertex_count,
           call.instance_count,
           {call.textures.begin(), call.textures.end()},
           call.buffers.size()};
    d.constant_bytes = call.constants.size();
    std::memcpy(&d.uniforms, call.constants.data(),
                std::min(call.constants.size(), sizeof(d.uniforms)));
    draws.push_back(d);
  }
};

EffectParams sticker_params(const CatalogStyle& style, float w, float h) {
  EffectParams p;
  p.overlay_rect = {0, 0, w + 216, h + 216};
  p.window_rect = {108, 108, w, h};
  p.style = &style;
  p.kind = EffectKind::Sticker;
  p.render_scale = 2;
  return p;
}

TEST(StickerDescriptor, BoundsStylesAndLeadIns) {
  const EffectDescriptor* d = effect_descriptor(EffectKind::Sticker);
  ASSERT_EQ(d, &STICKER_EFFECT);
  const CatalogStyle& mesh = find_style(EffectKind::Sticker, "mesh");
  for (bool follow : {false, true}) {
    const RectF r =
        d->bounds(EffectKind::Sticker, mesh, {{300, 200, 400, 250}, {0, 0, 1920, 1080}, follow});
    EXPECT_EQ(r.x, 192);
    EXPECT_EQ(r.y, 92);
    EXPECT_EQ(r.width, 616);
    EXPECT_EQ(r.height, 466);
  }
  EXPECT_EQ(d->lead_in_ms(EffectKind::Sticker, mesh), 20.0f);
  EXPECT_EQ(d->sound_lead_ms(EffectKind::Sticker, mesh), 20.0f);

  EXPECT_EQ(sticker_style_from_id("mesh"), StickerStyle::Mesh);
  EXPECT_EQ(sticker_style_from_id("prism"), StickerStyle::Prism);
  EXPECT_EQ(sticker_style_from_id("vinyl"), StickerStyle::Vinyl);
  EXPECT_EQ(sticker_style_from_id("Prism"), StickerStyle::Mesh);  // compared exactly
  EXPECT_EQ(sticker_style_from_id(""), StickerStyle::Mesh);
  for (const CatalogStyle& s : catalog_effect(EffectKind::Sticker).styles) {
    EXPECT_EQ(float(s.duration_ms), STICKER_DURATION_MS) << s.id;
  }
}

TEST(StickerPrepare, UniformsTextureAndFailures) {
  const CatalogStyle& vinyl = find_style(EffectKind::Sticker, "vinyl");
  const WindowSnapshot snapshot{std::vector<uint8_t>(640 * 400 * 4, 200), 640, 400};
  FakeDevice device;
  EffectParams params = sticker_params(vinyl, 320, 200);
  params.snapshot = &snapshot;
  Result<std::unique_ptr<StickerRenderer>> r = prepare_sticker(device, params);
  ASSERT_TRUE(r.ok()) << r.error();
  const StickerUniforms& k = (*r)->uniforms;
  EXPECT_EQ(k.viewport[0], 536);
  EXPECT_EQ(k.viewport[1], 416);
  EXPECT_EQ(k.image_size[0], 320);
  EXPECT_EQ(k.image_size[1], 200);
  EXPECT_EQ(k.ms, 0);
  EXPECT_EQ(k.margin, 108);
  EXPECT_EQ(k.pixel_size, 0.5f);
  EXPECT_EQ(k.style, 2u);
  EXPECT_EQ(k.has_snapshot, 1u);
  EXPECT_EQ(k.padding, 0u);
  EXPECT_EQ(k.tail[0] | k.tail[1], 0u);
  // The picture goes up whole (not downscaled) and mipmapped.
  ASSERT_EQ(device.textures.size(), 1u);
  EXPECT_EQ(device.textures[0].width, 640u);
  EXPECT_EQ(device.textures[0].height, 400u);
  EXPECT_TRUE(device.textures[0].mipmapped);
  EXPECT_FALSE(device.textures[0].render_target);
  EXPECT_EQ((*r)->texture, 41u);
  ASSERT_EQ(device.pipelines.size(), 1u);
  EXPECT_EQ(device.pipelines[0].name, "sticker.peel");
  EXPECT_EQ(device.pipelines[0].vs_entry, "StickerVS");
  EXPECT_EQ(device.pipelines[0].ps_entry, "StickerPS");
  EXPECT_EQ(device.pipelines[0].blend, BlendMode::Over);

  // Points per pixel: 1 / scale, or 0.5 when the scale or the overlay is degenerate.
  params.render_scale = 1.25f;
  EXPECT_EQ((*prepare_sticker(device, params))->uniforms.pixel_size, 0.8f);
  params.render_scale = 0;
  EXPECT_EQ((*prepare_sticker(device, params))->uniforms.pixel_size, 0.5f);
  params.render_scale = 2;
  params.overlay_rect.width = 0;
  EXPECT_EQ((*prepare_sticker(device, params))->uniforms.pixel_size, 0.5f);

  // A failed upload is not an error: the sticker plays with the grey stand-in.
  FakeDevice failing;
  failing.fail_textures = true;
  Result<std::unique_ptr<StickerRenderer>> grey = prepare_sticker(failing, params);
  ASSERT_TRUE(grey.ok());
  EXPECT_EQ((*grey)->texture, 1u);
  EXPECT_EQ((*grey)->uniforms.has_snapshot, 0u);

  // The still-compiling error of the pipeline comes back unchanged.
  FakeDevice compiling;
  compiling.fail_pipeline = true;
  Result<std::unique_ptr<EffectRenderer>> busy = STICKER_EFFECT.prepare(compiling, params);
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.error(), "着色器仍在后台编译");

  // "Prism" in another case plays as mesh.
  CatalogStyle odd = vinyl;
  odd.id = "Prism";
  EffectParams other = sticker_params(odd, 100, 80);
  EXPECT_EQ((*prepare_sticker(device, other))->uniforms.style, 0u);
}

TEST(StickerDraw, OnePeelPassUntilTheEndThenOnlyClears) {
  const CatalogStyle& prism = find_style(EffectKind::Sticker, "prism");
  FakeDevice device;
  Result<std::unique_ptr<StickerRenderer>> r =
      prepare_sticker(device, sticker_params(prism, 200, 140));
  ASSERT_TRUE(r.ok());
  StickerRenderer& s = **r;
  EXPECT_EQ(s.duration_ms(), 1180.0f);
  EXPECT_FALSE(s.needs_backdrop());
  for (float t : {0.0f, 95.0f, 600.0f, 1179.5f}) {
    ASSERT_TRUE(s.draw(device, {std::nullopt, false, 0, t}).ok());
    ASSERT_EQ(device.draws.size(), 1u) << t;
    const FakeDevice::Draw& d = device.draws[0];
    EXPECT_EQ(d.pipeline, 7u);
    EXPECT_EQ(d.vertices, 6u);
    EXPECT_EQ(d.instances, 1u);
    EXPECT_EQ(d.textures, std::vector<uint32_t>{1});
    EXPECT_EQ(d.buffers, 0u);
    EXPECT_EQ(d.constant_bytes, 48u);
    EXPECT_EQ(d.uniforms.ms, t);
    EXPECT_EQ(d.uniforms.style, 1u);
  }
  const int passes = device.passes;
  for (float t : {1180.0f, 4000.0f}) {
    ASSERT_TRUE(s.draw(device, {std::nullopt, false, 0, t}).ok());
    EXPECT_TRUE(device.draws.empty()) << t;
  }
  EXPECT_EQ(device.passes, passes + 2);
}

TEST(StickerShaders, WarmupListsThePeelPassAndItCompiles) {
  test::use_test_shader_cache();
  const std::vector<ShaderJob> jobs = effect_shader_jobs(EffectKind::Sticker, 92);
  std::map<std::string, std::string> entries;
  for (const ShaderJob& job : jobs) entries[std::string(job.entry)] = std::string(job.target);
  EXPECT_EQ(entries["StickerVS"], "vs_5_0");
  EXPECT_EQ(entries["StickerPS"], "ps_5_0");
  for (const ShaderJob& job : jobs) {
    if (job.entry.find("Sticker") != 0) continue;
    Result<void> warmed = warm_shader_job(job);
    EXPECT_TRUE(warmed.ok()) << job.entry << ": " << (warmed.ok() ? "" : warmed.error());
  }
}

// The frames tool on lavapipe, in-process.
class StickerFrames : public test::EffectFrames {
 protected:
  StickerFrames() : EffectFrames("sticker") {}

  Result<std::string> render(const std::string& folder, const char* style, bool snapshot = true,
                             uint32_t fps = 5) {
    RenderFramesOptions o = frames_options(folder, EffectKind::Sticker, style);
    if (!snapshot) o.snapshot_path.reset();
    o.fps = fps;
    return render_frames(o);
  }
};

TEST_F(StickerFrames, EveryStyleStartsAsTheWindowPeelsAndEndsEmpty) {
  Result<DecodedImage> window = read_png_file(WINDOW_PNG);
  ASSERT_TRUE(window.ok());
  ASSERT_EQ(window->width, 200u);
  for (const char* style : {"mesh", "prism", "vinyl"}) {
    Result<std::string> summary = render(style, style);
    ASSERT_TRUE(summary.ok()) << summary.error();
    EXPECT_EQ(summary->rfind(std::string("sticker/") + style + "：7 帧，5 帧/秒，种子 9，", 0), 0u)
        << *summary;
    EXPECT_FALSE(fs::exists(out / style / "frame_0007.png"));

    // At a quarter millisecond the picture is the window itself inside its rounded outline.
    const DecodedImage first = frame(style, 0);
    ASSERT_EQ(first.width, 320u);
    const int differing =
        test::count_differing_from_window(first, *window, {2, 198, 2, 138, 4, 4, 3},
                                          [](uint32_t x, uint32_t y) {  // the rounded corners
                                            return (x < 14 || x > 186) && (y < 14 || y > 126);
                                          });
    EXPECT_EQ(differing, 0) << style;
    EXPECT_EQ(px(first, 60, 40)[3], 0) << style;   // cut off by the 12-point corner
    EXPECT_EQ(px(first, 58, 100)[3], 0) << style;  // no border or shadow yet
    EXPECT_EQ(px(first, 259, 179)[3], 0) << style;

    // At 600 ms the top-left corner has left: desktop there, sticker still at the bottom right.
    const DecodedImage mid = frame(style, 3);
    EXPECT_EQ(px(mid, 66, 46)[3], 0) << style;
    EXPECT_GT(px(mid, 250, 170)[3], 200) << style;

    // From 1180 ms on nothing is drawn.
    const DecodedImage last = frame(style, 6);
    EXPECT_TRUE(std::all_of(last.pixels.begin(), last.pixels.end(), [](uint8_t v) { return !v; }))
        << style;
  }
}

// At 500 ms the three materials look different, and the curl's shadow on the title bar fades
// in and out without a hard band.
TEST_F(StickerFrames, MaterialsDifferAndTheCurlShadowIsSoft) {
  const char* styles[] = {"mesh", "prism", "vinyl"};
  std::vector<DecodedImage> mid;
  for (const char* style : styles) {
    ASSERT_TRUE(render(style, style, true, 2).ok()) << style;
    mid.push_back(frame(style, 1));
  }
  // Mean difference per channel over the body of the sticker, ahead of the peel.
  const auto difference = [&](const DecodedImage& a, const DecodedImage& b) {
    double sum = 0;
    int n = 0;
    for (uint32_t y = 100; y < 160; ++y) {
      for (uint32_t x = 150; x < 250; ++x) {
        for (int c = 0; c < 3; ++c) sum += std::abs(int(px(a, x, y)[c]) - int(px(b, x, y)[c]));
        n += 3;
      }
    }
    return sum / n;
  };
  for (int i = 0; i < 3; ++i) {
    for (int j = i + 1; j < 3; ++j) {
      EXPECT_GT(difference(mid[size_t(i)], mid[size_t(j)]), 12.0) << styles[i] << " " << styles[j];
    }
  }
  // The matte vinyl's title bar, row 52: darker under the curl's shadow, in small steps.
  const DecodedImage& vinyl = mid[2];
  const int plain = px(vinyl, 200, 52)[1];
  int darkest = 255, steepest = 0;
  for (uint32_t x = 65; x < 145; ++x) {
    darkest = std::min(darkest, int(px(vinyl, x, 52)[1]));
    steepest =
        std::max(steepest, std::abs(int(px(vinyl, x + 1, 52)[1]) - int(px(vinyl, x, 52)[1])));
  }
  EXPECT_LT(darkest, plain - 10);
  EXPECT_LE(steepest, 12);
}

TEST_F(StickerFrames, WithoutAPictureTheGreyStickerPeelsAndFramesRepeat) {
  ASSERT_TRUE(render("a", "mesh", false, 2).ok());
  ASSERT_TRUE(render("b", "mesh", false, 2).ok());
  // Frame 0 at 0.25 ms: the soft grey gradient, opaque.
  const DecodedImage first = frame("a", 0);
  const uint8_t* centre = px(first, 160, 110);
  EXPECT_EQ(centre[3], 255);
  EXPECT_NEAR(centre[1], 0.635 * 255, 4);
  EXPECT_NEAR(centre[0], centre[2], 1);
  // Frame 1 at 500 ms: the corner is gone, the far corner stays.
  const DecodedImage mid = frame("a", 1);
  EXPECT_EQ(px(mid, 66, 46)[3], 0);
  EXPECT_GT(px(mid, 250, 170)[3], 200);
  for (int i = 0; i < 4; ++i) {
    char name[32];
    std::snprintf(name, sizeof(name), "frame_%04d.png", i);
    EXPECT_EQ(bytes(out / "a" / name), bytes(out / "b" / name)) << name;
  }
}

}  // namespace
}  // namespace bw::sticker_test
