// The Vulkan device on lavapipe: creation, passes, draws, dispatches, resources and read-back.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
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

  // The play's road: a read-back started behind the recorded work, then waited for.
  std::vector<uint8_t> read_overlapped(uint32_t id) {
    Result<uint64_t> ticket = device->start_read_back(id);
    EXPECT_TRUE(ticket.ok()) << (ticket.ok() ? "" : ticket.error());
    if (!ticket.ok()) return {};
    std::optional<Result<std::vector<uint8_t>>> bytes = device->take_read_back(*ticket, true);
    EXPECT_TRUE(bytes && bytes->ok());
    return bytes && bytes->ok() ? **bytes : std::vector<uint8_t>{};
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
  EXPECT_FALSE(device->description.adapter_name.empty());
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
  // Empty constants bind nothing new: b0 keeps what the previous draw bound.
  uint32_t second = target(TextureFormat::Bgra8);
  device->begin_pass(PassTarget::of_texture(second), ClearColor{0, 0, 0, 0});
  DrawCall call;
  call.pipeline = *pipeline;
  call.vertex_count = 3;
  device->draw(call);
  std::vector<uint8_t> kept = read(second);
  EXPECT_EQ(std::vector<uint8_t>(kept.begin(), kept.begin() + 4),
            std::vector<uint8_t>(px.begin(), px.begin() + 4));
}

