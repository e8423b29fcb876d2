// Confetti: grids and counts, the popcorn simulation and sprite sheet, what each frame draws, its
// shader jobs, and its frames on lavapipe.

#include "effects/confetti.h"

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
#include "settings/catalog_lookup.h"
#include "support/effect_test_support.h"

namespace bw::confetti_test {
namespace {

namespace fs = std::filesystem;

using test::WINDOW_PNG;

// Keeps every draw with its pipeline's name, so a test can read what a frame drew.
class RecordingDevice final : public test::RenderOnlyDevice {
 public:
  struct Draw {
    std::string pipeline;
    uint32_t vertices = 0, instances = 0;
    std::vector<uint32_t> textures, buffers;
    std::vector<uint8_t> constants;
  };
  std::vector<Draw> draws;
  std::vector<TextureDesc> textures;
  std::vector<std::pair<uint32_t, uint32_t>> buffers;  // stride, count
  size_t written_bytes = 0;
  bool fail_writes = false;

  Result<uint32_t> create_render_pipeline(const PipelineDesc& d) override {
    for (size_t i = 0; i < names_.size(); ++i) {
      if (names_[i] == d.name) return uint32_t(i + 1);
    }
    names_.emplace_back(d.name);
    return uint32_t(names_.size());
  }
  Result<uint32_t> create_texture(const TextureDesc& d,
                                  std::optional<std::span<const uint8_t>>) override {
    textures.push_back(d);
    return 100 + uint32_t(textures.size());
  }
  Result<void> write_texture(uint32_t, std::span<const uint8_t>) override { return {}; }
  Result<uint32_t> create_buffer(uint32_t stride, uint32_t count) override {
    buffers.emplace_back(stride, count);
    return uint32_t(buffers.size());
  }
  Result<void> write_buffer(uint32_t, std::span<const uint8_t> bytes) override {
    if (fail_writes) return Err("写入失败");
    written_bytes = bytes.size();
    return {};
  }
  void begin_pass(PassTarget, std::optional<ClearColor>) override { draws.clear(); }
  void draw(const DrawCall& call) override {
    draws.push_back({names_.at(call.pipeline - 1),
                     call.vertex_count,
                     call.instance_count,
                     {call.textures.begin(), call.textures.end()},
                     {call.buffers.begin(), call.buffers.end()},
                     {call.constants.begin(), call.constants.end()}});
  }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const Draw& d : draws) out.push_back(d.pipeline);
    return out;
  }

 private:
  std::vector<std::string> names_;
};

const CatalogStyle& style_of(const char* id) { return find_style(EffectKind::Confetti, id); }

// A w x h window at (60, 40) on a 320 x 220 stage.
EffectParams confetti_params(const char* style, float w, float h,
                             const WindowSnapshot* snapshot = nullptr) {
  EffectParams p;
  p.overlay_rect = {0, 0, 320, 220};
  p.window_rect = {60, 40, w, h};
  p.style = &style_of(style);
  p.kind = EffectKind::Confetti;
  p.seed = 7;
  p.deterministic = true;
  p.snapshot = snapshot;
  return p;
}

std::unique_ptr<ConfettiRenderer> prepare(GpuDevice& device, const EffectParams& params) {
  Result<std::unique_ptr<ConfettiRenderer>> r = prepare_confetti(device, params);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  return r.ok() ? std::move(*r) : nullptr;
}

FrameInput frame_at(float t) { return {std::nullopt, false, 0, t}; }

