#include "overlay/effect_warmup.h"

#include <gtest/gtest.h>

#include "gpu_test_support.h"
#include "overlay/overlay_engine.h"
#include "render/vulkan_device.h"
#include "support/overlay_fakes.h"

namespace bw {
namespace {

// After the idle warm-up, a tv close makes no pipeline of its own: every pipeline and draw state
// its frames and the overlay's passes use exists already, with a compositor and without one.
TEST(EffectWarmupTest, TvPlayAfterWarmUpBuildsNoPipeline) {
  for (const bool compositor : {true, false}) {
    SCOPED_TRACE(compositor ? "compositor" : "no compositor");
    std::unique_ptr<VulkanDevice> vulkan = test::make_test_device();
    ASSERT_TRUE(vulkan);
    VulkanDevice* device = vulkan.get();
    auto windows = std::make_shared<test::WindowLog>();
    OverlayEnv env;
    env.create_device = [&vulkan](GpuQuality) -> Result<std::unique_ptr<OverlayDevice>> {
      return wrap_vulkan_device(std::move(vulkan));
    };
    env.create_window = [windows]() -> Result<std::unique_ptr<OverlayWindow>> {
      return std::unique_ptr<OverlayWindow>(std::make_unique<test::FakeOverlayWindow>(windows));
    };
    env.compositor_running = [compositor] { return compositor; };
    env.monitor_for_rect = [](ScreenRect) { return MonitorInfo{{0, 0, 1920, 1080}, 1.0f}; };
    // Only tv, so the warm-up stays short.
    env.effects.descriptor = [](EffectKind kind) {
      return kind == EffectKind::Tv ? default_overlay_effects().descriptor(kind) : nullptr;
    };
    env.print_out = [](const std::string&) {};
    Result<std::unique_ptr<OverlayEngine>> made =
        create_overlay_engine(GpuQuality::High, std::move(env));
    ASSERT_TRUE(made) << made.error();
    OverlayEngine& engine = **made;

    const uint64_t at_start = device->pipelines_built();
    while (warm_next_effect(engine)) {
    }
    const uint64_t warmed = device->pipelines_built();
    EXPECT_GT(warmed, at_start);

    PlayRequest request;
    request.kind = EffectKind::Tv;
    request.window_rect = {300, 200, 815, 592};
    request.cursor = {500, 400};
    PlayResult played = start_play(engine, request, std::nullopt);
    ASSERT_TRUE(played) << played.error();
    for (int i = 0; i < 3; ++i) tick_overlay(engine);
    EXPECT_EQ(device->pipelines_built(), warmed);
    EXPECT_GE(windows->presents, 1);
    drop_overlay_engine(std::move(*made));
  }
}

}  // namespace
}  // namespace bw
