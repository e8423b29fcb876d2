#pragma once
// The overlay thread "bw-overlay": it alone owns the overlay engine (device, surfaces, plays).
// Other threads send it commands and signal its wake event; a play is answered through a reply
// slot that travels in the command. While plays run the thread is paced by the screen's frames;
// otherwise it sleeps on its wake event and its X connection.

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "base/result.h"
#include "overlay/auto_reset_event.h"
#include "overlay/overlay_commands.h"
#include "overlay/overlay_engine.h"
#include "overlay/overlay_host.h"

namespace bw {

// The overlay thread's ready reply: what its device said about itself.
using OverlayInitReply = Result<GpuDescription>;

// The command channel: many senders, the overlay thread receives. Once the thread has left, a
// send fails and anything still queued is dropped (which closes its reply slot).
class OverlayCommandQueue {
 public:
  bool send(OverlayCommand command);
  std::optional<OverlayCommand> try_receive();
  // The receiver is gone: later sends fail; queued commands are dropped.
  void close();

 private:
  std::mutex mutex_;
  std::deque<OverlayCommand> items_;
  bool closed_ = false;
};

// Written only by the overlay thread, read without locks elsewhere.
struct OverlayShared {
  std::atomic<bool> plays_running{false};
  std::atomic<uint64_t> current_play_token{0};
  // For measuring the road of a close: steady-clock nanoseconds at which the thread took the
  // newest successful Play command, showed the window's picture (0 when it had none) and
  // presented the effect's first frame. Written before the play's reply is sent.
  std::atomic<int64_t> play_taken_ns{0};
  std::atomic<int64_t> picture_ns{0};
  std::atomic<int64_t> first_frame_ns{0};
  // The overlay thread's time inside each frame tick, in microseconds: tick n is in
  // tick_us[n % size], `ticks` counts them all.
  std::atomic<uint64_t> ticks{0};
  std::array<std::atomic<uint32_t>, 256> tick_us{};
  // The idle warm-up's steps done so far and the items it still has, after its latest step.
  std::atomic<uint64_t> warm_steps{0};
  std::atomic<uint64_t> warm_left{0};
};

// What the main loop and the guide use to reach the overlay thread.
struct OverlayLink {
  std::shared_ptr<OverlayCommandQueue> commands;
  std::shared_ptr<AutoResetEvent> wake;
  std::shared_ptr<OverlayShared> shared;
  GpuDescription gpu;
};

struct OverlayThreadHandle {
  std::shared_ptr<OverlayLink> link;
  std::optional<std::thread> thread;
};

// The longest a requester waits for a play's first frame. The thread answers in milliseconds;
// this only keeps the main loop alive if the GPU driver hangs.
inline constexpr std::chrono::seconds OVERLAY_REPLY_TIMEOUT{15};

// A play sent to the overlay thread whose answer is still to be read.
struct PendingPlay {
  std::shared_ptr<ReplySlot<PlayResult>> slot;  // none when the thread was gone
  std::chrono::steady_clock::time_point deadline;
};

// Sends the play and signals the thread without waiting for it. Several plays sent before their
// answers are awaited start one right after another on the overlay thread.
PendingPlay send_overlay_play(const OverlayLink& link, PlayRequest request,
                              std::optional<uint64_t> standby_key,
                              std::chrono::milliseconds timeout = OVERLAY_REPLY_TIMEOUT);
// Waits for the answer of a sent play: the reply, the play's own error, "渲染线程已退出" when the
// thread is gone, or "渲染线程无响应" once the play's time-out has passed since it was sent.
PlayResult await_overlay_play(PendingPlay& play);

// Sends the play, signals the thread and waits for its answer, as await_overlay_play gives it.
PlayResult request_overlay_play(const OverlayLink& link, PlayRequest request,
                                std::optional<uint64_t> standby_key,
                                std::chrono::milliseconds timeout = OVERLAY_REPLY_TIMEOUT);
void send_prepare(const OverlayLink& link, PrepareTarget target);
// `closed_unplayed`: the window whose close plays nothing (see overlay_command::CancelPrepare).
void send_cancel_prepare(const OverlayLink& link, uint64_t closed_unplayed = 0);
// `window`'s close plays nothing: its picture goes, the front window's preparation stays.
void send_take_down_picture(const OverlayLink& link, uint64_t window);
// No window's picture may stand: every one goes (see overlay_command::StandDownPictures).
void send_stand_down_pictures(const OverlayLink& link);
// Ends the guide's demos; does not wait.
void stop_overlay_plays(const OverlayLink& link);
// Sends Shutdown, signals and joins the thread when the handle still holds it.
void shutdown_overlay_thread(OverlayThreadHandle& handle);

// One turn of the overlay loop without its wait: drains the commands (the stand-in hears of every
// window named in front, in order; only the last prepare change readies the standby surface,
// before a play or at the end), ticks the plays that ran before the turn, and publishes the
// shared cells.
enum class OverlayTurn : uint8_t { Frame, Idle, Stop };
OverlayTurn run_overlay_turn(OverlayEngine& engine, OverlayCommandQueue& commands,
                             OverlayShared& shared);

struct OverlayThreadOptions {
  // Makes the engine and its surroundings on the overlay thread; required.
  OverlayHostFactory make_host;
  // Tests: keep the device compiling on a cache miss instead of leaving it to the background.
  bool compile_now = false;
};

// The thread body. Sends exactly one ready reply before serving commands.
void overlay_thread_main(ReplySender<OverlayInitReply> ready,
                         std::shared_ptr<OverlayCommandQueue> commands,
                         std::shared_ptr<AutoResetEvent> wake,
                         std::shared_ptr<OverlayShared> shared, GpuQuality quality,
                         OverlayThreadOptions options);

// Starts the thread and waits for its ready reply (as long as engine creation takes).
Result<OverlayThreadHandle> start_overlay_thread(GpuQuality quality, OverlayThreadOptions options);

}  // namespace bw