// Premultiplied source (0.5, 0, 0, 0.5) over destination (0, 0, 0.5, 0.5), B, G, R, A bytes.
TEST_F(GpuDeviceTest, BlendModesOverKnownDestination) {
  struct Case {
    BlendMode mode;
    const char* name;
    std::array<float, 4> rgba;
  };
  const Case cases[] = {
      {BlendMode::Over, "test.blend.over", {0.5f, 0, 0.25f, 0.75f}},
      {BlendMode::AddColor, "test.blend.addcolor", {0.5f, 0, 0.5f, 0.75f}},
      {BlendMode::Add, "test.blend.add", {0.5f, 0, 0.5f, 1.0f}},
      {BlendMode::Replace, "test.blend.replace", {0.5f, 0, 0, 0.5f}},
      {BlendMode::Under, "test.blend.under", {0.25f, 0, 0.5f, 0.75f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<uint32_t> pipeline = device->create_render_pipeline(color_pipeline(c.mode, c.name));
    ASSERT_TRUE(pipeline.ok()) << pipeline.error();
    uint32_t id = target(TextureFormat::Bgra8, 4, 4);
    device->begin_pass(PassTarget::of_texture(id), ClearColor{0, 0, 0.5f, 0.5f});
    draw_color(*pipeline, {0.5f, 0, 0, 0.5f});
    std::vector<uint8_t> px = read(id);
    ASSERT_EQ(px.size(), 64u);
    EXPECT_NEAR(px[0], c.rgba[2] * 255, 1.5);
    EXPECT_NEAR(px[1], c.rgba[1] * 255, 1.5);
    EXPECT_NEAR(px[2], c.rgba[0] * 255, 1.5);
    EXPECT_NEAR(px[3], c.rgba[3] * 255, 1.5);
  }
}

// A mode above 4 keeps the blend state of the draw before it.
TEST_F(GpuDeviceTest, UnknownBlendModeKeepsPreviousState) {
  Result<uint32_t> add = device->create_render_pipeline(color_pipeline(BlendMode::Add, "t.add"));
  Result<uint32_t> keep = device->create_render_pipeline(color_pipeline(BlendMode(9), "t.keep"));
  ASSERT_TRUE(add.ok() && keep.ok());
  uint32_t id = target(TextureFormat::Bgra8, 4, 4);
  device->begin_pass(PassTarget::of_texture(id), ClearColor{0, 0, 0, 0});
  draw_color(*add, {0.25f, 0, 0, 0.25f});
  draw_color(*keep, {0.25f, 0, 0, 0.25f});
  std::vector<uint8_t> px = read(id);
  EXPECT_NEAR(px[2], 128, 1.5);  // 0.25 + 0.25 added, not replaced
  EXPECT_NEAR(px[3], 128, 1.5);
}

TEST_F(GpuDeviceTest, BufferGrowsOnWriteAndKeepsItsId) {
  Result<uint32_t> buffer = device->create_buffer(16, 4);
  ASSERT_TRUE(buffer.ok()) << buffer.error();
  std::vector<float> items(25, 0.0f);  // 100 bytes: six whole elements and a quarter
  for (int i = 0; i < 6; ++i) items[i * 4] = 0.1f * i, items[i * 4 + 3] = 1.0f;
  ASSERT_TRUE(device->write_buffer(*buffer, {reinterpret_cast<const uint8_t*>(items.data()), 100}));
  Result<std::vector<uint8_t>> content = device->read_back_buffer(*buffer);
  ASSERT_TRUE(content.ok()) << content.error();
  EXPECT_EQ(content->size(), 8u * 16);  // grown to the next power of two
  EXPECT_EQ(std::memcmp(content->data(), items.data(), 100), 0);
  // 64 bytes fit; nothing grows.
  ASSERT_TRUE(device->write_buffer(*buffer, {reinterpret_cast<const uint8_t*>(items.data()), 64}));
  EXPECT_EQ(device->read_back_buffer(*buffer)->size(), 8u * 16);

  Result<uint32_t> pipeline =
      device->create_render_pipeline({"test.buffer", BUFFER_SRC, "FullVS", "BufferPS"});
  ASSERT_TRUE(pipeline.ok()) << pipeline.error();
  uint32_t id = target(TextureFormat::Rgba8, 2, 2);
  device->begin_pass(PassTarget::of_texture(id), ClearColor{0, 0, 0, 0});
  uint32_t element[4] = {5, 0, 0, 0};
  uint32_t buffers[] = {*buffer};
  DrawCall call;
  call.constants = bytes_of(element);
  call.buffers = buffers;
  call.pipeline = *pipeline;
  call.vertex_count = 3;
  call.instance_count = 0;  // taken as 1
  device->draw(call);
  std::vector<uint8_t> px = read(id);
  EXPECT_NEAR(px[2], 128, 1);  // element 5: red 0.5
  EXPECT_EQ(px[3], 255);

  Result<uint32_t> rw = device->create_rw_buffer(16, 4);
  ASSERT_TRUE(rw.ok());
  Result<void> refused =
      device->write_buffer(*rw, {reinterpret_cast<const uint8_t*>(items.data()), 16});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "GPU 读写缓冲不能从 CPU 写入");
  EXPECT_EQ(device->create_buffer(6, 1).error(), "结构化缓冲步长 6 必须是 4 的正整数倍");
  EXPECT_EQ(device->create_rw_buffer(0, 1).error(), "结构化缓冲步长 0 必须是 4 的正整数倍");
}

// Writes between draws reach only the draws after them, as on an immediate context.
TEST_F(GpuDeviceTest, WritesBetweenDrawsKeepSubmissionOrder) {
  Result<uint32_t> pipeline =
      device->create_render_pipeline({"test.buffer", BUFFER_SRC, "FullVS", "BufferPS"});
  Result<uint32_t> buffer = device->create_buffer(16, 1);
  ASSERT_TRUE(pipeline.ok() && buffer.ok());
  uint32_t first = target(TextureFormat::Bgra8, 2, 2), second = target(TextureFormat::Bgra8, 2, 2);
  uint32_t buffers[] = {*buffer};
  uint32_t element[4] = {0, 0, 0, 0};
  DrawCall call;
  call.constants = bytes_of(element);
  call.buffers = buffers;
  call.pipeline = *pipeline;
  call.vertex_count = 3;
  const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
  ASSERT_TRUE(device->write_buffer(*buffer, bytes_of(red)));
  device->begin_pass(PassTarget::of_texture(first), std::nullopt);
  device->draw(call);
  ASSERT_TRUE(device->write_buffer(*buffer, bytes_of(green)));
  device->begin_pass(PassTarget::of_texture(second), std::nullopt);
  device->draw(call);
  EXPECT_EQ(read(first)[2], 255);
  EXPECT_EQ(read(second)[1], 255);
}

TEST_F(GpuDeviceTest, ReleasedTextureSamplesGrey) {
  Result<uint32_t> pipeline =
      device->create_render_pipeline({"test.texture", TEXTURE_SRC, "FullVS", "TexturePS"});
  ASSERT_TRUE(pipeline.ok()) << pipeline.error();
  uint32_t out = target(TextureFormat::Bgra8, 4, 4);  // scope 0: survives the release below
  uint32_t scope = device->begin_scope();
  const uint8_t white[4] = {255, 255, 255, 255};
  Result<uint32_t> tex = device->create_texture({1, 1, TextureFormat::Bgra8}, std::span(white));
  ASSERT_TRUE(tex.ok());
  device->release_scope(scope);
  EXPECT_EQ(device->write_texture(*tex, white).error(), "纹理不存在");
  device->begin_pass(PassTarget::of_texture(out), ClearColor{0, 0, 0, 0});
  uint32_t textures[] = {*tex};
  DrawCall call;
  call.textures = textures;
  call.pipeline = *pipeline;
  call.vertex_count = 3;
  device->draw(call);
  std::vector<uint8_t> px = read(out);
  EXPECT_EQ(px[0], 168);
  EXPECT_EQ(px[1], 162);
  EXPECT_EQ(px[2], 160);
  EXPECT_EQ(px[3], 255);
}

TEST_F(GpuDeviceTest, DispatchWritesBufferThatDrawReads) {
  Result<uint32_t> compute = device->create_compute_pipeline({"test.fill", COMPUTE_SRC, "FillCS"});
  ASSERT_TRUE(compute.ok()) << compute.error();
  Result<uint32_t> draw_pipeline =
      device->create_render_pipeline({"test.buffer", BUFFER_SRC, "FullVS", "BufferPS"});
  ASSERT_TRUE(draw_pipeline.ok()) << draw_pipeline.error();
  Result<uint32_t> rw = device->create_rw_buffer(16, 4);
  ASSERT_TRUE(rw.ok());
  uint32_t out = target(TextureFormat::Bgra8, 2, 2);
  device->begin_pass(PassTarget::of_texture(out), ClearColor{0, 0, 0, 0});
  float base[4] = {0.5f, 0, 0, 0};
  uint32_t buffers[] = {*rw, 999, 998, 997, 996, 995};  // only the first 4 are bound
  DispatchCall dispatch;
  dispatch.constants = bytes_of(base);
  dispatch.buffers = buffers;
  dispatch.pipeline = *compute;
  dispatch.groups_x = 0;  // taken as 1
  dispatch.groups_y = 0;
  dispatch.groups_z = 0;
  device->dispatch(dispatch);
  uint32_t element[4] = {2, 0, 0, 0};
  uint32_t read_buffers[] = {*rw};
  DrawCall call;
  call.constants = bytes_of(element);
  call.buffers = read_buffers;
  call.pipeline = *draw_pipeline;
  call.vertex_count = 3;
  device->draw(call);
  std::vector<uint8_t> px = read(out);
  EXPECT_NEAR(px[2], 191, 1);  // 0.5 + 2 * 0.125
  EXPECT_NEAR(px[1], 64, 1);
  EXPECT_EQ(px[3], 255);
  Result<std::vector<uint8_t>> raw = device->read_back_buffer(*rw);
  ASSERT_TRUE(raw.ok());
  float values[16];
  std::memcpy(values, raw->data(), sizeof values);
  EXPECT_FLOAT_EQ(values[12], 0.875f);
}

TEST_F(GpuDeviceTest, UnknownIdsAndPipelineIndexesAreHarmless) {
  uint32_t out = target(TextureFormat::Bgra8, 2, 2);
  device->begin_pass(PassTarget::of_texture(out), ClearColor{0, 1, 0, 1});
  DrawCall draw;
  draw.pipeline = 42;
  draw.vertex_count = 3;
  device->draw(draw);
  DispatchCall dispatch;
  dispatch.pipeline = 42;
  device->dispatch(dispatch);
  // A pass into something that is not a render target changes nothing.
  const uint8_t pixel[4] = {1, 2, 3, 4};
  Result<uint32_t> plain = device->create_texture({1, 1, TextureFormat::Bgra8}, std::span(pixel));
  ASSERT_TRUE(plain.ok());
  device->begin_pass(PassTarget::of_texture(*plain), ClearColor{1, 0, 0, 1});
  device->begin_pass(PassTarget::of_texture(12345), ClearColor{1, 0, 0, 1});
  device->begin_pass(PassTarget{7, 0}, ClearColor{1, 0, 0, 1});  // an output that is not set
  EXPECT_EQ(device->target_size(), std::make_pair(2u, 2u));
  device->release_scope(12345);
  device->release_scope(0);
  EXPECT_EQ(device->write_texture(777, pixel).error(), "纹理不存在");
  EXPECT_EQ(device->write_buffer(777, pixel).error(), "缓冲不存在");
  EXPECT_EQ(device->read_back_texture(777).error(), "纹理不存在");
  // Draws with ids that name nothing still draw: textures fall back, buffers read nothing.
  Result<uint32_t> pipeline =
      device->create_render_pipeline({"test.texture", TEXTURE_SRC, "FullVS", "TexturePS"});
  ASSERT_TRUE(pipeline.ok());
  uint32_t textures[10] = {555, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  uint32_t buffers[6] = {1, 2, 3, 4, 5, 6};
  draw.pipeline = *pipeline;
  draw.textures = textures;
  draw.buffers = buffers;
  device->draw(draw);
  std::vector<uint8_t> px = read(out);
  EXPECT_EQ(px[0], 168);
  EXPECT_EQ(device->read_back_texture(device->null_texture())->at(0), 168);
}

TEST_F(GpuDeviceTest, PipelineOfSameNameIsNotCompiledAgain) {
  Result<uint32_t> first = device->create_render_pipeline(color_pipeline(BlendMode::Over));
  ASSERT_TRUE(first.ok()) << first.error();
  // The second source would not even compile; the name alone decides.
  Result<uint32_t> again = device->create_render_pipeline(
      {"test.color", "this is not HLSL", "Nope", "Nothing", BlendMode::Add});
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *first);
  Result<uint32_t> second =
      device->create_render_pipeline({"test.texture", TEXTURE_SRC, "FullVS", "TexturePS"});
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, *first + 1);
  Result<uint32_t> compute = device->create_compute_pipeline({"test.fill", COMPUTE_SRC, "FillCS"});
  ASSERT_TRUE(compute.ok());
  EXPECT_EQ(*compute, 0u);

  Result<uint32_t> non_ascii = device->create_render_pipeline(
      {"test.utf8", "float4 PS() : SV_Target { return 1; } // \xC3\xA9", "VS", "PS"});
  ASSERT_FALSE(non_ascii.ok());
  EXPECT_EQ(non_ascii.error(), "test.utf8 的 HLSL 含非 ASCII 字符");
  Result<uint32_t> broken = device->create_render_pipeline(
      {"test.broken", "float4 BrokenPS() : SV_Target { return undefinedThing; }", "BrokenVS",
       "BrokenPS"});
  ASSERT_FALSE(broken.ok());
  EXPECT_TRUE(broken.error().starts_with("HLSL 编译失败 (BrokenVS / vs_5_0): ")) << broken.error();
  // Failures leave the numbering alone.
  Result<uint32_t> third = device->create_render_pipeline(color_pipeline(BlendMode::Add, "t.3"));
  ASSERT_TRUE(third.ok());
  EXPECT_EQ(*third, *first + 2);
}

