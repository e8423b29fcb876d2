#include "overlay/overlay_thread.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "base/memory_release.h"
#include "base/thread_priority.h"
#include "overlay/effect_warmup.h"
#include "render/shader_cache.h"
#include "settings/catalog_lookup.h"

namespace bw {
namespace {

constexpr char THREAD_NAME[] = "bw-overlay";  // the kernel keeps 15 bytes
constexpr char NO_ANSWER[] = "渲染线程无响应";
// When no frame clock can be had at all, the loop still never spins.
constexpr auto FALLBACK_FRAME_WAIT = std::chrono::milliseconds(8);
// A CPU device keeps every pipeline it built as machine code in this process (several MB each);
// after this long without a play or a warm-up step they go (but those of what can play next),
// and the next play loads them from the driver's disk cache.
constexpr int RELEASE_AFTER_QUIET_MS = 4000;
// While the device runs a warm-up step the thread looks this often whether it is done (no event
// tells); only during the warm-up.
constexpr int WARM_POLL_MS = 4;
// The driver frees them on its own queue thread a moment after the release; what it freed sits in
// malloc's arenas until it is trimmed, and the compiler's code that built them stays resident
// until it is let go.
constexpr int TRIM_AFTER_RELEASE_MS = 1000;

int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void publish(const OverlayEngine& engine, OverlayShared& shared) {
  shared.plays_running.store(!engine.plays.empty(), std::memory_order_relaxed);
  shared.current_play_token.store(current_play_token(engine), std::memory_order_relaxed);
}

void note_tick(OverlayShared& shared, int64_t ns) {
  const uint64_t n = shared.ticks.load(std::memory_order_relaxed);
  shared.tick_us[n % shared.tick_us.size()].store(
      uint32_t(std::clamp<int64_t>(ns / 1000, 0, INT32_MAX)), std::memory_order_relaxed);
  shared.ticks.store(n + 1, std::memory_order_release);
}

struct PendingCancel {};
using PendingPrepare = std::variant<std::monostate, PrepareTarget, PendingCancel>;

// The threads the device started while it was made that draw a close's frames, in the order they
// were started: a CPU device names its rasterizers llvmpipe-N and leaves its queue, started before
// them, with this thread's name. The compute pool it starts after them serves one effect's
// compute passes only and is left out: a desktop's broker grants a user a few dozen threads in
// all. Other new threads are another thread's, or a device thread that lowered itself (the disk
// cache's writer). A device that names none of its threads has all of them raised.
std::vector<pid_t> drawing_threads(const std::vector<pid_t>& before) {
  std::vector<pid_t> unnamed, rasterizers;
  for (pid_t tid : process_thread_ids()) {
    if (std::binary_search(before.begin(), before.end(), tid)) continue;
    const std::string name = thread_name(tid);
    if (name.starts_with("llvmpipe")) {
      rasterizers.push_back(tid);
    } else if (name == THREAD_NAME && rasterizers.empty()) {
      unnamed.push_back(tid);
    }
  }
  unnamed.insert(unnamed.end(), rasterizers.begin(), rasterizers.end());
  return unnamed;
}

// A target another of the same turn replaces still named its window in front, which may close
// at once: the stand-in hears of it as it would have in a turn of its own. Only the last target's
// surface is made ready; with animations off no picture is kept at all.
void replace_pending(OverlayEngine& engine, PendingPrepare& pending, PendingPrepare next) {
  const auto* replaced = std::get_if<PrepareTarget>(&pending);
  const auto* target = std::get_if<PrepareTarget>(&next);
  StandIn* const stand_in = engine.env.stand_in;
  const bool animations = !engine.env.animations_enabled || engine.env.animations_enabled();
  if (replaced && stand_in && animations && !replaced->window_rect.empty() &&
      (!target || target->window_key != replaced->window_key)) {
    if (replaced->stand_in) {
      stand_in->stand_for(replaced->window_key);
    } else {
      stand_in->no_picture_of(replaced->window_key);
    }
  }
  pending = std::move(next);
}

void apply_pending(OverlayEngine& engine, PendingPrepare& pending) {
  if (auto* target = std::get_if<PrepareTarget>(&pending)) {
    prepare_standby(engine, *target);
  } else if (std::holds_alternative<PendingCancel>(pending)) {
    cancel_standby(engine);
  }
  pending = std::monostate{};
}

}  // namespace

bool OverlayCommandQueue::send(OverlayCommand command) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  items_.push_back(std::move(command));
  return true;
}

