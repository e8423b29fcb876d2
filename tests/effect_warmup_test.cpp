#include "overlay/effect_warmup.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "gpu_test_support.h"
#include "overlay/overlay_engine.h"
#include "overlay/overlay_host.h"
#include "overlay/overlay_thread.h"
#include "render/vulkan_device.h"
#include "render/warmup.h"
#include "settings/catalog_lookup.h"
#include "support/forwarding_gpu.h"
#include "support/lavapipe_overlay.h"
#include "support/overlay_fakes.h"

namespace bw {
namespace {

using namespace std::chrono_literals;
using test::make_lavapipe_engine;
using test::make_tv_engine;
using test::QuietHost;

PlayRequest tv_request() {
  PlayRequest request;
  request.kind = EffectKind::Tv;
  request.window_rect = {300, 200, 815, 592};
  request.cursor = {500, 400};
  return request;
}

// What the idle warm-up has still to do, in order: "passes" or "effect.style".
std::vector<std::string> warm_list(const OverlayEngine& engine) {
  std::vector<std::string> names;
  for (const WarmItem& item : engine.warmup.todo)
    names.push_back(item.style.empty()
                        ? "passes"
                        : std::string(effect_id(item.kind)) + "." + std::string(item.style));
  return names;
}

// The warm-up goes one pipeline a step, and after it a tv close makes no pipeline of its own:
// every pipeline and draw state its frames and the overlay's passes use exists already, with a
// compositor and without one.
TEST(EffectWarmupTest, StepsBuildOnePipelineEachAndLeaveNoneForATvPlay) {
  for (const bool compositor : {true, false}) {
    SCOPED_TRACE(compositor ? "compositor" : "no compositor");
    std::unique_ptr<VulkanDevice> vulkan = test::make_test_device();
    ASSERT_TRUE(vulkan);
    VulkanDevice* device = vulkan.get();
    auto windows = std::make_shared<test::WindowLog>();
    Result<std::unique_ptr<OverlayEngine>> made =
        make_tv_engine(std::move(vulkan), compositor, windows);
    ASSERT_TRUE(made) << made.error();
    OverlayEngine& engine = **made;

    const uint64_t at_start = device->pipelines_built();
    uint64_t before = at_start;
    for (WarmStep step; (step = warm_next_effect(engine)) != WarmStep::NothingReady;) {
      if (step == WarmStep::DeviceBusy) {
        std::this_thread::sleep_for(1ms);
        continue;
      }
      EXPECT_LE(device->pipelines_built() - before, 1u) << "step " << engine.warmup.steps;
      before = device->pipelines_built();
    }
    const uint64_t warmed = device->pipelines_built();
    EXPECT_GT(warmed, at_start + 1);
    EXPECT_TRUE(engine.warmup.todo.empty());

    PlayResult played = start_play(engine, tv_request(), std::nullopt);
    ASSERT_TRUE(played) << played.error();
    for (int i = 0; i < 3; ++i) tick_overlay(engine);
    EXPECT_EQ(device->pipelines_built(), warmed);
    EXPECT_GE(windows->presents, 1);
    drop_overlay_engine(std::move(*made));
  }
}

// Only what can play next is warmed: the overlay's passes and tv from the start, then each style
// a standby surface is placed for, first in line; a style warmed since the device last gave its
// idle pipelines back is not warmed again, nor the style last wanted after a release.
TEST(EffectWarmupTest, TheListHoldsTvAndTheStylesStandbyAsksFor) {
  Result<std::unique_ptr<OverlayEngine>> made = make_lavapipe_engine(true);
  ASSERT_TRUE(made) << made.error();
  OverlayEngine& engine = **made;
  const auto listed = [&] { return warm_list(engine); };

  want_warm_style(engine, EffectKind::Portal, "astral");
  want_warm_style(engine, EffectKind::Confetti, "no-such-style");
  want_warm_style(engine, EffectKind::Portal, "astral");
  EXPECT_EQ(listed(),
            (std::vector<std::string>{"passes", "portal.astral", "confetti.paper", "tv.default"}));

  engine.warmup.todo.clear();
  engine.warmup.done.push_back({EffectKind::Portal, "astral"});
  want_warm_style(engine, EffectKind::Portal, "astral");
  EXPECT_TRUE(listed().empty()) << "warmed already";
  (void)release_idle_pipelines(engine);
  want_warm_style(engine, EffectKind::Portal, "astral");
  EXPECT_TRUE(listed().empty()) << "the style last wanted stays warm";
  want_warm_style(engine, EffectKind::Confetti, "paper");
  engine.warmup.todo.clear();
  (void)release_idle_pipelines(engine);
  want_warm_style(engine, EffectKind::Portal, "astral");
  EXPECT_EQ(listed(), std::vector<std::string>{"portal.astral"});
  drop_overlay_engine(std::move(*made));
}

// Runs warm-up steps until none is ready; returns how many were taken.
int steps_until_none_ready(OverlayEngine& engine) {
  int stepped = 0;
  for (WarmStep step; (step = warm_next_effect(engine)) != WarmStep::NothingReady;) {
    if (step == WarmStep::DeviceBusy) {
      std::this_thread::sleep_for(1ms);
      continue;
    }
    ++stepped;
  }
  return stepped;
}

// Before any shader is compiled the device already makes the overlay's pictures once (what a CPU
// device builds for its first upload, mip chain and copy), and nothing more; the passes' and tv's
// pipelines follow once the shaders are there.
TEST(EffectWarmupTest, TheDeviceStartsOnThePassesPicturesBeforeAnyShaderIsReady) {
  VulkanDevice* device = nullptr;
  Result<std::unique_ptr<OverlayEngine>> made = make_lavapipe_engine(false, &device);
  ASSERT_TRUE(made) << made.error();
  OverlayEngine& engine = **made;
  engine.device->set_compile_now(false);
  engine.env.effects.job_ready = [](const ShaderJob&) { return false; };
  engine.env.effects.queue_compiles = [](const std::vector<ShaderJob>&) {};

  const uint64_t at_start = device->pipelines_built();
  EXPECT_EQ(steps_until_none_ready(engine), 1);
  EXPECT_EQ(device->pipelines_built(), at_start);
  ASSERT_FALSE(engine.warmup.todo.empty());
  EXPECT_TRUE(engine.warmup.todo.front().style.empty());
  EXPECT_TRUE(engine.warmup.todo.front().prepared);
  EXPECT_TRUE(engine.warmup.done.empty());

  engine.device->set_compile_now(true);
  EXPECT_GT(steps_until_none_ready(engine), 2);
  EXPECT_TRUE(engine.warmup.todo.empty());
  ASSERT_FALSE(engine.warmup.done.empty());
  EXPECT_TRUE(engine.warmup.done.front().style.empty());
  EXPECT_FALSE(engine.warmup.done.front().states.empty()) << "the passes drew nothing";
  EXPECT_GT(device->pipelines_built(), at_start);
  drop_overlay_engine(std::move(*made));
}

// A close whose own shaders still compile plays tv; its style then goes into the warm-up's list
// right after the overlay's passes, so its next close finds its pipelines built, without being
// kept through a release as the standby's style is. A close that played its own style adds
// nothing.
TEST(EffectWarmupTest, AStyleTvStoodInForIsWarmedNext) {
  Result<std::unique_ptr<OverlayEngine>> made = make_lavapipe_engine(true);
  ASSERT_TRUE(made) << made.error();
  OverlayEngine& engine = **made;
  // Tv's shaders and the overlay's are compiled; one of portal's is not.
  const uint32_t steps = engine.device->info().raymarch_steps;
  for (const ShaderJob& job : engine.env.effects.style_jobs(EffectKind::Tv, "default", steps))
    ASSERT_TRUE(warm_shader_job(job));
  engine.device->set_compile_now(false);
  engine.env.effects.job_ready = [](const ShaderJob& job) { return job.entry != "LensPS"; };
  engine.env.effects.queue_compiles = [](const std::vector<ShaderJob>&) {};
  want_warm_style(engine, EffectKind::Confetti, "paper");
  engine.warmup.todo.clear();

  OverlayCommandQueue commands;
  OverlayShared shared;
  const auto play = [&](EffectKind kind, std::string_view style) {
    PlayRequest request = tv_request();
    request.kind = kind;
    request.style_id = std::string(style);
    auto slot = std::make_shared<ReplySlot<PlayResult>>();
    EXPECT_TRUE(commands.send(overlay_command::Play{
        PlayCommand{std::move(request), std::nullopt, ReplySender<PlayResult>(slot)}}));
    (void)run_overlay_turn(engine, commands, shared);
    std::optional<PlayResult> reply = slot->receive_for(0ms);
    EXPECT_TRUE(reply && *reply) << (reply && !*reply ? reply->error() : "no reply");
    while (tick_overlay(engine)) {
    }
    return reply && *reply ? (*reply)->effect_id : std::string();
  };

  EXPECT_EQ(play(EffectKind::Tv, "default"), "tv");
  EXPECT_TRUE(warm_list(engine).empty());
  EXPECT_EQ(play(EffectKind::Portal, "astral"), "tv");
  EXPECT_EQ(warm_list(engine), std::vector<std::string>{"portal.astral"});
  ASSERT_TRUE(engine.warmup.wanted);
  EXPECT_EQ(engine.warmup.wanted->first, EffectKind::Confetti);
  drop_overlay_engine(std::move(*made));
}

// The idle warm-up and its pipelines on the device: `want` is warmed after the overlay's passes
// and tv, step by step until nothing is left.
void warm_through(OverlayEngine& engine, EffectKind kind, std::string_view style) {
  want_warm_style(engine, kind, style);
  for (WarmStep step; (step = warm_next_effect(engine)) != WarmStep::NothingReady;) {
    if (step == WarmStep::DeviceBusy) std::this_thread::sleep_for(1ms);
  }
}

// Plays the style to its end; true when it played.
bool play_through(OverlayEngine& engine, EffectKind kind, std::string_view style) {
  PlayRequest request = tv_request();
  request.kind = kind;
  request.style_id = std::string(style);
  PlayResult played = start_play(engine, request, std::nullopt);
  EXPECT_TRUE(played) << played.error();
  while (tick_overlay(engine)) {
  }
  return played.ok();
}

// The release of a quiet overlay, once the device has run everything it was given.
size_t quiet_release(OverlayEngine& engine, VulkanDevice& device) {
  EXPECT_TRUE(device.flush());
  return release_idle_pipelines(engine);
}

// A quiet overlay gives its idle memory back, but the pipelines of what can play next stay built
// on the device, however long ago they were drawn with: the overlay's passes, tv and the style
// the standby surface last asked for, whose close then builds nothing. A style no longer wanted
// gives its pipelines back and is warmed again when it is wanted.
TEST(EffectWarmupTest, AQuietReleaseKeepsThePipelinesOfWhatCanPlayNext) {
  VulkanDevice* device = nullptr;
  Result<std::unique_ptr<OverlayEngine>> made = make_lavapipe_engine(true, &device);
  ASSERT_TRUE(made) << made.error();
  OverlayEngine& engine = **made;

  warm_through(engine, EffectKind::Confetti, "paper");
  const uint64_t warmed = device->pipelines_built();
  // Two releases: the first keeps whatever was drawn with since the one before.
  (void)quiet_release(engine, *device);
  EXPECT_EQ(quiet_release(engine, *device), 0u);
  EXPECT_EQ(device->transfer_bytes(), 0u) << "no release took place";
  ASSERT_TRUE(play_through(engine, EffectKind::Confetti, "paper"));
  ASSERT_TRUE(play_through(engine, EffectKind::Tv, "default"));
  EXPECT_EQ(device->pipelines_built(), warmed) << "a kept pipeline was built again";

  // Scan is wanted now (and left unwarmed): confetti's pipelines go at the next releases.
  want_warm_style(engine, EffectKind::Scan, "pulse");
  engine.warmup.todo.clear();
  size_t released = 0;
  for (int i = 0; i < 2; ++i) released += quiet_release(engine, *device);
  EXPECT_GT(released, 0u);
  ASSERT_TRUE(play_through(engine, EffectKind::Tv, "default"));
  EXPECT_EQ(device->pipelines_built(), warmed) << "tv's pipelines went";
  want_warm_style(engine, EffectKind::Confetti, "paper");
  ASSERT_FALSE(engine.warmup.todo.empty());
  EXPECT_EQ(engine.warmup.todo.front().kind, EffectKind::Confetti);
  drop_overlay_engine(std::move(*made));
}

// A close that arrives while the idle warm-up is under way is taken after the step in hand,
// long before the warm-up is through.
TEST(EffectWarmupTest, APlaySentDuringTheWarmUpIsTakenAfterTheStepInHand) {
  OverlayThreadOptions options;
  options.compile_now = true;
  options.make_host = [](GpuQuality) -> Result<std::unique_ptr<OverlayHost>> {
    Result<std::unique_ptr<OverlayEngine>> made = make_lavapipe_engine(false);
    if (!made) return Err(made.error());
    return std::unique_ptr<OverlayHost>(std::make_unique<QuietHost>(std::move(*made)));
  };
  Result<OverlayThreadHandle> started = start_overlay_thread(GpuQuality::High, options);
  ASSERT_TRUE(started) << started.error();
  OverlayThreadHandle thread = std::move(started).value();
  const OverlayShared& shared = *thread.link->shared;

  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (shared.warm_steps.load() < 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  const uint64_t steps_at_send = shared.warm_steps.load();
  ASSERT_GE(steps_at_send, 1u) << "the warm-up did not start";
  PendingPlay pending = send_overlay_play(*thread.link, tv_request(), std::nullopt, 120s);
  PlayResult played = await_overlay_play(pending);
  ASSERT_TRUE(played) << played.error();
  // While the play runs the thread is not idle, so these are the figures of when it was taken:
  // the step under way when the play was sent, and perhaps the one begun just before.
  EXPECT_LE(shared.warm_steps.load(), steps_at_send + 2);
  EXPECT_GT(shared.warm_left.load(), 0u);
  shutdown_overlay_thread(thread);
}

// Holds back what a warm-up step waits for until the test opens it: the device's run of the
// recorded work (a read-back waited for blocks, one looked at is not done yet), or the building
// of pipelines (a step's recording blocks in it, as on a loaded CPU device).
struct Gate {
  enum class Holds : uint8_t { DeviceRun, PipelineBuilds };
  Holds holds = Holds::DeviceRun;
  std::atomic<bool> reached{false};  // something waited for the gate or would have

  void open() {
    std::lock_guard lock(mutex);
    is_open = true;
    changed.notify_all();
  }
  bool opened() {
    std::lock_guard lock(mutex);
    return is_open;
  }
  void pass(Holds what) {
    if (what != holds) return;
    reached.store(true);
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return is_open; });
  }

