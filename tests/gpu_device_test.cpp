// The Vulkan device on lavapipe: creation, passes, draws, dispatches, resources and read-back.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "gpu_test_support.h"
#include "render/gpu_tier.h"

namespace bw {
namespace {

using test::FULL_VS;

// Sources must outlive the device: pipeline names and jobs point into them.
const std::string COLOR_SRC = std::string(FULL_VS) + R"(
cbuffer Params : register(b0) { float4 color; float scale; };
float4 ColorPS(VSOut i) : SV_Target { return color * scale; }
)";

const std::string TEXTURE_SRC = std::string(FULL_VS) + R"(
Texture2D tex : register(t0);
SamplerState pointClamp : register(s4);
float4 TexturePS(VSOut i) : SV_Target { return tex.Sample(pointClamp, i.uv); }
)";

const std::string BUFFER_SRC = std::string(FULL_VS) + R"(
cbuffer Params : register(b0) { uint element; };
StructuredBuffer<float4> items : register(t8);
float4 BufferPS(VSOut i) : SV_Target { return items[element]; }
)";

const std::string COMPUTE_SRC = R"(
cbuffer Params : register(b0) { float base; };
RWStructuredBuffer<float4> outItems : register(u0);
[numthreads(4, 1, 1)]
void FillCS(uint3 id : SV_DispatchThreadID)
{
    outItems[id.x] = float4(base + id.x * 0.125, 0.25, 0.0, 1.0);
}
)";

PipelineDesc color_pipeline(BlendMode blend, std::string_view name = "test.color") {
  return {name, COLOR_SRC, "FullVS", "ColorPS", blend};
}

std::span<const uint8_t> bytes_of(const auto& value) {
  return {reinterpret_cast<const uint8_t*>(&value), sizeof(value)};
}

struct ColorConstants {
  float color[4];
  float scale;
};
static_assert(sizeof(ColorConstants) == 20);

class GpuDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device = test::make_test_device();
    ASSERT_TRUE(device);
  }

  uint32_t target(TextureFormat format, uint32_t w = 8, uint32_t h = 6) {
    Result<uint32_t> id = device->create_texture({w, h, format, false, true}, std::nullopt);
    EXPECT_TRUE(id.ok()) << (id.ok() ? "" : id.error());
    return id.value_or(0);
  }

  std::vector<uint8_t> read(uint32_t id) {
    Result<std::vector<uint8_t>> bytes = device->read_back_texture(id);
    EXPECT_TRUE(bytes.ok()) << (bytes.ok() ? "" : bytes.error());
    return bytes.value_or({});
  }

  void draw_color(uint32_t pipeline, std::array<float, 4> color, float scale = 1.0f) {
    ColorConstants c{{color[0], color[1], color[2], color[3]}, scale};
    DrawCall call;
    call.constants = bytes_of(c);
    call.pipeline = pipeline;
    call.vertex_count = 3;
    device->draw(call);
  }

  std::unique_ptr<VulkanDevice> device;
};

TEST_F(GpuDeviceTest, FreshDeviceState) {
  EXPECT_EQ(device->null_texture(), 1u);
  EXPECT_EQ(device->target_size(), std::make_pair(0u, 0u));
  EXPECT_EQ(device->begin_scope(), 1u);
  EXPECT_FALSE(device->adapter_name.empty());
}

TEST_F(GpuDeviceTest, ClearAndReadBackEachFormat) {
  struct Case {
    TextureFormat format;
    std::vector<uint8_t> pixel;
  };
  // Red at full alpha; both 8-bit four-channel formats read back as B, G, R, A.
  const Case cases[] = {
      {TextureFormat::Bgra8, {0, 0, 255, 255}},
      {TextureFormat::Rgba8, {0, 0, 255, 255}},
      {TextureFormat::R8, {255}},
      {TextureFormat::Rgba16Float, {0x00, 0x3C, 0, 0, 0, 0, 0x00, 0x3C}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.format));
    uint32_t id = target(c.format, 5, 3);
    device->begin_pass(PassTarget::of_texture(id), ClearColor{1, 0, 0, 1});
    EXPECT_EQ(device->target_size(), std::make_pair(5u, 3u));
    std::vector<uint8_t> bytes = read(id);
    ASSERT_EQ(bytes.size(), 15 * c.pixel.size());
    for (size_t p = 0; p < 15; ++p) {
      ASSERT_TRUE(std::equal(c.pixel.begin(), c.pixel.end(), bytes.begin() + p * c.pixel.size()))
          << "pixel " << p;
    }
  }
}

TEST_F(GpuDeviceTest, DrawWithTwentyBytesOfConstants) {
  EXPECT_EQ(VulkanDevice::constant_block_size(20), 32u);
  EXPECT_EQ(VulkanDevice::constant_block_size(16), 16u);
  EXPECT_EQ(VulkanDevice::constant_block_size(1), 16u);
  Result<uint32_t> pipeline = device->create_render_pipeline(color_pipeline(BlendMode::Replace));
  ASSERT_TRUE(pipeline.ok()) << pipeline.error();
  uint32_t id = target(TextureFormat::Bgra8);
  device->begin_pass(PassTarget::of_texture(id), ClearColor{0, 0, 0, 0});
  draw_color(*pipeline, {0.2f, 0.4f, 0.6f, 1.0f}, 0.5f);
  std::vector<uint8_t> px = read(id);
  ASSERT_EQ(px.size(), 8u * 6 * 4);
  // 0.1, 0.2, 0.3, 0.5 in B, G, R, A order.
  EXPECT_NEAR(px[0], 77, 1);
  EXPECT_NEAR(px[1], 51, 1);
  EXPECT_NEAR(px[2], 26, 1);
  EXPECT_NEAR(px[3], 128, 1);
  EXPECT_EQ(std::memcmp(px.data(), px.data() + px.size() - 4, 4), 0);
}

}  // namespace
}  // namespace bw
