#pragma once
// The GPU device as the overlay engine owns it: the drawing interface plus the owner's
// operations (output target, read-back, loss) and what the device said about itself. Tests and
// the device-loss path give the engine other devices through a factory.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "render/gpu_device.h"
#include "settings/gpu_quality.h"

namespace bw {

class VulkanDevice;

class OverlayDevice {
 public:
  virtual ~OverlayDevice() = default;
  virtual GpuDevice& gpu() = 0;
  virtual const GpuDescription& info() const = 0;
  virtual Result<void> set_output_texture(uint32_t id) = 0;
  virtual void clear_output() = 0;
  // Runs the recorded work and returns level 0 as B, G, R, A rows without gaps.
  virtual Result<std::vector<uint8_t>> read_back_texture(uint32_t id) = 0;
  virtual bool device_lost() const = 0;
  // The system's text for why the device was lost; empty while it works.
  virtual std::string lost_reason() const = 0;
  virtual bool compile_now() const = 0;
  // Off on the overlay thread: a cache miss goes to the background compiler.
  virtual void set_compile_now(bool on) = 0;

  // Frames during a play: the read-back is started behind the recorded work and taken later, so
  // the device draws while the thread goes on. This form reads back at once and keeps the bytes.
  virtual Result<uint64_t> start_read_back(uint32_t id);
  // The bytes once the device has them (always, with `wait`); each ticket is answered once.
  virtual std::optional<Result<std::vector<uint8_t>>> take_read_back(uint64_t ticket, bool wait);
  virtual void drop_read_back(uint64_t ticket);
  // Started read-backs whose work the device may still be running.
  virtual size_t read_backs_in_flight() const { return 0; }
  // Gives back what the device keeps only to be quick next time (built pipelines but the `keep`
  // states, upload arenas, read-back copies, spare batches); called when the overlay has been
  // quiet a while. Returns how many pipelines went.
  virtual size_t release_idle_memory(std::span<const DrawState> keep) {
    (void)keep;
    return 0;
  }
  // Keeps the pipelines built so far on disk for the next run's device (when it has new ones).
  virtual void save_pipeline_cache() {}

 private:
  std::map<uint64_t, Result<std::vector<uint8_t>>> read_back_bytes_;
  uint64_t next_read_back_ = 1;
};

using OverlayDeviceFactory = std::function<Result<std::unique_ptr<OverlayDevice>>(GpuQuality)>;

// Wraps a Vulkan device made by create_gpu_device.
std::unique_ptr<OverlayDevice> wrap_vulkan_device(std::unique_ptr<VulkanDevice> device);

// create_gpu_device (no forced software device); cache misses of a device whose compile_now is
// off go to the background compiler.
Result<std::unique_ptr<OverlayDevice>> create_vulkan_overlay_device(GpuQuality quality);

}  // namespace bw