  std::mutex mutex;
  std::condition_variable changed;
  bool is_open = false;
};

class GatedGpu final : public test::ForwardingGpu {
 public:
  GatedGpu(GpuDevice& inner, Gate& gate) : ForwardingGpu(inner), gate_(gate) {}
  Result<uint32_t> create_render_pipeline(const PipelineDesc& desc) override {
    gate_.pass(Gate::Holds::PipelineBuilds);
    return inner_.create_render_pipeline(desc);
  }
  Result<uint32_t> create_compute_pipeline(const ComputePipelineDesc& desc) override {
    gate_.pass(Gate::Holds::PipelineBuilds);
    return inner_.create_compute_pipeline(desc);
  }

 private:
  Gate& gate_;
};

class GatedDevice final : public OverlayDevice {
 public:
  GatedDevice(std::unique_ptr<OverlayDevice> inner, std::shared_ptr<Gate> gate)
      : inner_(std::move(inner)), gate_(std::move(gate)), gpu_(inner_->gpu(), *gate_) {}

  GpuDevice& gpu() override { return gpu_; }
  const GpuDescription& info() const override { return inner_->info(); }
  Result<void> set_output_texture(uint32_t id) override { return inner_->set_output_texture(id); }
  void clear_output() override { inner_->clear_output(); }
  Result<std::vector<uint8_t>> read_back_texture(uint32_t id) override {
    gate_->pass(Gate::Holds::DeviceRun);
    return inner_->read_back_texture(id);
  }
  bool device_lost() const override { return inner_->device_lost(); }
  std::string lost_reason() const override { return inner_->lost_reason(); }
  bool compile_now() const override { return inner_->compile_now(); }
  void set_compile_now(bool on) override { inner_->set_compile_now(on); }
  Result<uint64_t> start_read_back(uint32_t id) override { return inner_->start_read_back(id); }
  std::optional<Result<std::vector<uint8_t>>> take_read_back(uint64_t ticket, bool wait) override {
    if (gate_->holds == Gate::Holds::DeviceRun && !wait && !gate_->opened()) {
      gate_->reached.store(true);
      return std::nullopt;
    }
    if (wait) gate_->pass(Gate::Holds::DeviceRun);
    return inner_->take_read_back(ticket, wait);
  }
  void drop_read_back(uint64_t ticket) override { inner_->drop_read_back(ticket); }
  size_t read_backs_in_flight() const override { return inner_->read_backs_in_flight(); }