std::optional<OverlayCommand> OverlayCommandQueue::try_receive() {
  std::lock_guard lock(mutex_);
  if (items_.empty()) return std::nullopt;
  OverlayCommand c = std::move(items_.front());
  items_.pop_front();
  return c;
}

void OverlayCommandQueue::close() {
  std::deque<OverlayCommand> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(items_);
  }
  // Dropped outside the lock: dropping a Play closes its reply slot.
}

PendingPlay send_overlay_play(const OverlayLink& link, PlayRequest request,
                              std::optional<uint64_t> standby_key,
                              std::chrono::milliseconds timeout) {
  PendingPlay pending{std::make_shared<ReplySlot<PlayResult>>(),
                      std::chrono::steady_clock::now() + timeout};
  if (!link.commands ||
      !link.commands->send(overlay_command::Play{
          PlayCommand{std::move(request), standby_key, ReplySender<PlayResult>(pending.slot)}})) {
    pending.slot.reset();
    return pending;
  }
  if (link.wake) link.wake->signal();
  return pending;
}

PlayResult await_overlay_play(PendingPlay& play) {
  if (!play.slot) return Err(OVERLAY_THREAD_GONE);
  const auto left = std::max(play.deadline - std::chrono::steady_clock::now(),
                             std::chrono::steady_clock::duration::zero());
  std::optional<PlayResult> result = play.slot->receive_for(left);
  if (!result) return Err(play.slot->closed_without_value() ? OVERLAY_THREAD_GONE : NO_ANSWER);
  return std::move(*result);
}

PlayResult request_overlay_play(const OverlayLink& link, PlayRequest request,
                                std::optional<uint64_t> standby_key,
                                std::chrono::milliseconds timeout) {
  PendingPlay pending = send_overlay_play(link, std::move(request), standby_key, timeout);
  return await_overlay_play(pending);
}

void send_prepare(const OverlayLink& link, PrepareTarget target) {
  if (link.commands) (void)link.commands->send(overlay_command::Prepare{std::move(target)});
  if (link.wake) link.wake->signal();
}

void send_cancel_prepare(const OverlayLink& link, uint64_t closed_unplayed) {
  if (link.commands) (void)link.commands->send(overlay_command::CancelPrepare{closed_unplayed});
  if (link.wake) link.wake->signal();
}

void send_take_down_picture(const OverlayLink& link, uint64_t window) {
  if (link.commands) (void)link.commands->send(overlay_command::TakeDownPicture{window});
  if (link.wake) link.wake->signal();
}

void send_stand_down_pictures(const OverlayLink& link) {
  if (link.commands) (void)link.commands->send(overlay_command::StandDownPictures{});
  if (link.wake) link.wake->signal();
}

void stop_overlay_plays(const OverlayLink& link) {
  if (link.commands) (void)link.commands->send(overlay_command::StopTokenPlays{});
  if (link.wake) link.wake->signal();
}

void shutdown_overlay_thread(OverlayThreadHandle& handle) {
  if (handle.link) {
    if (handle.link->commands) (void)handle.link->commands->send(overlay_command::Shutdown{});
    if (handle.link->wake) handle.link->wake->signal();
  }
  if (handle.thread) {
    if (handle.thread->joinable()) handle.thread->join();
    handle.thread.reset();
  }
}