TEST_F(GpuDeviceTest, ScopesReleaseWhatTheyOwn) {
  const uint8_t pixel[4] = {1, 2, 3, 4};
  uint32_t scope_a = device->begin_scope();
  Result<uint32_t> tex_a = device->create_texture({1, 1, TextureFormat::Bgra8}, std::span(pixel));
  Result<uint32_t> buf_a = device->create_buffer(16, 1);
  uint32_t scope_b = device->begin_scope();
  Result<uint32_t> tex_b = device->create_texture({1, 1, TextureFormat::Bgra8}, std::span(pixel));
  ASSERT_TRUE(tex_a.ok() && buf_a.ok() && tex_b.ok());
  device->set_scope(scope_a);
  Result<uint32_t> tex_a2 = device->create_texture({1, 1, TextureFormat::Bgra8}, std::nullopt);
  ASSERT_TRUE(tex_a2.ok());
  device->release_scope(scope_a);
  EXPECT_FALSE(device->write_texture(*tex_a, pixel).ok());
  EXPECT_FALSE(device->write_texture(*tex_a2, pixel).ok());
  EXPECT_EQ(device->write_buffer(*buf_a, pixel).error(), "缓冲不存在");
  EXPECT_TRUE(device->write_texture(*tex_b, pixel).ok());
  // The released scope was current: what comes next belongs to no scope and outlives releases.
  Result<uint32_t> loose = device->create_texture({1, 1, TextureFormat::Bgra8}, std::nullopt);
  ASSERT_TRUE(loose.ok());
  device->release_scope(scope_b);
  device->release_scope(scope_a);
  EXPECT_TRUE(device->write_texture(*loose, pixel).ok());
  EXPECT_FALSE(device->write_texture(*tex_b, pixel).ok());
  EXPECT_TRUE(device->write_texture(device->null_texture(), pixel).ok());
}

