// What the effect tests share: a fake device that records what an effect draws, the window placed
// in an overlay's points, and, for rendering frames on lavapipe, the window fixture, the usual
// stage options, and reading the written frames back.

#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "effects/effect_inputs.h"
#include "effects/effect_shaders.h"
#include "effects/frames.h"
#include "gpu_test_support.h"
#include "render/gpu_device.h"
#include "render/png.h"
#include "render/warmup.h"
#include "settings/catalog.h"

namespace bw::test {

inline const std::string WINDOW_PNG = std::string(BW_TEST_DIR) + "/fixtures/frames/window.png";

// A fixture whose frames go to a private temporary folder removed afterwards.
class EffectFrames : public ::testing::Test {
 protected:
  explicit EffectFrames(const char* tag) : tag_(tag) {}
  EffectFrames(const char* tag, EffectKind kind) : tag_(tag), kind_(kind) {}

  void SetUp() override {
    use_test_shader_cache();
    out = std::filesystem::temp_directory_path() /
          ("bw-" + std::string(tag_) + "-test-" + std::to_string(getpid()));
    std::filesystem::remove_all(out);
  }
  void TearDown() override { std::filesystem::remove_all(out); }

  // The window fixture at (60, 40) on a 320x220 stage, 5 frames a second, seed 9.
  RenderFramesOptions frames_options(const std::string& folder, EffectKind kind,
                                     const char* style) const {
    RenderFramesOptions o;
    o.output_folder = out / folder;
    o.kind = kind;
    o.style = style;
    o.snapshot_path = WINDOW_PNG;
    o.stage_width = 320;
    o.stage_height = 220;
    o.window = {60, 40, 200, 140};
    o.scale = 1;
    o.fps = 5;
    o.seed = 9;
    return o;
  }
  // The effect's frames of `style` into `folder`, over the window picture or the placeholder.
  Result<std::string> render(const std::string& folder, const char* style, bool snapshot = true) {
    RenderFramesOptions o = frames_options(folder, kind_, style);
    if (!snapshot) o.snapshot_path.reset();
    return render_frames(o);
  }
  DecodedImage frame(const std::string& folder, int i) {
    char name[32];
    std::snprintf(name, sizeof(name), "frame_%04d.png", i);
    Result<DecodedImage> image = read_png_file(out / folder / name);
    EXPECT_TRUE(image.ok()) << name;
    return image.ok() ? std::move(*image) : DecodedImage{};
  }
  static const uint8_t* px(const DecodedImage& image, uint32_t x, uint32_t y) {
    return &image.pixels[(size_t(y) * image.width + x) * 4];
  }
  static std::string bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Pixels with some coverage in a rectangle of the frame.
  static int covered(const DecodedImage& image, uint32_t x0, uint32_t y0, uint32_t x1,
                     uint32_t y1) {
    int n = 0;
    for (uint32_t y = y0; y < y1; ++y) {
      for (uint32_t x = x0; x < x1; ++x) n += px(image, x, y)[3] > 24;
    }
    return n;
  }
  static bool empty(const DecodedImage& image) {
    return std::all_of(image.pixels.begin(), image.pixels.end(), [](uint8_t v) { return !v; });
  }
  // The first `count` frames of two renders match byte for byte.
  void expect_same_frames(const std::string& a, const std::string& b, int count) {
    for (int i = 0; i < count; ++i) {
      char name[32];
      std::snprintf(name, sizeof(name), "frame_%04d.png", i);
      EXPECT_EQ(bytes(out / a / name), bytes(out / b / name)) << name;
    }
  }

  std::filesystem::path out;

 private:
  const char* tag_;
  EffectKind kind_ = EffectKind::Tv;
};

// The parts of a fake device the render-only effects never lean on: no texture arrays, no compute,
// a 64x64 target and one scope.
class RenderOnlyDevice : public GpuDevice {
 public:
  Result<uint32_t> create_texture_array(const TextureArrayDesc&,
                                        std::span<const uint8_t>) override {
    return Err("not used");
  }
  uint32_t null_texture() override { return 1; }
  Result<uint32_t> create_compute_pipeline(const ComputePipelineDesc&) override {
    return Err("not used");
  }
  Result<uint32_t> create_rw_buffer(uint32_t, uint32_t) override { return Err("not used"); }
  void dispatch(const DispatchCall&) override {}
  std::pair<uint32_t, uint32_t> target_size() override { return {64, 64}; }
  uint32_t begin_scope() override { return 1; }
  void set_scope(uint32_t) override {}
  void release_scope(uint32_t) override {}
};

// Keeps every draw with its pipeline's name and the effect's constant block, so a test can read
// what a frame drew; every pass must clear. Naming a pipeline in `fail_pipeline` makes its creation
// fail with `fail_message`.
template <class Uniforms>
class RecordingDevice : public RenderOnlyDevice {
 public:
  struct Draw {
    std::string pipeline;
    uint32_t vertices = 0, instances = 0;
    std::vector<uint32_t> textures;
    Uniforms uniforms{};
  };
  std::vector<Draw> draws;
  std::vector<std::string> created;
  std::vector<TextureDesc> textures;
  int passes = 0;
  std::string fail_pipeline;
  std::string fail_message = "编译失败";

