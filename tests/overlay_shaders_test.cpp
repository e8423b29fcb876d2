// The overlay's own shaders on the CPU Vulkan device: the close-ghost fill and the HDR desktop
// conversion.

#include <gtest/gtest.h>

#include <cstring>

#include "gpu_test_support.h"
#include "overlay/close_ghost.h"

namespace bw {
namespace {

uint16_t half(float v) {
  if (v == 0.5f) return 0x3800;
  if (v == 1.0f) return 0x3C00;
  if (v == 2.5f) return 0x4100;
  return 0;
}

struct CaptureConstants {
  float offset[2];
  float white_scale;
  float pad;
};

TEST(OverlayShadersTest, HdrDesktopIsConvertedAtTheWhiteLevel) {
  auto device = test::make_test_device();
  ASSERT_TRUE(device);
  const float linear[4] = {0.5f, 0.0f, 1.0f, 2.5f};
  std::vector<uint8_t> texels(4 * 8);
  for (int i = 0; i < 4; ++i) {
    const uint16_t c[4] = {half(linear[i]), half(linear[i]), half(linear[i]), 0x3C00};
    std::memcpy(&texels[size_t(i) * 8], c, 8);
  }
  Result<uint32_t> desktop =
      device->create_texture({4, 1, TextureFormat::Rgba16Float, false, false}, std::span(texels));
  ASSERT_TRUE(desktop) << desktop.error();
  Result<uint32_t> target =
      device->create_texture({4, 1, TextureFormat::Bgra8, false, true}, std::nullopt);
  ASSERT_TRUE(target);
  Result<uint32_t> pipeline = device->create_render_pipeline(
      {"test.capture", capture_shader_source(), "CaptureVS", "CapturePS", BlendMode::Replace});
  ASSERT_TRUE(pipeline) << pipeline.error();

  auto run = [&](float white) {
    const CaptureConstants k{{0, 0}, white, 0};
    const uint32_t textures[] = {*desktop};
    device->begin_pass(PassTarget::of_texture(*target), ClearColor{});
    device->draw(
        {{reinterpret_cast<const uint8_t*>(&k), sizeof(k)}, textures, {}, *pipeline, 3, 1});
    Result<std::vector<uint8_t>> px = device->read_back_texture(*target);
    EXPECT_TRUE(px);
    return px ? *px : std::vector<uint8_t>(16, 0);
  };
  // SDR white at 80 nits: 0.5 becomes about 0.735, white stays white, brighter clips.
  std::vector<uint8_t> px = run(1.0f);
  EXPECT_NEAR(px[2], 0.735 * 255, 1.5);
  EXPECT_EQ(px[4 + 2], 0);
  EXPECT_EQ(px[8 + 2], 255);
  EXPECT_EQ(px[12 + 2], 255);
  EXPECT_EQ(px[3], 255);
  // SDR white at 200 nits (2.5 x 80): 2.5 is white.
  px = run(2.5f);
  EXPECT_EQ(px[12 + 2], 255);
  EXPECT_NEAR(px[2], 0.4845 * 255, 1.5);
  // A white level of 0 never divides by less than 0.01.
  px = run(0.0f);
  EXPECT_EQ(px[2], 255);
  EXPECT_EQ(px[4 + 2], 0);
}

TEST(OverlayShadersTest, GhostFillReplacesTheHoleFromItsBorderAndFadesOut) {
  auto device = test::make_test_device();
  ASSERT_TRUE(device);
  constexpr uint32_t N = 64;
  std::vector<uint8_t> live(size_t(N) * N * 4);
  for (uint32_t y = 0; y < N; ++y) {
    for (uint32_t x = 0; x < N; ++x) {
      uint8_t* p = &live[(size_t(y) * N + x) * 4];
      const bool in_window = x >= 20 && x < 44 && y >= 20 && y < 44;
      p[0] = in_window ? 0 : (x < N / 2 ? 0 : 220);  // B
      p[1] = in_window ? 255 : 0;                    // G: the ghost
      p[2] = in_window ? 0 : (x < N / 2 ? 220 : 0);  // R
      p[3] = 255;
    }
  }
  Result<uint32_t> ghost =
      device->create_texture({N, N, TextureFormat::Bgra8, true, true}, std::span(live));
  ASSERT_TRUE(ghost) << ghost.error();
  Result<uint32_t> target =
      device->create_texture({N, N, TextureFormat::Bgra8, false, true}, std::nullopt);
  ASSERT_TRUE(target);
  Result<uint32_t> fill = device->create_render_pipeline(backdrop_fill_pipeline());
  ASSERT_TRUE(fill) << fill.error();

  // Window 28..36 with scale 0.5: the hole reaches 12 px beyond it (16..48), the border 28.
  FillUniforms u = close_ghost_uniforms({0, 0, 64, 64}, {28, 28, 36, 36}, 0.5f);
  auto run = [&](float mix) {
    u.mix_amount = mix;
    const uint32_t textures[] = {*ghost};
    device->begin_pass(PassTarget::of_texture(*target), ClearColor{});
    device->draw({{reinterpret_cast<const uint8_t*>(&u), sizeof(u)}, textures, {}, *fill, 3, 1});
    Result<std::vector<uint8_t>> px = device->read_back_texture(*target);
    EXPECT_TRUE(px);
    return px ? *px : std::vector<uint8_t>(size_t(N) * N * 4, 0);
  };
  auto at = [](const std::vector<uint8_t>& px, uint32_t x, uint32_t y) {
    return &px[(size_t(y) * N + x) * 4];
  };
  std::vector<uint8_t> px = run(1.0f);
  const uint8_t* centre = at(px, 32, 32);
  EXPECT_LT(centre[1], 40) << "the ghost's green shows through";
  EXPECT_GT(int(centre[0]) + centre[2], 150);  // red and blue from the border
  const uint8_t* left = at(px, 24, 32);
  EXPECT_GT(left[2], left[0]);  // nearer the red side, redder
  const uint8_t* outside = at(px, 4, 32);
  EXPECT_EQ(outside[2], 220);  // outside the hole the picture is unchanged
  EXPECT_EQ(outside[1], 0);
  // Faded out: the live picture, ghost included.
  px = run(0.0f);
  EXPECT_EQ(at(px, 32, 32)[1], 255);
}

}  // namespace
}  // namespace bw