TEST(ConfettiGeometry, GridsCountsStylesAndBounds) {
  struct Case {
    double w, h;
    std::array<uint32_t, 2> paper, tiles;
    uint32_t kernels;
  };
  for (const Case& c :
       {Case{100, 100, {14, 9}, {6, 4}, 40}, Case{2000, 1200, {26, 16}, {10, 6}, 76},
        Case{760, 456, {20, 12}, {9, 6}, 76}, Case{0, 0, {14, 9}, {6, 4}, 40}}) {
    EXPECT_EQ(confetti_grid(c.w, c.h), c.paper) << c.w;
    EXPECT_EQ(popcorn_tile_grid(c.w, c.h), c.tiles) << c.w;
    EXPECT_EQ(popcorn_kernel_count(c.w, c.h), c.kernels) << c.w;
  }
  // 19 / 38 = 0.5 rounds away from zero; 513 / 38 = 13.5 rounds up to 14 as well.
  EXPECT_EQ(confetti_grid(798, 589)[0], 21u);
  EXPECT_EQ(confetti_grid(798, 589)[1], 16u);

  EXPECT_EQ(confetti_style_from_id("popcorn"), ConfettiStyle::Popcorn);
  EXPECT_EQ(confetti_style_from_id("petals"), ConfettiStyle::Petals);
  EXPECT_EQ(confetti_style_from_id("Petals"), ConfettiStyle::Paper);
  EXPECT_EQ(confetti_style_from_id(""), ConfettiStyle::Paper);
  for (const CatalogStyle& s : catalog_effect(EffectKind::Confetti).styles) {
    const ConfettiTiming t = confetti_timing(confetti_style_from_id(s.id));
    EXPECT_EQ(t.duration_ms, float(s.duration_ms)) << s.id;
    // The overlay is the whole stage whatever the window, following or not.
    for (bool follow : {false, true}) {
      const RectF r = CONFETTI_EFFECT.bounds(EffectKind::Confetti, s,
                                             {{300, 200, 50, 40}, {1920, 0, 1280, 1024}, follow});
      EXPECT_EQ(r.x, 1920);
      EXPECT_EQ(r.y, 0);
      EXPECT_EQ(r.width, 1280);
      EXPECT_EQ(r.height, 1024);
    }
    EXPECT_EQ(CONFETTI_EFFECT.lead_in_ms(EffectKind::Confetti, s), 20.0f);
    EXPECT_EQ(CONFETTI_EFFECT.sound_lead_ms(EffectKind::Confetti, s), 20.0f);
  }
}

TEST(ConfettiDraw, PaperAndPetalsPassesFollowTheTimeline) {
  WindowSnapshot snapshot{std::vector<uint8_t>(8 * 6 * 4, 255), 8, 6};
  for (const char* id : {"paper", "petals", "streamers"}) {
    RecordingDevice device;
    const bool petals = std::string(id) == "petals";
    // An id the effect does not know plays paper.
    CatalogStyle unknown = style_of("paper");
    unknown.id = "streamers";
    EffectParams params = confetti_params(petals ? "petals" : "paper", 100, 100, &snapshot);
    if (std::string(id) == "streamers") params.style = &unknown;
    std::unique_ptr<ConfettiRenderer> r = prepare(device, params);
    ASSERT_TRUE(r);
    ASSERT_EQ(device.textures.size(), 1u);
    EXPECT_TRUE(device.textures[0].mipmapped);
    const float picture_fade = petals ? 640 : 580, duration = petals ? 1340 : 1260;
    const uint32_t pieces = 14 * 9 * (petals ? 2 : 3);

    ASSERT_TRUE(r->draw(device, frame_at(50)).ok());
    EXPECT_EQ(device.names(), std::vector<std::string>{"confetti.window"});
    ASSERT_TRUE(r->draw(device, frame_at(90)).ok());
    ASSERT_EQ(device.names(),
              (std::vector<std::string>{"confetti.window", "confetti.gpu_particle"}));
    EXPECT_EQ(device.draws[1].instances, pieces);
    EXPECT_EQ(device.draws[1].vertices, 6u);
    EXPECT_EQ(device.draws[0].textures, std::vector<uint32_t>{101});

    ConfettiUniforms k;
    ASSERT_EQ(device.draws[0].constants.size(), sizeof(k));
    std::memcpy(&k, device.draws[0].constants.data(), sizeof(k));
    EXPECT_EQ(k.viewport[0], 320);
    EXPECT_EQ(k.window_origin[0], 60);
    EXPECT_EQ(k.window_origin[1], 40);
    EXPECT_EQ(k.grid[0], 14u);
    EXPECT_EQ(k.grid[1], 9u);
    EXPECT_EQ(k.ms, 90);
    EXPECT_EQ(k.picture_fade_ms, picture_fade);
    EXPECT_EQ(k.lifespan_ms, duration);
    EXPECT_EQ(k.fade_out_ms, petals ? 220 : 200);
    EXPECT_EQ(k.style, petals ? 1u : 0u);
    EXPECT_EQ(k.has_snapshot, 1u);
    EXPECT_EQ(k.per_cell, petals ? 2u : 3u);

    ASSERT_TRUE(r->draw(device, frame_at(picture_fade)).ok());
    EXPECT_EQ(device.names(), std::vector<std::string>{"confetti.gpu_particle"});
    ASSERT_TRUE(r->draw(device, frame_at(duration)).ok());
    EXPECT_TRUE(device.draws.empty());
    EXPECT_EQ(r->duration_ms(), duration);
  }
  // Without a snapshot the passes take the null texture.
  RecordingDevice device;
  std::unique_ptr<ConfettiRenderer> r = prepare(device, confetti_params("paper", 100, 100));
  ASSERT_TRUE(r);
  EXPECT_TRUE(device.textures.empty());
  ASSERT_TRUE(r->draw(device, frame_at(10)).ok());
  EXPECT_EQ(device.draws.at(0).textures, std::vector<uint32_t>{1});
}