OverlayTurn run_overlay_turn(OverlayEngine& engine, OverlayCommandQueue& commands,
                             OverlayShared& shared) {
  const bool was_running = !engine.plays.empty();
  PendingPrepare pending;
  while (std::optional<OverlayCommand> command = commands.try_receive()) {
    if (auto* prepare = std::get_if<overlay_command::Prepare>(&*command)) {
      replace_pending(engine, pending, std::move(prepare->target));
    } else if (auto* cancel = std::get_if<overlay_command::CancelPrepare>(&*command)) {
      // A target it replaces is named first: the window that closed may be that one.
      replace_pending(engine, pending, PendingCancel{});
      if (cancel->closed_unplayed != 0 && engine.env.stand_in) {
        engine.env.stand_in->take_down(cancel->closed_unplayed);
      }
    } else if (auto* down = std::get_if<overlay_command::TakeDownPicture>(&*command)) {
      if (down->window != 0 && engine.env.stand_in) engine.env.stand_in->take_down(down->window);
    } else if (std::holds_alternative<overlay_command::StandDownPictures>(*command)) {
      // A prepare sent before it must not picture its window again afterwards.
      apply_pending(engine, pending);
      if (engine.env.stand_in) engine.env.stand_in->stand_down();
    } else if (std::holds_alternative<overlay_command::StopTokenPlays>(*command)) {
      (void)stop_token_plays(engine);
      publish(engine, shared);
    } else if (auto* play = std::get_if<overlay_command::Play>(&*command)) {
      const int64_t taken_ns = steady_ns();
      apply_pending(engine, pending);
      PlayCommand& c = play->command;
      PlayResult result = play_with_recovery(engine, c.request, c.standby_key);
      if (result) {
        const int64_t first_ns = steady_ns();
        // The reply's times share one start, so the picture's moment is the first frame's less
        // the time between them.
        const int64_t picture_ns =
            result->picture_ms
                ? first_ns - int64_t(double(result->setup_ms - *result->picture_ms) * 1e6)
                : 0;
        shared.play_taken_ns.store(taken_ns, std::memory_order_relaxed);
        shared.picture_ns.store(picture_ns, std::memory_order_relaxed);
        shared.first_frame_ns.store(first_ns, std::memory_order_relaxed);
      }
      // Its own effect was still compiling: the next close of it finds its pipelines built.
      if (result && result->effect_id != effect_id(c.request.kind))
        warm_style_soon(engine, c.request.kind, c.request.style_id);
      publish(engine, shared);
      c.reply.send(std::move(result));
    } else {
      return OverlayTurn::Stop;  // Shutdown: a pending target is dropped unapplied
    }
  }
  apply_pending(engine, pending);
  if (was_running) {
    const int64_t tick_start = steady_ns();
    const bool remain = tick_overlay(engine);
    note_tick(shared, steady_ns() - tick_start);
    publish(engine, shared);
    return remain ? OverlayTurn::Frame : OverlayTurn::Idle;
  }
  return engine.plays.empty() ? OverlayTurn::Idle : OverlayTurn::Frame;
}