// Frames during a play: each read-back is started behind its frame and taken later, while the
// next frames are recorded into the same target and buffers.
TEST_F(GpuDeviceTest, OverlappedReadBacksKeepEachFrame) {
  Result<uint32_t> pipeline = device->create_render_pipeline(color_pipeline(BlendMode::Replace));
  ASSERT_TRUE(pipeline.ok());
  const uint32_t frame = target(TextureFormat::Bgra8, 4, 3);
  const uint32_t rgba = target(TextureFormat::Rgba8, 2, 2);
  std::vector<uint64_t> tickets;
  for (int i = 0; i < 6; ++i) {
    device->begin_pass(PassTarget::of_texture(frame), std::nullopt);
    draw_color(*pipeline, {float(i) / 8, 0, 1, 1});
    Result<uint64_t> ticket = device->start_read_back(frame);
    ASSERT_TRUE(ticket.ok()) << ticket.error();
    tickets.push_back(*ticket);
    EXPECT_EQ(device->read_backs_in_flight(), size_t(i + 1));
  }
  // Taken out of order, and one forgotten: every frame keeps its own pixels.
  device->drop_read_back(tickets[1]);
  for (int i : {4, 0, 5, 2, 3}) {
    std::optional<Result<std::vector<uint8_t>>> bytes = device->take_read_back(tickets[i], true);
    ASSERT_TRUE(bytes && bytes->ok());
    ASSERT_EQ((*bytes)->size(), 4u * 3 * 4);
    EXPECT_NEAR((**bytes)[2], i / 8.0 * 255, 1.0) << "frame " << i;
    EXPECT_EQ((**bytes)[0], 255);
  }
  std::optional<Result<std::vector<uint8_t>>> again = device->take_read_back(tickets[0], false);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->ok());
  EXPECT_EQ(device->read_backs_in_flight(), 0u);
  // An Rgba8 texture comes back as B, G, R, A like the immediate read-back.
  device->begin_pass(PassTarget::of_texture(rgba), ClearColor{1, 0, 0, 1});
  const std::vector<uint8_t> red = read_overlapped(rgba);
  ASSERT_EQ(red.size(), 2u * 2u * 4u);
  EXPECT_EQ(red[2], 255);
  EXPECT_EQ(read(rgba), red);
}

// Work recorded after the last read-back (a texture made and cleared, as a surface going back to
// the pool does) is run by the release and does not keep the pipelines alive.
TEST_F(GpuDeviceTest, WorkOnlyRecordedDoesNotHoldTheReleaseBack) {
  Result<uint32_t> pipeline = device->create_render_pipeline(color_pipeline(BlendMode::Replace));
  ASSERT_TRUE(pipeline.ok());
  const uint32_t frame = target(TextureFormat::Bgra8, 4, 3);
  device->begin_pass(PassTarget::of_texture(frame), std::nullopt);
  draw_color(*pipeline, {0, 0, 0, 1});
  ASSERT_FALSE(read(frame).empty());
  (void)target(TextureFormat::Bgra8, 5, 7);
  EXPECT_EQ(device->release_idle_memory(), 0u) << "drawn with since the last release";
  (void)target(TextureFormat::Bgra8, 5, 7);
  EXPECT_EQ(device->release_idle_memory(), 1u);
  EXPECT_EQ(device->transfer_bytes(), 0u);
}

// Idle memory goes only while nothing waits on the device, and a pipeline goes only once a whole
// period between releases passed without a draw with it; what was dropped is built again on the
// next draw, which still draws and reads back the right pixels.
TEST_F(GpuDeviceTest, ReleasedPipelinesAndReadBackCopiesComeBackOnTheNextDraw) {
  Result<uint32_t> pipeline = device->create_render_pipeline(color_pipeline(BlendMode::Replace));
  ASSERT_TRUE(pipeline.ok());
  const uint32_t frame = target(TextureFormat::Bgra8, 4, 3);
  device->begin_pass(PassTarget::of_texture(frame), std::nullopt);
  draw_color(*pipeline, {0, 0, 0, 1});
  Result<uint64_t> waiting = device->start_read_back(frame);
  ASSERT_TRUE(waiting.ok());
  EXPECT_EQ(device->release_idle_memory(), 0u) << "a read-back not yet taken keeps everything";
  ASSERT_TRUE(device->take_read_back(*waiting, true));
  EXPECT_EQ(device->release_idle_memory(), 0u) << "drawn with since the last release";
  EXPECT_EQ(device->release_idle_memory(), 1u);
  EXPECT_EQ(device->release_idle_memory(), 0u);

  const uint64_t built = device->pipelines_built();
  device->begin_pass(PassTarget::of_texture(frame), std::nullopt);
  draw_color(*pipeline, {0, 1, 0, 1});
  const std::vector<uint8_t> bytes = read_overlapped(frame);
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(device->pipelines_built(), built + 1);
  EXPECT_EQ(bytes[1], 255);
  EXPECT_EQ(bytes[2], 0);
  EXPECT_EQ(read(frame), bytes);
}

