#include "overlay/overlay_device.h"

#include "render/vulkan_device.h"
#include "render/warmup.h"

namespace bw {
namespace {

class VulkanOverlayDevice final : public OverlayDevice {
 public:
  explicit VulkanOverlayDevice(std::unique_ptr<VulkanDevice> device) : device_(std::move(device)) {
    info_ = device_->description;
    connect_background_compiles(*device_);
  }

  GpuDevice& gpu() override { return *device_; }
  const GpuDescription& info() const override { return info_; }
  Result<void> set_output_texture(uint32_t id) override { return device_->set_output_texture(id); }
  void clear_output() override { device_->clear_output(); }
  Result<std::vector<uint8_t>> read_back_texture(uint32_t id) override {
    return device_->read_back_texture(id);
  }
  bool device_lost() const override { return device_->device_lost(); }
  std::string lost_reason() const override {
    return device_->device_lost() ? vk_result_text(VK_ERROR_DEVICE_LOST) : std::string();
  }
  bool compile_now() const override { return device_->compile_now; }
  void set_compile_now(bool on) override { device_->compile_now = on; }
  Result<uint64_t> start_read_back(uint32_t id) override { return device_->start_read_back(id); }
  std::optional<Result<std::vector<uint8_t>>> take_read_back(uint64_t ticket, bool wait) override {
    return device_->take_read_back(ticket, wait);
  }
  void drop_read_back(uint64_t ticket) override { device_->drop_read_back(ticket); }
  size_t read_backs_in_flight() const override { return device_->read_backs_in_flight(); }
  size_t release_idle_memory(std::span<const DrawState> keep) override {
    return device_->release_idle_memory(keep);
  }
  void save_pipeline_cache() override { (void)device_->save_pipeline_cache(); }

 private:
  std::unique_ptr<VulkanDevice> device_;
  GpuDescription info_;
};

}  // namespace

Result<uint64_t> OverlayDevice::start_read_back(uint32_t id) {
  const uint64_t ticket = next_read_back_++;
  read_back_bytes_.emplace(ticket, read_back_texture(id));
  return ticket;
}

std::optional<Result<std::vector<uint8_t>>> OverlayDevice::take_read_back(uint64_t ticket, bool) {
  auto it = read_back_bytes_.find(ticket);
  if (it == read_back_bytes_.end()) return Result<std::vector<uint8_t>>(Err("读回不存在"));
  Result<std::vector<uint8_t>> bytes = std::move(it->second);
  read_back_bytes_.erase(it);
  return bytes;
}

void OverlayDevice::drop_read_back(uint64_t ticket) { read_back_bytes_.erase(ticket); }

std::unique_ptr<OverlayDevice> wrap_vulkan_device(std::unique_ptr<VulkanDevice> device) {
  return std::make_unique<VulkanOverlayDevice>(std::move(device));
}

Result<std::unique_ptr<OverlayDevice>> create_vulkan_overlay_device(GpuQuality quality) {
  Result<std::unique_ptr<VulkanDevice>> device = create_gpu_device(quality, false);
  if (!device) return Err(device.error());
  return wrap_vulkan_device(std::move(device).value());
}

}  // namespace bw
