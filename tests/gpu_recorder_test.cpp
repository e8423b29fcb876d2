// The recording device: which shader jobs an effect asks for, and its cheap fake resources.

#include <gtest/gtest.h>

#include "render/shader_recorder.h"

namespace bw {
namespace {

constexpr std::string_view SOURCE = "float4 VS() : SV_Position { return 0; }";

// A stand-in for an effect's prepare and draw.
void prepare(GpuDevice& device) {
  uint32_t scope = device.begin_scope();
  device.set_scope(scope);
  ASSERT_TRUE(device.create_render_pipeline({"fx.main", SOURCE, "MainVS", "MainPS"}).ok());
  ASSERT_TRUE(device.create_render_pipeline({"fx.glow", SOURCE, "GlowVS", "GlowPS"}).ok());
  ASSERT_TRUE(device.create_compute_pipeline({"fx.sim", SOURCE, "SimCS"}).ok());
  device.draw({});  // before any pass, with nothing bound
  uint32_t textures[] = {99, 98};
  DrawCall call;
  call.textures = textures;
  call.pipeline = 17;
  device.begin_pass(PassTarget::output(), ClearColor{});
  device.draw(call);
  device.dispatch({});
}

TEST(ShaderRecorder, RecordsEachPipelinesShadersOnce) {
  ShaderRecorder recorder(1040, 704);
  recorder.jobs.push_back({SOURCE, "OwnerVS", "vs_5_0"});
  prepare(recorder);
  prepare(recorder);  // names repeat: nothing new
  const std::vector<ShaderJob> expected = {
      {SOURCE, "OwnerVS", "vs_5_0"}, {SOURCE, "MainVS", "vs_5_0"}, {SOURCE, "MainPS", "ps_5_0"},
      {SOURCE, "GlowVS", "vs_5_0"},  {SOURCE, "GlowPS", "ps_5_0"}, {SOURCE, "SimCS", "cs_5_0"},
  };
  EXPECT_EQ(recorder.jobs, expected);
  EXPECT_EQ(*recorder.create_render_pipeline({"fx.glow", "", "", ""}), 1u);
  EXPECT_EQ(*recorder.create_compute_pipeline({"fx.sim", "", ""}), 0u);
  // Another name with the same shaders records them again; deduplication is the owner's.
  EXPECT_EQ(*recorder.create_render_pipeline({"fx.copy", SOURCE, "MainVS", "MainPS"}), 2u);
  EXPECT_EQ(recorder.jobs.size(), expected.size() + 2);
  EXPECT_EQ(recorder.target_size(), std::make_pair(1040u, 704u));
}

TEST(ShaderRecorder, FakeResourcesAndItsThreeChecks) {
  ShaderRecorder recorder(320, 220);
  EXPECT_EQ(recorder.null_texture(), 0u);
  EXPECT_EQ(recorder.begin_scope(), 1u);
  EXPECT_EQ(recorder.begin_scope(), 2u);
  const uint8_t four[4] = {};
  EXPECT_EQ(*recorder.create_texture({1, 1, TextureFormat::Rgba8}, std::span(four)), 1u);
  EXPECT_EQ(recorder.create_texture({2, 1, TextureFormat::Rgba8}, std::span(four)).error(),
            "纹理数据长度不足");
  EXPECT_EQ(*recorder.create_texture({512, 512, TextureFormat::Rgba8}, std::nullopt), 2u);
  EXPECT_EQ(*recorder.create_texture_array({1, 1, 4, 1, TextureFormat::R8}, four), 3u);
  EXPECT_EQ(recorder.create_texture_array({1, 1, 0, 1, TextureFormat::R8}, four).error(),
            "纹理数组参数无效或数据长度不足");
  EXPECT_EQ(recorder.create_texture_array({1, 1, 5, 1, TextureFormat::R8}, four).error(),
            "纹理数组参数无效或数据长度不足");
  EXPECT_TRUE(recorder.write_texture(1234, {}).ok());

  EXPECT_EQ(recorder.write_buffer(0, four).error(), "缓冲不存在");
  EXPECT_EQ(*recorder.create_buffer(6, 1), 0u);  // no stride check here
  EXPECT_TRUE(recorder.write_buffer(0, four).ok());
  EXPECT_EQ(recorder.write_buffer(1, four).error(), "缓冲不存在");
  EXPECT_EQ(*recorder.create_rw_buffer(16, 0), 1u);
  EXPECT_TRUE(recorder.write_buffer(1, four).ok());

  Result<uint32_t> non_ascii =
      recorder.create_render_pipeline({"fx.bad", "// \xE2\x80\x94", "VS", "PS"});
  EXPECT_EQ(non_ascii.error(), "fx.bad 的 HLSL 含非 ASCII 字符");
  EXPECT_EQ(recorder.create_compute_pipeline({"fx.bad", "\xFF", "CS"}).error(),
            "fx.bad 的 HLSL 含非 ASCII 字符");
  EXPECT_TRUE(recorder.jobs.empty());
}

}  // namespace
}  // namespace bw