// After a burst of frames every batch has its upload arena and read-back copy; a release gives all
// of them back, and the next play makes them again: an upload, frames overlapping their read-backs
// and a texture larger than one arena all come back with the right pixels.
TEST_F(GpuDeviceTest, ReleaseGivesBackArenasAndReadBackCopiesAndTheNextPlayMakesThemAgain) {
  Result<uint32_t> pipeline = device->create_render_pipeline(color_pipeline(BlendMode::Replace));
  ASSERT_TRUE(pipeline.ok());
  const uint32_t frame = target(TextureFormat::Bgra8, 64, 48);
  auto burst = [&](int frames) {
    std::vector<uint64_t> tickets;
    for (int i = 0; i < frames; ++i) {
      device->begin_pass(PassTarget::of_texture(frame), std::nullopt);
      draw_color(*pipeline, {0, float(i) / 8, 1, 1});
      Result<uint64_t> ticket = device->start_read_back(frame);
      EXPECT_TRUE(ticket.ok()) << ticket.error();
      tickets.push_back(ticket.value_or(0));
    }
    EXPECT_EQ(device->read_backs_in_flight(), size_t(frames)) << "each frame's read-back overlaps";
    for (int i = 0; i < frames; ++i) {
      std::optional<Result<std::vector<uint8_t>>> bytes = device->take_read_back(tickets[i], true);
      ASSERT_TRUE(bytes && bytes->ok());
      EXPECT_NEAR((**bytes)[1], i / 8.0 * 255, 1.0) << "frame " << i;
      EXPECT_EQ((**bytes)[0], 255);
    }
  };
  burst(6);
  EXPECT_GE(device->transfer_bytes(), VkDeviceSize(4 * (4 << 20)));
  device->release_idle_memory();
  EXPECT_EQ(device->transfer_bytes(), 0u);

  burst(3);
  EXPECT_GT(device->transfer_bytes(), 0u);
  device->release_idle_memory();
  EXPECT_EQ(device->transfer_bytes(), 0u);
  const uint32_t w = 1200, h = 1000;  // 4.6 MB, more than one arena holds
  std::vector<uint8_t> pixels(size_t(w) * h * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 + i / 4096);
  Result<uint32_t> big = device->create_texture({w, h, TextureFormat::Bgra8, false, false},
                                                std::span<const uint8_t>(pixels));
  ASSERT_TRUE(big.ok()) << big.error();
  EXPECT_EQ(read(*big), pixels);
}

// A play's frame: the window picture's upload, its passes and the read-back that follows them
// reach the queue as one submission, in recording order.
TEST_F(GpuDeviceTest, FrameUploadPassesAndReadBackAreOneSubmission) {
  Result<uint32_t> pipeline = device->create_render_pipeline(color_pipeline(BlendMode::Replace));
  ASSERT_TRUE(pipeline.ok());
  const uint32_t under = target(TextureFormat::Bgra8, 4, 3);
  const uint32_t frame = target(TextureFormat::Bgra8, 4, 3);
  device->begin_pass(PassTarget::of_texture(frame), std::nullopt);
  draw_color(*pipeline, {0, 0, 0, 1});
  read(frame);  // the pipeline's first use is behind us
  const uint64_t before = device->submissions();
  const uint64_t built = device->pipelines_built();
  const std::vector<uint8_t> picture(4 * 3 * 4, 77);
  Result<uint32_t> uploaded =
      device->create_texture({4, 3, TextureFormat::Bgra8}, std::span(picture));
  ASSERT_TRUE(uploaded.ok());
  device->begin_pass(PassTarget::of_texture(under), ClearColor{0, 0, 0, 0});
  draw_color(*pipeline, {0, 1, 0, 1});
  device->begin_pass(PassTarget::of_texture(frame), std::nullopt);
  draw_color(*pipeline, {0.5f, 0, 0, 1});
  const std::vector<uint8_t> bytes = read_overlapped(frame);
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(device->submissions(), before + 1);
  EXPECT_EQ(device->pipelines_built(), built);
  EXPECT_NEAR(bytes[2], 128, 1.0);
  EXPECT_EQ(bytes[1], 0);
  EXPECT_EQ(read(*uploaded), picture);
  EXPECT_EQ(read(under)[1], 255);
}

// Uploads larger than the upload space stay in one submission; the pixels arrive intact.
TEST_F(GpuDeviceTest, LargeUploadsInOneBatch) {
  const uint32_t side = 1200;  // 5.5 MiB each, more than the first upload space
  std::vector<uint8_t> a(size_t(side) * side * 4, 7), b(size_t(side) * side * 4, 9);
  Result<uint32_t> ta = device->create_texture({side, side, TextureFormat::Bgra8}, std::span(a));
  Result<uint32_t> tb = device->create_texture({side, side, TextureFormat::Bgra8}, std::span(b));
  ASSERT_TRUE(ta.ok() && tb.ok());
  EXPECT_EQ(read(*ta), a);
  EXPECT_EQ(read(*tb), b);
}