  Result<uint32_t> create_render_pipeline(const PipelineDesc& d) override {
    if (!fail_pipeline.empty() && d.name == fail_pipeline) return Err(fail_message);
    created.emplace_back(d.name);
    return uint32_t(created.size());
  }
  Result<uint32_t> create_texture(const TextureDesc& d,
                                  std::optional<std::span<const uint8_t>>) override {
    textures.push_back(d);
    return 100 + uint32_t(textures.size());
  }
  Result<void> write_texture(uint32_t, std::span<const uint8_t>) override { return {}; }
  Result<uint32_t> create_buffer(uint32_t, uint32_t) override { return Err("not used"); }
  Result<void> write_buffer(uint32_t, std::span<const uint8_t>) override { return {}; }
  void begin_pass(PassTarget, std::optional<ClearColor> clear) override {
    EXPECT_TRUE(clear.has_value());
    ++passes;
    draws.clear();
  }
  void draw(const DrawCall& call) override {
    Draw d{created.at(call.pipeline - 1),
           call.vertex_count,
           call.instance_count,
           {call.textures.begin(), call.textures.end()}};
    EXPECT_EQ(call.constants.size(), sizeof(Uniforms));
    std::memcpy(&d.uniforms, call.constants.data(),
                std::min(call.constants.size(), sizeof(Uniforms)));
    draws.push_back(std::move(d));
  }
  // The pipelines the last frame drew with, in order.
  std::vector<std::string> drawn() const {
    std::vector<std::string> names;
    for (const Draw& d : draws) names.push_back(d.pipeline);
    return names;
  }
};

// `window` on a stage (1920 x 1080 unless told), in the own points of the overlay `bounds` gives
// the effect.
using BoundsFunction = RectF (*)(EffectKind, const CatalogStyle&, const BoundsInput&);
inline EffectParams overlay_params(EffectKind kind, const CatalogStyle& style,
                                   BoundsFunction bounds, RectF window, bool follow = false,
                                   std::optional<PointF> cursor = std::nullopt,
                                   RectF stage = {0, 0, 1920, 1080}) {
  const RectF b = bounds(kind, style, {window, stage, follow});
  EffectParams p;
  p.overlay_rect = {0, 0, b.width, b.height};
  p.window_rect = {window.x - b.x, window.y - b.y, window.width, window.height};
  p.style = &style;
  p.kind = kind;
  p.deterministic = true;
  p.follow = follow;
  if (cursor) p.cursor = PointF{cursor->x - b.x, cursor->y - b.y};
  return p;
}

// A prepared renderer, or null after a failed expectation naming the error.
template <class Renderer>
std::unique_ptr<Renderer> expect_prepared(Result<std::unique_ptr<Renderer>> r) {
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  return r.ok() ? std::move(*r) : nullptr;
}

// The (entry, target) pairs of shader jobs whose entry starts with `prefix`.
inline std::set<std::pair<std::string, std::string>> shader_entries(
    const std::vector<ShaderJob>& jobs, const std::string& prefix = "") {
  std::set<std::pair<std::string, std::string>> entries;
  for (const ShaderJob& job : jobs) {
    if (std::string(job.entry).rfind(prefix, 0) == 0)
      entries.insert({std::string(job.entry), std::string(job.target)});
  }
  return entries;
}
inline void expect_shader_jobs_compile(const std::vector<ShaderJob>& jobs) {
  for (const ShaderJob& job : jobs) {
    Result<void> warmed = warm_shader_job(job);
    EXPECT_TRUE(warmed.ok()) << job.entry << ": " << (warmed.ok() ? "" : warmed.error());
  }
}

// Grid samples where the first frame differs from the window picture placed at (60, 40): points
// from lo up to (not including) hi in steps of step, channels compared with the given tolerance;
// skip(x, y) leaves out points the effect may change (rounded corners, a lens).
struct WindowGrid {
  uint32_t x0, x1, y0, y1, step;
  int channels = 3;
  int tolerance = 12;
};
template <class Skip>
int count_differing_from_window(const DecodedImage& frame, const DecodedImage& window,
                                const WindowGrid& g, Skip skip) {
  int differing = 0;
  for (uint32_t y = g.y0; y < g.y1; y += g.step) {
    for (uint32_t x = g.x0; x < g.x1; x += g.step) {
      if (skip(x, y)) continue;
      const uint8_t* a = &frame.pixels[(size_t(40 + y) * frame.width + 60 + x) * 4];
      const uint8_t* b = &window.pixels[(size_t(y) * window.width + x) * 4];
      for (int c = 0; c < g.channels; ++c)
        differing += std::abs(int(a[c]) - int(b[c])) > g.tolerance;
    }
  }
  return differing;
}
inline int count_differing_from_window(const DecodedImage& frame, const DecodedImage& window,
                                       const WindowGrid& g) {
  return count_differing_from_window(frame, window, g, [](uint32_t, uint32_t) { return false; });
}

}  // namespace bw::test
