#pragma once
// The overlay engine on a lavapipe device of its own, with fake windows and a compositor, and the
// overlay thread's surroundings without a desktop: for tests that run real plays and warm-ups on
// the overlay thread.

#include <sys/eventfd.h>
#include <unistd.h>

#include <memory>

#include "gpu_test_support.h"
#include "overlay/overlay_engine.h"
#include "overlay/overlay_host.h"
#include "render/vulkan_device.h"
#include "support/overlay_fakes.h"

namespace bw::test {

// An engine on `vulkan` whose only effect is tv, so the warm-up stays short (or with every
// effect, for what is listed).
inline Result<std::unique_ptr<OverlayEngine>> make_tv_engine(std::unique_ptr<VulkanDevice> vulkan,
                                                             bool compositor,
                                                             std::shared_ptr<WindowLog> windows,
                                                             bool every_effect = false) {
  OverlayEnv env;
  env.create_device = [vulkan = std::make_shared<std::unique_ptr<VulkanDevice>>(std::move(vulkan))](
                          GpuQuality) -> Result<std::unique_ptr<OverlayDevice>> {
    return wrap_vulkan_device(std::move(*vulkan));
  };
  env.create_window = [windows]() -> Result<std::unique_ptr<OverlayWindow>> {
    return std::unique_ptr<OverlayWindow>(std::make_unique<FakeOverlayWindow>(windows));
  };
  env.compositor_running = [compositor] { return compositor; };
  env.monitor_for_rect = [](ScreenRect) { return MonitorInfo{{0, 0, 1920, 1080}, 1.0f}; };
  env.effects.descriptor = [every_effect](EffectKind kind) {
    return every_effect || kind == EffectKind::Tv ? default_overlay_effects().descriptor(kind)
                                                  : nullptr;
  };
  env.print_out = [](const std::string&) {};
  return create_overlay_engine(GpuQuality::High, std::move(env));
}

// The same on a lavapipe device of its own, with a compositor; `device` is set to that device.
inline Result<std::unique_ptr<OverlayEngine>> make_lavapipe_engine(
    bool every_effect, VulkanDevice** device = nullptr) {
  std::unique_ptr<VulkanDevice> vulkan = make_test_device();
  if (!vulkan) return Err(std::string("no lavapipe device"));
  if (device) *device = vulkan.get();
  return make_tv_engine(std::move(vulkan), true, std::make_shared<WindowLog>(), every_effect);
}

// The overlay thread's surroundings without a desktop: no frame clock and no events.
class QuietHost final : public OverlayHost {
 public:
  explicit QuietHost(std::unique_ptr<OverlayEngine> engine)
      : engine_(std::move(engine)), fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~QuietHost() override {
    drop_overlay_engine(std::move(engine_));
    if (fd_ >= 0) close(fd_);
  }
  OverlayEngine& engine() override { return *engine_; }
  void start_frame_clock() override {}
  void drain_events() override {}
  bool wait_for_frame() override { return false; }
  void stop_frames() override {}
  int fd() const override { return fd_; }
  bool broken() const override { return false; }

 private:
  std::unique_ptr<OverlayEngine> engine_;
  int fd_;
};

}  // namespace bw::test
