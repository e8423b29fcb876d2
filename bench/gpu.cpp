// Figures of the GPU device: shader compile and cache-load times, and the frame time of a
// 1280x720 overlay pass (times the tier's render scale) of a 64-step pixel shader per tier.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "render/shader_cache.h"
#include "render/vulkan_device.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

const std::string MARCH_SRC = R"(
cbuffer Params : register(b0) { float time; uint steps; float2 size; };
struct VSOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };
VSOut MarchVS(uint id : SV_VertexID)
{
    VSOut o;
    float2 uv = float2((id << 1) & 2, id & 2);
    o.pos = float4(uv * float2(2, -2) + float2(-1, 1), 0, 1);
    o.uv = uv;
    return o;
}
float4 MarchPS(VSOut i) : SV_Target
{
    float2 c = (i.uv - 0.5) * float2(3.5, 2.0) - float2(0.5, 0);
    float2 z = 0;
    float acc = 0;
    [loop] for (uint k = 0; k < steps; ++k)
    {
        z = clamp(float2(z.x * z.x - z.y * z.y, 2 * z.x * z.y) + c, -4, 4);
        acc += exp(-dot(z, z)) * (0.5 + 0.5 * sin(time + k * 0.1));
    }
    float3 col = 0.5 + 0.5 * cos(acc * 0.2 + float3(0, 2, 4));
    return float4(col * bwRamp(time, -1, 0), 1);
}
)";

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  using namespace bw;
  // Compile times without a cache, then load times from a cache of this run's own.
  set_shader_cache_root({});
  std::vector<double> compiles;
  for (int i = 0; i < 6; ++i) {
    static std::vector<std::string> sources;
    sources.push_back(MARCH_SRC + "// variant " + std::to_string(i) + "\n");
    auto t = Clock::now();
    Result<SpirvCode> code = compile_hlsl({sources.back(), "MarchPS", "ps_5_0"});
    compiles.push_back(ms_since(t));
    if (!code) {
      std::fprintf(stderr, "%s\n", code.error().c_str());
      return 1;
    }
  }
  std::printf("shader compile (64-step PS): first %.1f ms, later median %.1f ms\n", compiles[0],
              median(std::vector<double>(compiles.begin() + 1, compiles.end())));

  std::filesystem::path cache =
      std::filesystem::temp_directory_path() / ("bw-bench-gpu-" + std::to_string(getpid()));
  set_shader_cache_root(cache);
  ShaderJob job{MARCH_SRC, "MarchPS", "ps_5_0"};
  (void)compile_hlsl(job);
  std::vector<double> loads;
  for (int i = 0; i < 10; ++i) {
    auto t = Clock::now();
    bool hit = load_cached_shader(job).has_value();
    loads.push_back(ms_since(t));
    if (!hit) std::printf("cache load missed\n");
  }
  std::printf("shader cache hit (read, hash, validate): median %.2f ms\n", median(loads));

  for (GpuQuality quality : {GpuQuality::High, GpuQuality::Balanced, GpuQuality::Battery}) {
    auto t_create = Clock::now();
    Result<std::unique_ptr<VulkanDevice>> created = create_gpu_device(quality, false);
    if (!created) {
      std::fprintf(stderr, "%s\n", created.error().c_str());
      return 1;
    }
    VulkanDevice& device = **created;
    double create_ms = ms_since(t_create);
    uint32_t w = uint32_t(1280 * device.description.render_scale),
             h = uint32_t(720 * device.description.render_scale);
    Result<uint32_t> target =
        device.create_texture({w, h, TextureFormat::Bgra8, false, true}, std::nullopt);
    Result<uint32_t> pipeline =
        device.create_render_pipeline({"bench.march", MARCH_SRC, "MarchVS", "MarchPS"});
    if (!target || !pipeline) {
      std::fprintf(stderr, "%s\n", !target ? target.error().c_str() : pipeline.error().c_str());
      return 1;
    }
    auto frame = [&](uint32_t steps, float time) {
      struct {
        float time;
        uint32_t steps;
        float size[2];
      } params{time, steps, {float(w), float(h)}};
      DrawCall call;
      call.constants = {reinterpret_cast<const uint8_t*>(&params), sizeof params};
      call.pipeline = *pipeline;
      call.vertex_count = 3;
      auto t = Clock::now();
      device.begin_pass(PassTarget::of_texture(*target), ClearColor{0, 0, 0, 0});
      device.draw(call);
      (void)device.flush();
      return ms_since(t);
    };
    double first = frame(64, 0);
    std::vector<double> at64, at_tier;
    for (int i = 0; i < 15; ++i) at64.push_back(frame(64, 0.05f * i));
    for (int i = 0; i < 15; ++i)
      at_tier.push_back(frame(device.description.raymarch_steps, 0.05f * i));
    auto t_read = Clock::now();
    (void)device.read_back_texture(*target);
    double read_ms = ms_since(t_read);
    const char* names[] = {"auto", "high", "balanced", "battery"};
    std::printf(
        "%-8s %s: device %.0f ms, %ux%u (scale %.2f): first frame %.1f ms, 64 steps %.1f ms, "
        "%u steps %.1f ms, read-back %.1f ms\n",
        names[int(device.description.tier)], device.description.adapter_name.c_str(), create_ms, w,
        h, device.description.render_scale, first, median(at64), device.description.raymarch_steps,
        median(at_tier), read_ms);
  }
  std::error_code ec;
  std::filesystem::remove_all(cache, ec);
  return 0;
}