TEST(ConfettiPopcorn, ScenePathsAndDrawsPerFrame) {
  RecordingDevice device;
  std::unique_ptr<ConfettiRenderer> r = prepare(device, confetti_params("popcorn", 200, 140));
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->popcorn);
  const PopcornScene& scene = *r->popcorn;
  ASSERT_TRUE(scene.motion);
  const PopcornMotion& motion = *scene.motion;
  ASSERT_EQ(device.buffers.size(), 1u);
  EXPECT_EQ(device.buffers[0], (std::pair<uint32_t, uint32_t>{64, 128}));
  ASSERT_EQ(device.textures.size(), 1u);  // the sheet
  EXPECT_EQ(device.textures[0].width, 1536u);
  EXPECT_TRUE(device.textures[0].mipmapped);
  EXPECT_EQ(motion.tiles.size(), 6u * 4u);
  EXPECT_EQ(motion.kernels.size(), 40u);
  ASSERT_EQ(scene.sprite_uvs.size(), 5u);
  EXPECT_FLOAT_EQ(scene.sprite_uvs[1][0], 541.0f / 1536);
  EXPECT_FLOAT_EQ(scene.sprite_uvs[1][3], (106.0f + 292) / 1024);

  // The tracks end at the duration; every tile pops between 90 and 90 + 405 ms.
  EXPECT_EQ(motion.swell.times.back(), 1220);
  EXPECT_EQ(motion.shake_x.times.back(), 1220);
  for (const PopcornTile& t : motion.tiles) {
    const double w = t.scale.times[1];
    EXPECT_GE(w, 90);
    EXPECT_LE(w, 495);
    EXPECT_EQ(t.opacity.sample(w + 65), 0);
    EXPECT_EQ(t.scale.times.back(), 1220);
  }
  // Every kernel starts inside the window, pops in the first 500 ms and never sinks below the floor
  // 16 points above the stage's bottom.
  for (const PopcornKernel& k : motion.kernels) {
    EXPECT_GE(k.pop, 0.09);
    EXPECT_LE(k.pop, 0.5);
    EXPECT_DOUBLE_EQ(k.flight, std::max(1.22 - k.pop, 0.35));
    const double x = k.path[0][0] + 160, y = 110 - k.path[0][1];
    EXPECT_GE(x, 60);
    EXPECT_LE(x, 260);
    EXPECT_GE(y, 40);
    EXPECT_LE(y, 180);
    for (const auto& p : k.path) EXPECT_GE(p[1], 16 - 110 - 1e-9);
  }
  EXPECT_TRUE(std::any_of(motion.kernels.begin(), motion.kernels.end(),
                          [](const PopcornKernel& k) { return k.path[36][1] == 16 - 110; }));

  // The same seed gives the same play, another seed another one.
  RecordingDevice other;
  std::unique_ptr<ConfettiRenderer> again = prepare(other, confetti_params("popcorn", 200, 140));
  EXPECT_EQ(again->popcorn->motion->kernels[5].path, motion.kernels[5].path);
  EffectParams seeded = confetti_params("popcorn", 200, 140);
  seeded.seed = 8;
  std::unique_ptr<ConfettiRenderer> third = prepare(other, seeded);
  EXPECT_NE(third->popcorn->motion->kernels[5].path, motion.kernels[5].path);

  // Before 90 ms only the swelling window: all tiles, no kernel.
  ASSERT_TRUE(r->draw(device, frame_at(60)).ok());
  EXPECT_EQ(device.draws.size(), 24u);
  EXPECT_TRUE(std::all_of(device.draws.begin(), device.draws.end(),
                          [](const auto& d) { return d.pipeline == "layers.over"; }));
  // Mid-play: kernels from the instance buffer at t8, the sheet at t0.
  ASSERT_TRUE(r->draw(device, frame_at(700)).ok());
  ASSERT_EQ(device.names(), std::vector<std::string>{"confetti.particle"});
  EXPECT_EQ(device.draws[0].buffers, std::vector<uint32_t>{1});
  EXPECT_EQ(device.draws[0].textures, std::vector<uint32_t>{101});
  EXPECT_EQ(device.written_bytes, device.draws[0].instances * 64u);
  EXPECT_GT(device.draws[0].instances, 0u);
  ASSERT_TRUE(r->draw(device, frame_at(1220)).ok());
  EXPECT_TRUE(device.draws.empty());
  // A failed instance upload ends the play with the device's text.
  device.fail_writes = true;
  Result<void> failed = r->draw(device, frame_at(700));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "写入失败");
}

