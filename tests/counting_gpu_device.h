#pragma once
// A GPU device for tests that only counts: draws, passes and the pipelines drawn with. Every
// creation succeeds with a fresh id; "layers.add" is pipeline 2, every other pipeline 1.

#include <vector>

#include "render/gpu_device.h"

namespace bw::test {

class CountingGpuDevice final : public GpuDevice {
 public:
  int draws = 0;
  int passes = 0;
  std::vector<uint32_t> pipelines;      // of every draw
  std::vector<uint32_t> last_textures;  // of the last draw

  Result<uint32_t> create_render_pipeline(const PipelineDesc& d) override {
    return d.name == "layers.add" ? 2u : 1u;
  }
  Result<uint32_t> create_texture(const TextureDesc&,
                                  std::optional<std::span<const uint8_t>>) override {
    return ++ids_;
  }
  Result<uint32_t> create_texture_array(const TextureArrayDesc&,
                                        std::span<const uint8_t>) override {
    return ++ids_;
  }
  Result<void> write_texture(uint32_t, std::span<const uint8_t>) override { return {}; }
  Result<uint32_t> create_buffer(uint32_t, uint32_t) override { return ++ids_; }
  Result<void> write_buffer(uint32_t, std::span<const uint8_t>) override { return {}; }
  uint32_t null_texture() override { return 777; }
  void begin_pass(PassTarget, std::optional<ClearColor>) override { ++passes; }
  void draw(const DrawCall& call) override {
    ++draws;
    pipelines.push_back(call.pipeline);
    last_textures.assign(call.textures.begin(), call.textures.end());
  }
  Result<uint32_t> create_compute_pipeline(const ComputePipelineDesc&) override { return 1; }
  Result<uint32_t> create_rw_buffer(uint32_t, uint32_t) override { return ++ids_; }
  void dispatch(const DispatchCall&) override {}
  std::pair<uint32_t, uint32_t> target_size() override { return {64, 64}; }
  uint32_t begin_scope() override { return 1; }
  void set_scope(uint32_t) override {}
  void release_scope(uint32_t) override {}

 private:
  uint32_t ids_ = 0;
};

}  // namespace bw::test
