#pragma once
// A device without a GPU: it records which shader jobs an effect asks for, so the warm-up can
// compile them ahead of the first play. Everything else succeeds cheaply with fake ids.

#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "render/gpu_device.h"
#include "render/shader_job.h"

namespace bw {

class ShaderRecorder final : public GpuDevice {
 public:
  ShaderRecorder(uint32_t target_width, uint32_t target_height)
      : target_(target_width, target_height) {}

  // Jobs in the order requested; the owner may append its own before the effect runs.
  std::vector<ShaderJob> jobs;

  Result<uint32_t> create_render_pipeline(const PipelineDesc& desc) override;
  Result<uint32_t> create_texture(const TextureDesc& desc,
                                  std::optional<std::span<const uint8_t>> pixels) override;
  Result<uint32_t> create_texture_array(const TextureArrayDesc& desc,
                                        std::span<const uint8_t> pixels) override;
  // Only the shaders matter here: shared textures get an id without their pixels being painted.
  Result<uint32_t> shared_texture(std::string_view, const TextureDesc& desc,
                                  const std::function<std::span<const uint8_t>()>&) override {
    return create_texture(desc, std::nullopt);
  }
  Result<void> write_texture(uint32_t id, std::span<const uint8_t> pixels) override;
  Result<uint32_t> create_buffer(uint32_t stride, uint32_t count) override;
  Result<void> write_buffer(uint32_t id, std::span<const uint8_t> bytes) override;
  uint32_t null_texture() override { return 0; }
  void begin_pass(PassTarget, std::optional<ClearColor>) override {}
  void draw(const DrawCall&) override {}
  Result<uint32_t> create_compute_pipeline(const ComputePipelineDesc& desc) override;
  Result<uint32_t> create_rw_buffer(uint32_t stride, uint32_t count) override;
  void dispatch(const DispatchCall&) override {}
  std::pair<uint32_t, uint32_t> target_size() override { return target_; }
  uint32_t begin_scope() override { return ++scope_counter_; }
  void set_scope(uint32_t) override {}
  void release_scope(uint32_t) override {}

 private:
  struct BufferRecord {
    uint32_t stride;
    uint64_t count;
  };

  uint32_t texture_count_ = 0;
  std::vector<BufferRecord> buffer_list_;
  std::map<std::string_view, uint32_t> pipeline_names_;
  std::map<std::string_view, uint32_t> compute_names_;
  std::pair<uint32_t, uint32_t> target_;
  uint32_t scope_counter_ = 0;
};

}  // namespace bw
