#pragma once
// Shared set-up of the GPU tests: one shader cache folder per test run and a lavapipe device.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "render/shader_cache.h"
#include "render/vulkan_device.h"

namespace bw::test {

// The run's shared cache (set by the test session script), else a folder of this program's own
// that is removed when the program ends.
inline std::filesystem::path use_test_shader_cache() {
  struct OwnFolder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("bw-gpu-test-" + std::to_string(getpid()));
    ~OwnFolder() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  std::filesystem::path root;
  if (const char* shared = std::getenv("BW_TEST_SHADER_CACHE"); shared && *shared) {
    root = shared;
  } else {
    static OwnFolder own;
    root = own.path;
  }
  set_shader_cache_root(root);
  return root;
}

// A cache folder of the test's own, removed afterwards; the run's shared cache is put back.
class OwnShaderCache {
 public:
  explicit OwnShaderCache(const std::string& tag)
      : root_(std::filesystem::temp_directory_path() /
              ("bw-cache-" + tag + "-" + std::to_string(getpid()))) {
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    set_shader_cache_root(root_);
  }
  ~OwnShaderCache() {
    use_test_shader_cache();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  OwnShaderCache(const OwnShaderCache&) = delete;
  OwnShaderCache& operator=(const OwnShaderCache&) = delete;
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

inline std::unique_ptr<VulkanDevice> make_test_device(GpuQuality quality = GpuQuality::High) {
  use_test_shader_cache();
  Result<std::unique_ptr<VulkanDevice>> device = create_gpu_device(quality, false);
  EXPECT_TRUE(device.ok()) << (device.ok() ? "" : device.error());
  if (!device.ok()) return nullptr;
  return std::move(*device);
}

// A shared texture is made on two devices in turn (as when a lost device is made again), on each
// before and after a quiet-time release; `make` prepares what uses it and gives its id. Every
// time it must read back as `expected`.
inline void expect_shared_texture_made_alike(
    const std::vector<uint8_t>& expected, const std::function<Result<uint32_t>(GpuDevice&)>& make) {
  for (int made = 0; made < 2; ++made) {
    std::unique_ptr<VulkanDevice> device = make_test_device();
    ASSERT_TRUE(device);
    for (bool released : {false, true}) {
      if (released) device->release_idle_memory();
      Result<uint32_t> texture = make(*device);
      ASSERT_TRUE(texture.ok()) << texture.error();
      Result<std::vector<uint8_t>> bytes = device->read_back_texture(*texture);
      ASSERT_TRUE(bytes.ok()) << bytes.error();
      EXPECT_TRUE(*bytes == expected) << "device " << made << (released ? ", released" : "");
    }
  }
}

// A full-target triangle with uv (0,0) at the top left, shared by the test pixel shaders.
inline constexpr const char* FULL_VS = R"(
struct VSOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };
VSOut FullVS(uint id : SV_VertexID)
{
    VSOut o;
    float2 uv = float2((id << 1) & 2, id & 2);
    o.pos = float4(uv * float2(2, -2) + float2(-1, 1), 0, 1);
    o.uv = uv;
    return o;
}
)";

}  // namespace bw::test
