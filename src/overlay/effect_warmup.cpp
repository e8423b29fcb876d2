#include "overlay/effect_warmup.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>

#include "base/thread_priority.h"
#include "overlay/close_ghost.h"
#include "overlay/overlay_engine.h"
#include "render/warmup.h"
#include "settings/catalog_lookup.h"

namespace bw {
namespace {

// Small, so a warm play costs little beyond what it is for. No side is a power of two: a CPU
// device compiles a draw apart for textures whose sides are, and a window's seldom are.
constexpr float WARM_WINDOW_WIDTH = 161;
constexpr float WARM_WINDOW_HEIGHT = 113;
constexpr float WARM_RENDER_SCALE = 0.5f;
constexpr uint32_t WARM_SNAPSHOT_WIDTH = 33;
constexpr uint32_t WARM_SNAPSHOT_HEIGHT = 25;
constexpr uint32_t WARM_TARGET_SIDE = 63;
constexpr float WARM_MOMENTS[] = {0.0f, 0.25f, 0.5f, 0.75f};
constexpr int WARM_ATTEMPTS = 3;
// A CPU device compiles a pipeline in tens to hundreds of milliseconds (seconds when loaded); a
// close arriving meanwhile waits for the step, so a step builds one at most.
constexpr uint32_t NEW_PIPELINES_PER_STEP = 1;

const WindowSnapshot& warm_snapshot() {
  static const WindowSnapshot snapshot{
      std::vector<uint8_t>(size_t(WARM_SNAPSHOT_WIDTH) * WARM_SNAPSHOT_HEIGHT * 4, 0xa0),
      WARM_SNAPSHOT_WIDTH, WARM_SNAPSHOT_HEIGHT};
  return snapshot;
}

std::span<const uint8_t> fill_uniform_bytes(const FillUniforms& u) {
  return {reinterpret_cast<const uint8_t*>(&u), sizeof(u)};
}

// The close-ghost fill and underlay and the present stretch, each drawn from a picture with and
// without mips, after an upload that builds a mip chain (as a screen capture into the ghost does).
// Returns the texture whose read-back makes the device run the step. Before any pipeline (the
// step that needs no shader) only the pictures: the device's first upload, mip chain and copy
// build what a CPU device draws them with, while the shaders still compile.
Result<uint32_t> warm_overlay_passes(OverlayEngine& engine, bool with_pipelines) {
  GpuDevice& gpu = engine.device->gpu();
  const uint32_t s = WARM_TARGET_SIDE;
  const std::vector<uint8_t> pixels(size_t(s) * s * 4, 0x80);
  Result<uint32_t> target = gpu.create_texture({s, s, TextureFormat::Bgra8, false, true}, pixels);
  Result<uint32_t> mipped = gpu.create_texture({s, s, TextureFormat::Bgra8, true, true}, pixels);
  if (!target) return Err(target.error());
  if (!mipped) return Err(mipped.error());
  if (!with_pipelines) return *target;
  const FillUniforms u = close_ghost_uniforms({0, 0, int32_t(s), int32_t(s)}, {16, 16, 48, 48}, 1);
  for (const PipelineDesc& desc :
       {backdrop_fill_pipeline(), close_underlay_pipeline(), present_over_pipeline()}) {
    Result<uint32_t> pipeline = gpu.create_render_pipeline(desc);
    if (!pipeline) return Err(pipeline.error());
    for (uint32_t source : {*target, *mipped}) {
      const uint32_t textures[] = {source};
      gpu.begin_pass(PassTarget::of_texture(source == *target ? *mipped : *target), std::nullopt);
      gpu.draw({fill_uniform_bytes(u), textures, {}, *pipeline, 3, 1});
    }
  }
  return *target;
}

// A small play of the style at a few moments; returns the texture it was drawn into, 0 when the
// effect is not in this build.
Result<uint32_t> warm_effect_style(OverlayEngine& engine, EffectKind kind,
                                   const CatalogStyle& style) {
  const EffectDescriptor* descriptor = engine.env.effects.descriptor(kind);
  if (!descriptor) return 0u;
  OverlayDevice& device = *engine.device;
  GpuDevice& gpu = device.gpu();
  const RectF window{400, 300, WARM_WINDOW_WIDTH, WARM_WINDOW_HEIGHT};
  const RectF bounds = descriptor->bounds(kind, style, {window, {0, 0, 1920, 1080}, false});
  EffectParams params;
  params.overlay_rect = {0, 0, bounds.width, bounds.height};
  params.window_rect = {window.x - bounds.x, window.y - bounds.y, window.width, window.height};
  params.snapshot = &warm_snapshot();
  params.seed = 1;
  params.style = &style;
  params.render_scale = WARM_RENDER_SCALE;
  params.raymarch_steps = device.info().raymarch_steps;
  const PointF centre{bounds.width / 2, bounds.height / 2};
  params.cursor = centre;
  params.kind = kind;

  const uint32_t w = uint32_t(std::max(std::ceil(bounds.width * WARM_RENDER_SCALE), 1.0f));
  const uint32_t h = uint32_t(std::max(std::ceil(bounds.height * WARM_RENDER_SCALE), 1.0f));
  Result<uint32_t> target = gpu.create_texture({w, h, TextureFormat::Bgra8, false, true}, {});
  if (!target) return Err(target.error());
  Result<std::unique_ptr<EffectRenderer>> renderer = descriptor->prepare(gpu, params);
  if (!renderer) return Err(renderer.error());
  FrameInput frame;
  frame.cursor = centre;
  if ((*renderer)->needs_backdrop()) {
    Result<uint32_t> backdrop = gpu.create_texture({w, h, TextureFormat::Bgra8, false, true}, {});
    if (backdrop) {
      frame.has_backdrop = true;
      frame.backdrop_texture = *backdrop;
    }
  }
  if (Result<void> bound = device.set_output_texture(*target); !bound) return Err(bound.error());
  for (float moment : WARM_MOMENTS) {
    frame.time_ms = moment * (*renderer)->duration_ms();
    if (Result<void> drawn = (*renderer)->draw(gpu, frame); !drawn) {
      device.clear_output();
      return Err(drawn.error());
    }
  }
  device.clear_output();
  return *target;
}

}  // namespace

std::vector<WarmItem> effect_warm_items(const OverlayEngine& engine) {
  std::vector<WarmItem> items = {{EffectKind::Tv, {}}};
  if (engine.env.effects.descriptor(EffectKind::Tv)) {
    for (const CatalogStyle& style : catalog_effect(EffectKind::Tv).styles)
      items.push_back({EffectKind::Tv, style.id});
  }
  return items;
}

namespace {

EffectWarmup& listed_warmup(OverlayEngine& engine) {
  EffectWarmup& warm = engine.warmup;
  if (!warm.listed) {
    warm.todo = effect_warm_items(engine);
    warm.listed = true;
  }
  return warm;
}

// The style's place in the list, right after the overlay's passes; the catalogue's id of it.
std::optional<std::string_view> put_style_next(OverlayEngine& engine, EffectKind kind,
                                               std::string_view style_id) {
  EffectWarmup& warm = listed_warmup(engine);
  if (!engine.env.effects.descriptor(kind)) return std::nullopt;
  const std::string_view style = find_style(kind, style_id).id;
  const auto same = [&](const WarmItem& item) { return item.kind == kind && item.style == style; };
  if (std::any_of(warm.done.begin(), warm.done.end(), same)) return style;
  WarmItem item{kind, style};
  if (auto it = std::find_if(warm.todo.begin(), warm.todo.end(), same); it != warm.todo.end()) {
    item = *it;
    warm.todo.erase(it);
  }
  // After the overlay's own passes, which every play needs.
  auto at = warm.todo.begin();
  while (at != warm.todo.end() && at->style.empty()) ++at;
  warm.todo.insert(at, item);
  return style;
}

}  // namespace

void want_warm_style(OverlayEngine& engine, EffectKind kind, std::string_view style_id) {
  if (std::optional<std::string_view> style = put_style_next(engine, kind, style_id))
    engine.warmup.wanted = {kind, *style};
}

void warm_style_soon(OverlayEngine& engine, EffectKind kind, std::string_view style_id) {
  (void)put_style_next(engine, kind, style_id);
}

size_t release_idle_pipelines(OverlayEngine& engine) {
  EffectWarmup& warm = engine.warmup;
  const auto plays_next = [&](const WarmItem& item) {
    return item.style.empty() || item.kind == EffectKind::Tv ||
           (warm.wanted && warm.wanted->first == item.kind && warm.wanted->second == item.style);
  };
  std::erase_if(warm.done, [&](const WarmItem& item) { return !plays_next(item); });
  std::vector<DrawState> keep;
  for (const WarmItem& item : warm.done)
    keep.insert(keep.end(), item.states.begin(), item.states.end());
  return engine.device->release_idle_memory(keep);
}

void drop_warm_read_back(OverlayEngine& engine) {
  if (engine.warmup.running) engine.device->drop_read_back(*engine.warmup.running);
  engine.warmup.running.reset();
}

// What one step did, filed into the lists once it is through. Outside the anonymous namespace:
// WarmStepInHand, declared in the header, holds one.
struct WarmRecording {
  WarmItem item;
  size_t index = 0;  // where the item stood in the list
  Result<void> warmed;
  bool unfinished = false;     // draws were held back for pipelines still to be built
  bool shader_missed = false;  // a shader was still being compiled in the background
  std::optional<uint64_t> read_back;
};

namespace {

// Before a step: false while the device still runs the previous one. One step's work on the
// device at a time, so a close's first frame queues behind one at most.
bool previous_step_run(OverlayEngine& engine) {
  EffectWarmup& warm = engine.warmup;
  if (!warm.running) return true;
  if (!engine.device->take_read_back(*warm.running, false)) return false;
  warm.running.reset();
  return true;
}

// The passes' own shaders: they come first in the warm-up, before any effect's.
bool overlay_shaders_ready(OverlayEngine& engine) {
  if (engine.device->compile_now()) return true;
  std::vector<ShaderJob> jobs;
  overlay_shader_jobs(jobs);
  return std::all_of(jobs.begin(), jobs.end(),
                     [&](const ShaderJob& job) { return engine.env.effects.job_ready(job); });
}

// Takes the first item whose shaders are ready out of the list; none when no item is ready.
std::optional<WarmRecording> take_ready_item(OverlayEngine& engine) {
  EffectWarmup& warm = listed_warmup(engine);
  for (size_t i = 0; i < warm.todo.size(); ++i) {
    // Not queued: the warm-up thread is on its way through them.
    const WarmItem& item = warm.todo[i];
    const bool ready = item.style.empty()
                           ? !item.prepared || overlay_shaders_ready(engine)
                           : style_shaders_ready(engine, item.kind, item.style, false);
    if (!ready) continue;
    WarmRecording step;
    step.item = warm.todo[i];
    step.index = i;
    warm.todo.erase(warm.todo.begin() + ptrdiff_t(i));
    return step;
  }
  return std::nullopt;
}

// Plays the item and hands the work to the device without waiting for it: a CPU device spends
// most of a step there (its first copies, uploads and draw states are compiled as they run).
// Touches only the device and the effect's descriptor.
void record_step(OverlayEngine& engine, WarmRecording& step) {
  GpuDevice& gpu = engine.device->gpu();
  const uint32_t scope = gpu.begin_scope();
  const uint64_t misses = gpu.shader_misses();
  gpu.limit_new_pipelines(step.item.prepared ? NEW_PIPELINES_PER_STEP : 0);
  std::vector<DrawState> states;
  gpu.log_draw_states(&states);
  Result<uint32_t> drawn =
      step.item.style.empty()
          ? warm_overlay_passes(engine, step.item.prepared)
          : warm_effect_style(engine, step.item.kind, find_style(step.item.kind, step.item.style));
  // Every held-back draw waits for a pipeline not built yet: a later step that holds one back
  // built one, so the item gets through in one step more than it has pipelines. The passes'
  // first step draws nothing.
  step.unfinished = gpu.draws_held_back() > 0 || (step.item.style.empty() && !step.item.prepared);
  gpu.limit_new_pipelines(std::nullopt);
  gpu.log_draw_states(nullptr);
  std::vector<DrawState>& known = step.item.states;
  known.insert(known.end(), states.begin(), states.end());
  std::sort(known.begin(), known.end());
  known.erase(std::unique(known.begin(), known.end()), known.end());
  step.warmed = drawn ? Result<void>() : Result<void>(Err(drawn.error()));
  if (drawn && *drawn != 0) {
    Result<uint64_t> started = engine.device->start_read_back(*drawn);
    if (started) {
      step.read_back = *started;
    } else {
      step.warmed = Err(started.error());
    }
  }
  gpu.release_scope(scope);
  step.shader_missed = gpu.shader_misses() != misses;
}

// Puts the item back, done or to be tried again, as the step went.
void file_step(EffectWarmup& warm, WarmRecording step) {
  WarmItem item = step.item;
  item.prepared = true;
  warm.running = step.read_back;
  ++warm.steps;
  if (step.warmed && step.unfinished) {
    warm.todo.insert(warm.todo.begin() + ptrdiff_t(std::min(step.index, warm.todo.size())), item);
  } else if (step.warmed) {
    warm.done.push_back(item);
  } else if (step.shader_missed && ++item.attempts < WARM_ATTEMPTS) {
    warm.todo.push_back(item);
  }
}

}  // namespace

WarmStep warm_next_effect(OverlayEngine& engine) {
  if (!previous_step_run(engine)) return WarmStep::DeviceBusy;
  std::optional<WarmRecording> step = take_ready_item(engine);
  if (!step) return WarmStep::NothingReady;
  record_step(engine, *step);
  file_step(engine.warmup, std::move(*step));
  return WarmStep::Stepped;
}

struct WarmStepInHand {
  WarmRecording step;
  std::atomic<bool> finished{false};
};

// Runs one piece of work at a time; wait() returns once the last one handed over is through.
class WarmStepThread {
 public:
  WarmStepThread() {
    thread_ = std::thread([this] {
      pthread_setname_np(pthread_self(), "bw-warm-step");
      // A close waits for a step in hand at most; not worth one of the user's broker slots.
      (void)prioritize_this_thread(ThreadPriority::RaisedIfAllowed);
      run();
    });
  }
  ~WarmStepThread() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  void start(std::function<void()> work) {
    {
      std::lock_guard lock(mutex_);
      work_ = std::move(work);
    }
    changed_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !work_; });
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return work_ || stopping_; });
      if (!work_) return;
      lock.unlock();
      work_();
      lock.lock();
      work_ = nullptr;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> work_;  // handed over and not through yet
  bool stopping_ = false;
  std::thread thread_;
};