TEST_F(GpuDeviceTest, SharedTextureIsMadeOnceAndOutlivesScopes) {
  const uint8_t pixel[4] = {10, 20, 30, 40};
  int made = 0;
  auto pixels = [&] {
    ++made;
    return std::span<const uint8_t>(pixel);
  };
  const uint32_t scope = device->begin_scope();
  Result<uint32_t> first = device->shared_texture("test.shared", {1, 1}, pixels);
  ASSERT_TRUE(first.ok()) << first.error();
  device->release_scope(scope);
  device->begin_scope();
  Result<uint32_t> second = device->shared_texture("test.shared", {1, 1}, pixels);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(read(*second), std::vector<uint8_t>(pixel, pixel + 4));
  Result<uint32_t> other = device->shared_texture("test.other", {1, 1}, pixels);
  ASSERT_TRUE(other.ok());
  EXPECT_NE(*other, *first);
  EXPECT_EQ(made, 2);
}

TEST_F(GpuDeviceTest, FailedCreationUsesNoId) {
  const uint8_t three[3] = {1, 2, 3};
  Result<uint32_t> short_data =
      device->create_texture({1, 1, TextureFormat::Rgba8}, std::span(three));
  ASSERT_FALSE(short_data.ok());
  EXPECT_EQ(short_data.error(), "纹理数据长度不足：需要 4，实际 3");
  EXPECT_EQ(device->create_texture({0, 4, TextureFormat::Rgba8}, std::nullopt).error(),
            "纹理尺寸为 0");
  EXPECT_EQ(device->create_texture_array({2, 2, 0, 1, TextureFormat::Rgba8}, three).error(),
            "纹理数组尺寸为 0");
  EXPECT_EQ(device
                ->create_texture_array({1, 1, 2, 1, TextureFormat::R8},
                                       std::span<const uint8_t>(three, 1))
                .error(),
            "纹理数组数据长度不足：需要 2，实际 1");
  Result<uint32_t> next = device->create_texture({1, 1, TextureFormat::Rgba8}, std::nullopt);
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(*next, 2u);  // the grey fallback is 1
}

const std::string ARRAY_SRC = std::string(FULL_VS) + R"(
cbuffer Params : register(b0) { float layer; float lod; };
Texture2DArray atlas : register(t0);
Texture2D plain : register(t1);
SamplerState linearClampMip : register(s1);
float4 ArrayPS(VSOut i) : SV_Target
{
    float4 a = atlas.SampleLevel(linearClampMip, float3(i.uv, layer), lod);
    float4 b = plain.SampleLevel(linearClampMip, i.uv, lod);
    return float4(a.r, b.g, 0, 1);
}
)";

// Array layers sample by index, and blit-generated mips average the level above.
TEST_F(GpuDeviceTest, TextureArraysAndMips) {
  Result<uint32_t> pipeline =
      device->create_render_pipeline({"test.array", ARRAY_SRC, "FullVS", "ArrayPS"});
  ASSERT_TRUE(pipeline.ok()) << pipeline.error();
  std::vector<uint8_t> layers(2 * 4 * 4 * 4, 0);
  for (size_t p = 0; p < 16; ++p) layers[64 + p * 4 + 0] = 200;  // layer 1: R = 200 (R, G, B, A)
  Result<uint32_t> atlas = device->create_texture_array({4, 4, 2, 3, TextureFormat::Rgba8}, layers);
  ASSERT_TRUE(atlas.ok()) << atlas.error();
  std::vector<uint8_t> checker(4 * 4 * 4, 0);
  for (size_t p = 0; p < 16; ++p) checker[p * 4 + 1] = ((p + p / 4) % 2) ? 255 : 0;
  Result<uint32_t> plain =
      device->create_texture({4, 4, TextureFormat::Rgba8, true, false}, std::span(checker));
  ASSERT_TRUE(plain.ok()) << plain.error();
  EXPECT_EQ(device->write_texture(*atlas, layers).error(), "纹理数组不能改写");
  EXPECT_EQ(device->read_back_texture(*atlas).error(), "纹理数组不能读回");

  uint32_t out = target(TextureFormat::Bgra8, 2, 2);
  device->begin_pass(PassTarget::of_texture(out), ClearColor{0, 0, 0, 0});
  float params[4] = {1.0f, 2.0f, 0, 0};  // layer 1, level 2 (1x1: the average)
  uint32_t textures[] = {*atlas, *plain};
  DrawCall call;
  call.constants = bytes_of(params);
  call.textures = textures;
  call.pipeline = *pipeline;
  call.vertex_count = 3;
  device->draw(call);
  std::vector<uint8_t> px = read(out);
  EXPECT_NEAR(px[2], 200, 1);
  EXPECT_NEAR(px[1], 128, 2);
}

TEST_F(GpuDeviceTest, OutputTargetAndSwapRedBlue) {
  uint32_t out = target(TextureFormat::Rgba8, 3, 2);
  const uint8_t pixel[4] = {1, 2, 3, 4};
  Result<uint32_t> plain = device->create_texture({1, 1, TextureFormat::Bgra8}, std::span(pixel));
  EXPECT_EQ(device->set_output_texture(999).error(), "输出纹理不存在");
  EXPECT_EQ(device->set_output_texture(*plain).error(), "输出纹理不是渲染目标");
  ASSERT_TRUE(device->set_output_texture(out));
  EXPECT_EQ(device->target_size(), std::make_pair(3u, 2u));
  device->begin_pass(PassTarget::output(), ClearColor{0, 0, 1, 1});
  EXPECT_EQ(read(out)[0], 255);                                  // blue comes back first
  device->begin_pass(PassTarget{7, 0}, ClearColor{0, 1, 0, 1});  // an unknown kind is the output
  EXPECT_EQ(read(out)[1], 255);
  device->clear_output();
  EXPECT_EQ(device->target_size(), std::make_pair(3u, 2u));  // the size of the last pass
  std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  swap_red_blue(bytes);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{3, 2, 1, 4, 7, 6, 5, 8, 9, 10}));
}

