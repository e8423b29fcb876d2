#pragma once
// A device that passes every call to another: tests derive from it and override only the calls
// they hold back, filter or count.

#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "render/gpu_device.h"

namespace bw::test {

class ForwardingGpu : public GpuDevice {
 public:
  explicit ForwardingGpu(GpuDevice& inner) : inner_(inner) {}

  Result<uint32_t> create_render_pipeline(const PipelineDesc& desc) override {
    return inner_.create_render_pipeline(desc);
  }
  Result<uint32_t> create_texture(const TextureDesc& desc,
                                  std::optional<std::span<const uint8_t>> pixels) override {
    return inner_.create_texture(desc, pixels);
  }
  Result<uint32_t> create_texture_array(const TextureArrayDesc& desc,
                                        std::span<const uint8_t> pixels) override {
    return inner_.create_texture_array(desc, pixels);
  }
  Result<void> write_texture(uint32_t id, std::span<const uint8_t> pixels) override {
    return inner_.write_texture(id, pixels);
  }
  Result<uint32_t> create_buffer(uint32_t stride, uint32_t count) override {
    return inner_.create_buffer(stride, count);
  }
  Result<void> write_buffer(uint32_t id, std::span<const uint8_t> bytes) override {
    return inner_.write_buffer(id, bytes);
  }
  uint32_t null_texture() override { return inner_.null_texture(); }
  void begin_pass(PassTarget target, std::optional<ClearColor> clear) override {
    inner_.begin_pass(target, clear);
  }
  void draw(const DrawCall& call) override { inner_.draw(call); }
  Result<uint32_t> create_compute_pipeline(const ComputePipelineDesc& desc) override {
    return inner_.create_compute_pipeline(desc);
  }
  Result<uint32_t> create_rw_buffer(uint32_t stride, uint32_t count) override {
    return inner_.create_rw_buffer(stride, count);
  }
  void dispatch(const DispatchCall& call) override { inner_.dispatch(call); }
  std::pair<uint32_t, uint32_t> target_size() override { return inner_.target_size(); }
  uint32_t begin_scope() override { return inner_.begin_scope(); }
  void set_scope(uint32_t scope) override { inner_.set_scope(scope); }
  void release_scope(uint32_t scope) override { inner_.release_scope(scope); }
  Result<uint32_t> shared_texture(
      std::string_view key, const TextureDesc& desc,
      const std::function<std::span<const uint8_t>()>& pixels) override {
    return inner_.shared_texture(key, desc, pixels);
  }
  void limit_new_pipelines(std::optional<uint32_t> limit) override {
    inner_.limit_new_pipelines(limit);
  }
  uint32_t draws_held_back() const override { return inner_.draws_held_back(); }
  void log_draw_states(std::vector<DrawState>* log) override { inner_.log_draw_states(log); }
  uint64_t shader_misses() const override { return inner_.shader_misses(); }

 protected:
  GpuDevice& inner_;
};

}  // namespace bw::test