WarmStep warm_next_effect_aside(OverlayEngine& engine, std::function<void()> finished) {
  EffectWarmup& warm = engine.warmup;
  if (warm.in_hand) {
    if (!warm.in_hand->finished.load(std::memory_order_acquire)) return WarmStep::Running;
    settle_warm_step(engine);
  }
  if (!previous_step_run(engine)) return WarmStep::DeviceBusy;
  std::optional<WarmRecording> step = take_ready_item(engine);
  if (!step) return WarmStep::NothingReady;
  auto in_hand = std::make_shared<WarmStepInHand>();
  in_hand->step = std::move(*step);
  if (!warm.thread) {
    try {
      warm.thread = std::make_shared<WarmStepThread>();
    } catch (const std::system_error&) {
      // No thread to be had: the step is recorded here.
      record_step(engine, in_hand->step);
      file_step(warm, std::move(in_hand->step));
      return WarmStep::Stepped;
    }
  }
  warm.thread->start([&engine, raw = in_hand.get(), finished = std::move(finished)] {
    record_step(engine, raw->step);
    raw->finished.store(true, std::memory_order_release);
    if (finished) finished();
  });
  warm.in_hand = std::move(in_hand);
  return WarmStep::Running;
}

void settle_warm_step(OverlayEngine& engine) {
  EffectWarmup& warm = engine.warmup;
  if (!warm.in_hand) return;
  std::shared_ptr<WarmStepInHand> in_hand = std::move(warm.in_hand);
  warm.in_hand.reset();
  if (warm.thread) warm.thread->wait();
  file_step(warm, std::move(in_hand->step));
}

}  // namespace bw