void overlay_thread_main(ReplySender<OverlayInitReply> ready,
                         std::shared_ptr<OverlayCommandQueue> commands,
                         std::shared_ptr<AutoResetEvent> wake,
                         std::shared_ptr<OverlayShared> shared, GpuQuality quality,
                         OverlayThreadOptions options) {
  pthread_setname_np(pthread_self(), THREAD_NAME);
  auto leave = [&] {
    commands->close();
    shared->plays_running.store(false, std::memory_order_relaxed);
    shared->current_play_token.store(0, std::memory_order_relaxed);
  };

  if (!options.make_host) {
    ready.send(Err(std::string("渲染线程没有桌面宿主")));
    leave();
    return;
  }
  const std::vector<pid_t> threads_before = process_thread_ids();
  Result<std::unique_ptr<OverlayHost>> created = options.make_host(quality);
  if (!created) {
    ready.send(Err(created.error()));
    leave();
    return;
  }
  std::unique_ptr<OverlayHost> host = std::move(created).value();
  OverlayEngine& engine = host->engine();
  // This thread never compiles: a missing shader goes to the background compiler and the play
  // falls back to tv or fails.
  engine.device->set_compile_now(options.compile_now);
  ready.send(engine.device->info());
  // A close's picture and first frame wait for this thread and the device's: on a busy machine
  // they run first. Asked after the ready reply: a slow broker does not hold up the start. The
  // device's threads (a software device's are one per core) would take most of the user's
  // broker slots: they are raised only where the process may raise them itself.
  (void)prioritize_this_thread(ThreadPriority::Raised);
  (void)prioritize_threads(drawing_threads(threads_before), ThreadPriority::RaisedIfAllowed);
  host->start_frame_clock();
  // Shaders the warm-up finishes wake the thread, which then makes their effects ready.
  const uint64_t ready_listener =
      add_shader_ready_listener([weak = std::weak_ptr<AutoResetEvent>(wake)] {
        if (std::shared_ptr<AutoResetEvent> event = weak.lock()) event->signal();
      });

  const bool release_when_quiet = engine.device->info().is_warp;
  bool drawn_since_release = false;
  bool trim_due = false;
  uint64_t frames_seen = engine.frame_counter;
  for (;;) {
    host->drain_events();
    if (host->broken()) break;
    const OverlayTurn turn = run_overlay_turn(engine, *commands, *shared);
    if (turn == OverlayTurn::Stop) break;
    if (turn == OverlayTurn::Frame) {
      if (!host->wait_for_frame()) std::this_thread::sleep_for(FALLBACK_FRAME_WAIT);
      continue;
    }
    host->stop_frames();
    host->drain_events();
    // Idle: one small step of making effects ready on the device, recorded on a thread of its
    // own while this one waits for commands, so a close's picture never waits for it.
    const WarmStep warm = warm_next_effect_aside(engine, [wake] { wake->signal(); });
    shared->warm_left.store(engine.warmup.todo.size(), std::memory_order_relaxed);
    shared->warm_steps.store(engine.warmup.steps, std::memory_order_relaxed);
    if (warm == WarmStep::Stepped) {
      drawn_since_release = true;
      continue;
    }
    if (engine.frame_counter != frames_seen) {
      frames_seen = engine.frame_counter;
      drawn_since_release = true;
    }
    const bool warming = warm == WarmStep::Running || warm == WarmStep::DeviceBusy;
    if (warming) drawn_since_release = true;
    const bool release_due =
        !warming && release_when_quiet && drawn_since_release && engine.plays.empty();
    int timeout_ms = -1;
    if (warm == WarmStep::DeviceBusy) timeout_ms = WARM_POLL_MS;
    if (release_due) timeout_ms = RELEASE_AFTER_QUIET_MS;
    if (!warming && !release_due && trim_due) timeout_ms = TRIM_AFTER_RELEASE_MS;
    const uint32_t woke = wait_readable({wake->fd(), host->fd()}, timeout_ms);
    if (woke == 0 && warming) continue;
    if (woke == 0 && release_due) {
      // Quiet now: what the plays and warm-up steps built is worth keeping for the next run.
      engine.device->save_pipeline_cache();
      (void)release_idle_pipelines(engine);
      drawn_since_release = false;
      trim_due = true;
      continue;
    }
    if (woke == 0 && trim_due) {
      release_free_memory();
      trim_due = false;
      continue;
    }
    if (woke == 0) std::this_thread::sleep_for(FALLBACK_FRAME_WAIT);
    wake->consume();
  }
  remove_shader_ready_listener(ready_listener);
  leave();
  host.reset();
}

Result<OverlayThreadHandle> start_overlay_thread(GpuQuality quality, OverlayThreadOptions options) {
  auto wake = std::make_shared<AutoResetEvent>();
  if (!wake->valid()) return Err(std::string("eventfd 失败: ") + std::strerror(errno));
  auto link = std::make_shared<OverlayLink>();
  link->commands = std::make_shared<OverlayCommandQueue>();
  link->wake = wake;
  link->shared = std::make_shared<OverlayShared>();
  auto ready = std::make_shared<ReplySlot<OverlayInitReply>>();

  OverlayThreadHandle handle;
  try {
    handle.thread.emplace(overlay_thread_main, ReplySender<OverlayInitReply>(ready), link->commands,
                          link->wake, link->shared, quality, std::move(options));
  } catch (const std::system_error& e) {
    return Err(std::string("启动渲染线程失败: ") + e.what());
  }
  std::optional<OverlayInitReply> reply = ready->receive();
  if (!reply || !reply->ok()) {
    handle.thread->join();
    if (!reply) return Err("渲染线程初始化异常退出");
    return Err(reply->error());
  }
  link->gpu = std::move(*reply).value();
  handle.link = std::move(link);
  return handle;
}

}  // namespace bw