 private:
  std::unique_ptr<OverlayDevice> inner_;
  std::shared_ptr<Gate> gate_;
  GatedGpu gpu_;
};

// Counts presents from any thread.
class CountingWindow final : public OverlayWindow {
 public:
  explicit CountingWindow(std::shared_ptr<std::atomic<int>> presents)
      : presents_(std::move(presents)) {}
  void place(ScreenRect rect) override { rect_ = rect; }
  ScreenRect placed_rect() const override { return rect_; }
  void show() override { visible_ = true; }
  void raise() override {}
  void hide() override { visible_ = false; }
  bool visible() const override { return visible_; }
  Result<void> present(const uint8_t* pixels, uint32_t width, uint32_t height,
                       size_t stride) override {
    return present_at({0, 0}, pixels, width, height, stride);
  }
  Result<void> present_at(ScreenPoint, const uint8_t*, uint32_t, uint32_t, size_t) override {
    presents_->fetch_add(1);
    return {};
  }

 private:
  std::shared_ptr<std::atomic<int>> presents_;
  ScreenRect rect_{0, 0, 64, 64};
  bool visible_ = false;
};

// A close taken while a warm-up step is under way shows its window's picture at once, whether
// the step is still being recorded (a pipeline build or a style's first data taking long) or the
// device still runs it: the picture needs nothing of the device. The effect's frames come once
// the step is through.
TEST(EffectWarmupTest, APlayShowsItsPictureWhileAWarmUpStepIsUnderWay) {
  for (const Gate::Holds holds : {Gate::Holds::PipelineBuilds, Gate::Holds::DeviceRun}) {
    SCOPED_TRACE(holds == Gate::Holds::PipelineBuilds ? "slow pipeline build" : "slow device run");
    auto gate = std::make_shared<Gate>();
    gate->holds = holds;
    auto presents = std::make_shared<std::atomic<int>>(0);
    OverlayThreadOptions options;
    options.compile_now = true;
    options.make_host = [presents, gate](GpuQuality) -> Result<std::unique_ptr<OverlayHost>> {
      std::unique_ptr<VulkanDevice> vulkan = test::make_test_device();
      if (!vulkan) return Err(std::string("no lavapipe device"));
      OverlayEnv env;
      env.create_device = [vulkan =
                               std::make_shared<std::unique_ptr<VulkanDevice>>(std::move(vulkan)),
                           gate](GpuQuality) -> Result<std::unique_ptr<OverlayDevice>> {
        return std::unique_ptr<OverlayDevice>(
            std::make_unique<GatedDevice>(wrap_vulkan_device(std::move(*vulkan)), gate));
      };
      env.create_window = [presents]() -> Result<std::unique_ptr<OverlayWindow>> {
        return std::unique_ptr<OverlayWindow>(std::make_unique<CountingWindow>(presents));
      };
      env.compositor_running = [] { return true; };
      env.monitor_for_rect = [](ScreenRect) { return MonitorInfo{{0, 0, 1920, 1080}, 1.0f}; };
      env.effects.descriptor = [](EffectKind kind) {
        return kind == EffectKind::Tv ? default_overlay_effects().descriptor(kind) : nullptr;
      };
      env.print_out = [](const std::string&) {};
      Result<std::unique_ptr<OverlayEngine>> made =
          create_overlay_engine(GpuQuality::High, std::move(env));
      if (!made) return Err(made.error());
      return std::unique_ptr<OverlayHost>(std::make_unique<QuietHost>(std::move(*made)));
    };
    Result<OverlayThreadHandle> started = start_overlay_thread(GpuQuality::High, options);
    ASSERT_TRUE(started) << started.error();
    OverlayThreadHandle thread = std::move(started).value();

    const auto until = [](const std::function<bool()>& done) {
      const auto deadline = std::chrono::steady_clock::now() + 60s;
      while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
      return done();
    };
    if (!until([&] { return gate->reached.load(); })) {
      gate->open();
      shutdown_overlay_thread(thread);
      FAIL() << "the warm-up did not reach the gate";
    }
    PlayRequest request = tv_request();
    auto snapshot = std::make_shared<WindowSnapshot>();
    snapshot->width = 515;
    snapshot->height = 392;
    snapshot->pixels.assign(size_t(snapshot->width) * snapshot->height * 4, 0x80);
    request.snapshot = snapshot;
    PendingPlay pending = send_overlay_play(*thread.link, request, std::nullopt, 120s);
    EXPECT_TRUE(until([&] { return presents->load() > 0; }))
        << "the picture waited for the warm-up step";
    gate->open();
    PlayResult played = await_overlay_play(pending);
    ASSERT_TRUE(played) << played.error();
    EXPECT_TRUE(played->picture_ms.has_value());
    shutdown_overlay_thread(thread);
  }
}

}  // namespace
}  // namespace bw
