// What the effect tests share for rendering frames on lavapipe: the window fixture, the usual
// stage options, and reading the written frames back.

#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "gpu_test_support.h"
#include "render/frames.h"
#include "render/gpu_device.h"
#include "render/png.h"

namespace bw::test {

inline const std::string WINDOW_PNG = std::string(BW_TEST_DIR) + "/fixtures/frames/window.png";

// A fixture whose frames go to a private temporary folder removed afterwards.
class EffectFrames : public ::testing::Test {
 protected:
  explicit EffectFrames(const char* tag) : tag_(tag) {}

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

  std::filesystem::path out;

 private:
  const char* tag_;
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