TEST(ConfettiPopcorn, KernelInstancesFadeInSpinAndFadeOut) {
  PopcornScene scene;
  scene.sprite_uvs = {{0.1f, 0.2f, 0.3f, 0.4f}};
  scene.sprite_sizes = {{400, 200}};
  PopcornKernel k;
  k.sprite = 0;
  k.size = 27;
  k.pop = 0.1;
  k.flight = 1.0;
  k.angle0 = 0.5;
  k.spin = 2;
  for (int i = 0; i <= 36; ++i) k.path[size_t(i)] = {double(i), -double(i)};
  auto motion = std::make_shared<PopcornMotion>();
  motion->kernels = {k};
  scene.motion = motion;
  std::vector<ConfettiInstance> out;
  popcorn_instances(scene, 100, 320, 220, out);
  EXPECT_TRUE(out.empty());  // not popped yet: opacity 0
  popcorn_instances(scene, 115, 320, 220, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NEAR(out[0].color[3], 0.5, 1e-5);           // p = 0.015: still fading in
  EXPECT_NEAR(out[0].t[0], 160 + 36 * 0.015, 1e-4);  // along the path
  EXPECT_NEAR(out[0].t[1], 110 + 36 * 0.015, 1e-4);
  EXPECT_NEAR(out[0].t[2] / out[0].t[3], 2.0, 1e-5);  // the sprite's aspect
  EXPECT_NEAR(out[0].m[0], out[0].m[3], 1e-6);
  EXPECT_NEAR(out[0].m[1], -out[0].m[2], 1e-6);
  popcorn_instances(scene, 600, 320, 220, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].color[3], 1.0f);
  // Full size once the pop is over, 0.86 at the end of the flight.
  const double e = 0.18;
  EXPECT_NEAR(out[0].t[2], 0.5 * (1 - 0.14 * (0.5 - e) / (1 - e)) * 27, 1e-4);
  popcorn_instances(scene, 1000, 320, 220, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NEAR(out[0].color[3], 0.5, 1e-5);  // in the last 0.2 s: fading out
  popcorn_instances(scene, 1100, 320, 220, out);
  EXPECT_TRUE(out.empty());
  // Without sprites no kernel is drawn.
  scene.sprite_uvs.clear();
  popcorn_instances(scene, 600, 320, 220, out);
  EXPECT_TRUE(out.empty());
}

TEST(ConfettiPopcorn, SheetHoldsFiveKernelsInsideTheirRectangles) {
  const PopcornSheet painted = paint_popcorn_sheet();
  const PopcornSheet* sheet = &painted;
  ASSERT_EQ(sheet->width, 1536u);
  ASSERT_EQ(sheet->height, 1024u);
  ASSERT_EQ(sheet->pixels.size(), size_t(1536) * 1024 * 4);
  auto alpha = [&](uint32_t x, uint32_t y) {
    return sheet->pixels[(size_t(y) * 1536 + x) * 4 + 3];
  };
  for (const auto& [x, y, w, h] : POPCORN_SPRITE_RECTS) {
    EXPECT_EQ(alpha(x + w / 2, y + h / 2), 255);  // the kernel's body
    // The 2-pixel border stays clear.
    for (uint32_t i = 0; i < w; ++i) {
      EXPECT_EQ(alpha(x + i, y + 1), 0);
      EXPECT_EQ(alpha(x + i, y + h - 2), 0);
    }
    for (uint32_t j = 0; j < h; ++j) {
      EXPECT_EQ(alpha(x + 1, y + j), 0);
      EXPECT_EQ(alpha(x + w - 2, y + j), 0);
    }
  }
  // The sixth cell is empty.
  EXPECT_EQ(alpha(1280, 768), 0);
}

// The sheet is not kept on the CPU once uploaded: made again, it holds the same bytes.
TEST(ConfettiPopcorn, SheetTextureMadeAgainHoldsTheSameBytes) {
  const EffectParams params = confetti_params("popcorn", 200, 140);
  test::expect_shared_texture_made_alike(
      paint_popcorn_sheet().pixels, [&](GpuDevice& device) -> Result<uint32_t> {
        Result<std::unique_ptr<ConfettiRenderer>> r = prepare_confetti(device, params);
        if (!r) return Err(r.error());
        return (*r)->popcorn ? Result<uint32_t>((*r)->popcorn->sheet_texture) : Err("no popcorn");
      });
}

TEST(ConfettiShaders, WarmupListsEveryPassAndTheyCompile) {
  test::use_test_shader_cache();
  const std::vector<ShaderJob> jobs = effect_shader_jobs(EffectKind::Confetti, 92);
  std::map<std::string, std::string> entries;
  for (const ShaderJob& job : jobs) entries[std::string(job.entry)] = std::string(job.target);
  for (const char* entry : {"ConfettiWindowVS", "ConfettiParticleVS", "ParticleVS", "LayerVS"}) {
    EXPECT_EQ(entries[entry], "vs_5_0") << entry;
  }
  for (const char* entry : {"ConfettiWindowPS", "ConfettiParticlePS", "ParticlePS", "LayerPS"}) {
    EXPECT_EQ(entries[entry], "ps_5_0") << entry;
  }
  for (const ShaderJob& job : jobs) {
    if (job.source.find("Confetti:") == std::string_view::npos) continue;
    Result<void> warmed = warm_shader_job(job);
    EXPECT_TRUE(warmed.ok()) << job.entry << ": " << (warmed.ok() ? "" : warmed.error());
  }
}

// The frames tool on lavapipe, in-process.
class ConfettiFrames : public test::EffectFrames {
 protected:
  ConfettiFrames() : EffectFrames("confetti") {}

  Result<std::string> render(const std::string& folder, const char* style, bool snapshot = true,
                             uint32_t fps = 5) {
    RenderFramesOptions o = frames_options(folder, EffectKind::Confetti, style);
    if (!snapshot) o.snapshot_path.reset();
    o.fps = fps;
    return render_frames(o);
  }
  // Visible pixels outside the window's rectangle.
  static int outside(const DecodedImage& image) {
    int n = 0;
    for (uint32_t y = 0; y < image.height; ++y) {
      for (uint32_t x = 0; x < image.width; ++x) {
        const bool inside = x >= 60 && x < 260 && y >= 40 && y < 180;
        if (!inside && px(image, x, y)[3] > 40) ++n;
      }
    }
    return n;
  }
};

TEST_F(ConfettiFrames, EveryStyleBurstsTheWindowAndEndsEmpty) {
  Result<DecodedImage> window = read_png_file(WINDOW_PNG);
  ASSERT_TRUE(window.ok());
  for (const char* style : {"paper", "popcorn", "petals"}) {
    Result<std::string> summary = render(style, style);
    ASSERT_TRUE(summary.ok()) << summary.error();
    EXPECT_EQ(summary->rfind(std::string("confetti/") + style + "：8 帧，5 帧/秒，种子 9，", 0), 0u)
        << *summary;
    EXPECT_TRUE(fs::exists(out / style / "frame_0007.png"));
    EXPECT_FALSE(fs::exists(out / style / "frame_0008.png"));

    // At 0.25 ms the window stands where it was, and nothing is outside it.
    const DecodedImage first = frame(style, 0);
    ASSERT_EQ(first.width, 320u);
    const int differing =
        test::count_differing_from_window(first, *window, {10, 190, 10, 130, 8, 3, 16});
    EXPECT_LT(differing, 12) << style;
    EXPECT_EQ(outside(first), 0) << style;

    // At 400 ms pieces have flown out of the window.
    EXPECT_GT(outside(frame(style, 2)), 40) << style;

    // After the play the frame is empty.
    const DecodedImage last = frame(style, 7);
    EXPECT_TRUE(std::all_of(last.pixels.begin(), last.pixels.end(), [](uint8_t v) { return !v; }))
        << style;
  }
  // Paper flings its pieces up and out; petals drift to the right.
  const DecodedImage paper = frame("paper", 2);
  int above = 0;
  for (uint32_t y = 0; y < 40; ++y) {
    for (uint32_t x = 0; x < 320; ++x) above += px(paper, x, y)[3] > 40;
  }
  EXPECT_GT(above, 10);
  const DecodedImage petals = frame("petals", 3);
  int right = 0, left = 0;
  for (uint32_t y = 0; y < 220; ++y) {
    for (uint32_t x = 0; x < 60; ++x) left += px(petals, x, y)[3] > 40;
    for (uint32_t x = 260; x < 320; ++x) right += px(petals, x, y)[3] > 40;
  }
  EXPECT_GT(right, 4 * left + 20);
}

TEST_F(ConfettiFrames, FramesRepeatForASeedAndGreyWindowWithoutSnapshot) {
  for (const char* style : {"popcorn", "paper"}) {
    ASSERT_TRUE(render(std::string("a") + style, style, true, 2).ok());
    ASSERT_TRUE(render(std::string("b") + style, style, true, 2).ok());
    for (int i = 0; i < 4; ++i) {
      char name[32];
      std::snprintf(name, sizeof(name), "frame_%04d.png", i);
      EXPECT_EQ(bytes(out / (std::string("a") + style) / name),
                bytes(out / (std::string("b") + style) / name))
          << style << " " << name;
    }
  }
  // Without a picture: a grey window with 12-point rounded corners.
  ASSERT_TRUE(render("grey", "paper", false, 1).ok());
  const DecodedImage grey = frame("grey", 0);
  const uint8_t* centre = px(grey, 160, 110);
  EXPECT_EQ(centre[3], 255);
  EXPECT_NEAR(centre[2], 0.61 * 255, 4);  // B, G, R: a cool grey
  EXPECT_NEAR(centre[0], 0.64 * 255, 4);
  EXPECT_EQ(px(grey, 61, 41)[3], 0);     // cut off by the corner
  EXPECT_EQ(px(grey, 160, 41)[3], 255);  // the top edge is straight
}

}  // namespace
}  // namespace bw::confetti_test