TEST_F(GpuDeviceTest, CacheOnlyModeQueuesMissesAndFails) {
  // A source no earlier run has cached: unique to this process.
  static const std::string source = COLOR_SRC + "// run " + std::to_string(getpid()) + "\n";
  std::vector<ShaderJob> queued;
  device->compile_now = false;
  device->queue_compiles = [&](const std::vector<ShaderJob>& jobs) {
    queued.insert(queued.end(), jobs.begin(), jobs.end());
  };
  PipelineDesc desc{"test.cache_only", source, "FullVS", "ColorPS"};
  Result<uint32_t> missing = device->create_render_pipeline(desc);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "着色器仍在后台编译：FullVS");
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0], (ShaderJob{source, "FullVS", "vs_5_0"}));
  // Once a background compile has stored both stages, the same call succeeds from the cache.
  ASSERT_TRUE(compile_hlsl({source, "FullVS", "vs_5_0"}).ok());
  ASSERT_TRUE(compile_hlsl({source, "ColorPS", "ps_5_0"}).ok());
  Result<uint32_t> ready = device->create_render_pipeline(desc);
  ASSERT_TRUE(ready.ok()) << ready.error();
  EXPECT_EQ(*ready, 0u);
  invalidate_cached_shader({source, "FullVS", "vs_5_0"});
  invalidate_cached_shader({source, "ColorPS", "ps_5_0"});
}

TEST(GpuDeviceCreation, AutoOnLavapipeResolvesAsSoftwareAdapter) {
  std::unique_ptr<VulkanDevice> device = test::make_test_device(GpuQuality::Auto);
  ASSERT_TRUE(device);
  if (!device->description.is_warp)
    GTEST_SKIP() << "a hardware adapter: " << device->description.adapter_name;
  EXPECT_FALSE(device->description.capable);
  GpuQuality expected =
      device->description.video_memory_mb >= 512 ? GpuQuality::Balanced : GpuQuality::Battery;
  EXPECT_EQ(device->description.tier, expected);
  EXPECT_EQ(device->description.raymarch_steps, expected == GpuQuality::Balanced ? 64u : 48u);
  Result<std::unique_ptr<VulkanDevice>> forced = create_gpu_device(GpuQuality::High, true);
  ASSERT_TRUE(forced.ok()) << forced.error();
  EXPECT_TRUE((*forced)->description.is_warp);
  EXPECT_EQ((*forced)->description.tier, GpuQuality::High);
  EXPECT_EQ((*forced)->description.raymarch_steps, 92u);
  EXPECT_FLOAT_EQ((*forced)->description.render_scale, 1.0f);
  EXPECT_FALSE((*forced)->description.capable);
}

TEST(GpuTier, ResolvesQualityFromAdapter) {
  constexpr uint64_t MiB = 1ull << 20;
  struct Case {
    GpuQuality quality;
    const char* name;
    uint64_t memory;
    bool cpu;
    GpuQuality tier;
    uint32_t steps;
    float scale;
    bool capable;
  };
  const Case cases[] = {
      {GpuQuality::Auto, "Microsoft Basic Render Driver", 0, false, GpuQuality::Battery, 48, 0.72f,
       false},
      {GpuQuality::Auto, "Microsoft Basic Render Driver", 1024 * MiB, false, GpuQuality::Balanced,
       64, 0.85f, false},
      {GpuQuality::Auto, "Some GPU", 1536 * MiB, false, GpuQuality::Balanced, 64, 0.85f, false},
      {GpuQuality::Auto, "Some GPU", 2048 * MiB, false, GpuQuality::High, 92, 1.0f, true},
      {GpuQuality::Auto, "my LLVMPIPE (LLVM 15)", 8192 * MiB, false, GpuQuality::Balanced, 64,
       0.85f, false},
      {GpuQuality::Auto, "SwiftShader Device", 8192 * MiB, true, GpuQuality::Balanced, 64, 0.85f,
       false},
      {GpuQuality::Auto, "Tiny GPU", 511 * MiB, false, GpuQuality::Battery, 48, 0.72f, false},
      {GpuQuality::High, "llvmpipe", 0, true, GpuQuality::High, 92, 1.0f, false},
      {GpuQuality::Battery, "Big GPU", 16384 * MiB, false, GpuQuality::Battery, 48, 0.72f, true},
      {GpuQuality(9), "Big GPU", 16384 * MiB, false, GpuQuality::High, 92, 1.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GpuTier t = resolve_gpu_tier(c.quality, c.name, c.memory, c.cpu);
    EXPECT_EQ(t.tier, c.tier);
    EXPECT_EQ(t.raymarch_steps, c.steps);
    EXPECT_FLOAT_EQ(t.render_scale, c.scale);
    EXPECT_EQ(t.capable, c.capable);
  }
}

const std::string ORIENTATION_SRC = std::string(FULL_VS) + R"(
float4 TopHalfVS(uint id : SV_VertexID) : SV_Position
{
    // A triangle over the upper half of clip space (+y is up, as the shaders assume).
    float2 p[3] = { float2(-1, 0), float2(-1, 3), float2(3, 0) };
    return float4(p[id], 0, 1);
}
float4 RedPS(float4 pos : SV_Position) : SV_Target { return float4(1, 0, 0, 1); }
float4 RowsPS(float4 pos : SV_Position) : SV_Target
{
    return pos.y < 2.0 ? float4(0, 1, 0, 1) : float4(0, 0, 1, 1);
}
)";

// Clip-space +y, SV_Position rows and texture rows all put row 0 at the top of the target.
TEST_F(GpuDeviceTest, OrientationMatchesTheShaders) {
  Result<uint32_t> top = device->create_render_pipeline(
      {"test.top", ORIENTATION_SRC, "TopHalfVS", "RedPS", BlendMode::Replace});
  Result<uint32_t> rows = device->create_render_pipeline(
      {"test.rows", ORIENTATION_SRC, "FullVS", "RowsPS", BlendMode::Replace});
  Result<uint32_t> sample =
      device->create_render_pipeline({"test.texture", TEXTURE_SRC, "FullVS", "TexturePS"});
  ASSERT_TRUE(top.ok() && rows.ok() && sample.ok()) << top.error();
  auto pixel = [](const std::vector<uint8_t>& px, int x, int y) {
    return std::vector<uint8_t>(px.begin() + (y * 4 + x) * 4, px.begin() + (y * 4 + x) * 4 + 4);
  };
  const std::vector<uint8_t> red = {0, 0, 255, 255}, blue = {255, 0, 0, 255},
                             green = {0, 255, 0, 255}, clear = {0, 0, 0, 0};

  uint32_t out = target(TextureFormat::Bgra8, 4, 4);
  device->begin_pass(PassTarget::of_texture(out), ClearColor{0, 0, 0, 0});
  DrawCall call;
  call.pipeline = *top;
  call.vertex_count = 3;
  device->draw(call);
  std::vector<uint8_t> px = read(out);
  EXPECT_EQ(pixel(px, 0, 0), red);
  EXPECT_EQ(pixel(px, 3, 1), red);
  EXPECT_EQ(pixel(px, 0, 2), clear);

  device->begin_pass(PassTarget::of_texture(out), std::nullopt);
  call.pipeline = *rows;
  device->draw(call);
  px = read(out);
  EXPECT_EQ(pixel(px, 1, 1), green);
  EXPECT_EQ(pixel(px, 1, 2), blue);

  // Texel rows top to bottom: the first uploaded row lands at the top.
  const uint8_t texels[16] = {0, 0, 255, 255, 0, 0, 255, 255, 255, 0, 0, 255, 255, 0, 0, 255};
  Result<uint32_t> tex = device->create_texture({2, 2, TextureFormat::Bgra8}, std::span(texels));
  ASSERT_TRUE(tex.ok());
  uint32_t textures[] = {*tex};
  call.pipeline = *sample;
  call.textures = textures;
  device->begin_pass(PassTarget::of_texture(out), std::nullopt);
  device->draw(call);
  px = read(out);
  EXPECT_EQ(pixel(px, 2, 0), red);
  EXPECT_EQ(pixel(px, 2, 3), blue);
}

// The Vulkan drivers mapped into this process, by file name.
std::set<std::string> mapped_vulkan_drivers() {
  std::ifstream maps("/proc/self/maps");
  std::set<std::string> out;
  std::string line;
  while (std::getline(maps, line)) {
    const size_t at = line.find("libvulkan_");
    if (at != std::string::npos) out.insert(line.substr(at));
  }
  return out;
}

// The loader maps every installed driver for an instance; the device keeps only its own, unless
// the user chose drivers through the loader's variables.
TEST(GpuDeviceDrivers, OnlyTheChosenDriverStaysMappedUnlessTheUserChose) {
  size_t manifests = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/share/vulkan/icd.d")) {
    manifests += entry.path().extension() == ".json";
  }
  if (manifests < 2) GTEST_SKIP() << "one Vulkan driver installed: nothing to leave out";
  // As main() does before any thread starts.
  reserve_vulkan_driver_choice();
  {
    auto device = create_gpu_device(GpuQuality::High, true);
    ASSERT_TRUE(device) << device.error();
    EXPECT_EQ(mapped_vulkan_drivers(), std::set<std::string>{"libvulkan_lvp.so"});
    EXPECT_STREQ(std::getenv("VK_LOADER_DRIVERS_SELECT"), "*");
    // The device made in the narrowed instance works.
    VulkanDevice& gpu = **device;
    Result<uint32_t> id =
        gpu.create_texture({1, 1, TextureFormat::Bgra8, false, true}, std::nullopt);
    ASSERT_TRUE(id.ok());
    gpu.begin_pass(PassTarget::of_texture(*id), ClearColor{1, 0, 0, 1});
    Result<std::vector<uint8_t>> bytes = gpu.read_back_texture(*id);
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(*bytes, (std::vector<uint8_t>{0, 0, 255, 255}));
  }
  ASSERT_EQ(setenv("VK_LOADER_DRIVERS_DISABLE", "*no-such-driver*", 1), 0);
  auto device = create_gpu_device(GpuQuality::High, true);
  unsetenv("VK_LOADER_DRIVERS_DISABLE");
  ASSERT_TRUE(device) << device.error();
  EXPECT_GE(mapped_vulkan_drivers().size(), 2u);
}

}  // namespace
}  // namespace bw
