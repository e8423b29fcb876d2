#pragma once
// What the watcher, the main loop and the overlay thread hand each other: the close of a window,
// the play request and its reply, the standby target, and the command channel of the overlay
// thread with its one-slot reply.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "settings/effect_kind.h"

namespace bw {

// A top-level client window: its X id (never the window manager's frame).
using WindowHandle = uint64_t;

// Four i32 in physical screen pixels; right and bottom exclusive.
struct WindowRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
  bool operator==(const WindowRect&) const = default;
};

struct CursorPos {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const CursorPos&) const = default;
};

// The picture of a window taken while it was open: B, G, R, A bytes (alpha 255), rows from top to
// bottom without gaps. Kept in memory only; never logged or written anywhere.
struct WindowSnapshot {
  std::vector<uint8_t> pixels;
  uint32_t width = 0;
  uint32_t height = 0;
};

// Pictures are never changed once taken, so holders share one instead of copying its pixels.
using SharedSnapshot = std::shared_ptr<const WindowSnapshot>;

inline constexpr const char* TRIGGER_DESTROY = "object_destroy";
inline constexpr const char* TRIGGER_HIDE = "object_hide";

// One closed window of another program, from the watcher to the main loop.
struct CloseEvent {
  std::string exe;  // executable file name, case as the process reports it; may be empty
  std::string title;
  std::string class_name;
  SharedSnapshot snapshot;  // none when the window was not pictured
  const char* trigger = TRIGGER_DESTROY;
  WindowHandle hwnd = 0;
  WindowRect rect;
  double scale = 1.0;  // monitor scale, at least 1
  CursorPos cursor;
  uint32_t latency_ms = 0;  // from the window event to the moment the watcher sent this
  bool topmost = false;
  bool full_screen = false;
};

struct PlayRequest {
  bool exclusive = false;
  EffectKind effect = EffectKind::Tv;
  std::string style;
  WindowRect window;
  CursorPos cursor;
  // Kept in the request (not moved out by the player) so that a retry after a lost device still
  // has the picture.
  SharedSnapshot snapshot;
  float speed_factor = 1.0f;
  float slowdown_factor = 1.0f;
  bool follow_cursor = false;
  // Test modes and the preview stage: no tv fallback while shaders compile, no lead-in.
  bool preview = false;
  // Non-zero for the first-run guide's demos, which StopTokenPlays ends.
  uint64_t play_token = 0;
};

enum class OverlayPath : uint8_t { Standby = 0, Fresh = 1 };

struct PlayReply {
  std::string effect_id;  // "tv" when tv played in place of an effect still compiling
  std::string style_id;
  float setup_ms = 0.0f;  // from the start of the play to its first presented frame
  float sound_lead_ms = 0.0f;
  OverlayPath path = OverlayPath::Fresh;
};

// Where the overlay keeps a surface waiting, over the foreground window.
struct StandbyTarget {
  std::string style;
  WindowHandle key = 0;
  WindowRect rect;
  bool follow_cursor = false;
  EffectKind effect = EffectKind::Tv;
  bool operator==(const StandbyTarget&) const = default;
};

inline constexpr const char* OVERLAY_GONE_TEXT = "渲染线程已退出";

// The play request waits this long for its reply. Presenting a first frame takes milliseconds to
// a few hundred on a software renderer; a reply this late means the overlay thread is stuck, and
// the main thread must not hang with it.
inline constexpr std::chrono::milliseconds PLAY_REPLY_TIMEOUT{5000};
inline constexpr const char* OVERLAY_STALLED_TEXT = "渲染线程无响应";

// The one-slot reply of a play. The sending half belongs to the overlay thread; dropping it
// unsent closes the slot, which the waiting requester reads as the thread being gone.
class PlayReplySlot {
 public:
  void put(Result<PlayReply> reply);
  void close();
  // Waits for the reply; none when the slot closed without one or the time ran out.
  std::optional<Result<PlayReply>> wait(std::chrono::milliseconds timeout, bool* timed_out);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<Result<PlayReply>> reply_;
  bool closed_ = false;
};

class PlayReplySender {
 public:
  explicit PlayReplySender(std::shared_ptr<PlayReplySlot> slot) : slot_(std::move(slot)) {}
  PlayReplySender(PlayReplySender&&) = default;
  PlayReplySender& operator=(PlayReplySender&& other);
  PlayReplySender(const PlayReplySender&) = delete;
  PlayReplySender& operator=(const PlayReplySender&) = delete;
  ~PlayReplySender();

  void send(Result<PlayReply> reply);

 private:
  std::shared_ptr<PlayReplySlot> slot_;
};

struct PlayCommand {
  PlayRequest request;
  bool use_standby = false;
  uint64_t standby_key = 0;
  PlayReplySender reply;
};
struct PrepareCommand {
  StandbyTarget target;
};
struct CancelPrepareCommand {};
struct StopTokenPlaysCommand {};
struct ShutdownCommand {};

using OverlayCommand = std::variant<PlayCommand, PrepareCommand, CancelPrepareCommand,
                                    StopTokenPlaysCommand, ShutdownCommand>;

// The unbounded command channel of the overlay thread. Sends fail only once the receiving end
// has closed; commands still queued then are dropped (which closes their reply slots).
class OverlayCommandQueue {
 public:
  bool send(OverlayCommand command);
  std::optional<OverlayCommand> try_recv();
  // Called when the overlay thread's receiving end goes away.
  void close_receiver();
  bool receiver_closed() const;

 private:
  mutable std::mutex mutex_;
  std::deque<OverlayCommand> items_;
  bool closed_ = false;
};

// The overlay thread's receiving end; closes the channel when dropped.
class OverlayCommandReceiver {
 public:
  explicit OverlayCommandReceiver(std::shared_ptr<OverlayCommandQueue> queue)
      : queue_(std::move(queue)) {}
  OverlayCommandReceiver(OverlayCommandReceiver&&) = default;
  OverlayCommandReceiver(const OverlayCommandReceiver&) = delete;
  OverlayCommandReceiver& operator=(const OverlayCommandReceiver&) = delete;
  ~OverlayCommandReceiver() {
    if (queue_) queue_->close_receiver();
  }
  std::optional<OverlayCommand> try_recv() { return queue_->try_recv(); }

 private:
  std::shared_ptr<OverlayCommandQueue> queue_;
};

// The main thread's side of the overlay thread: the command sender and the wake signal.
struct OverlayLink {
  std::shared_ptr<OverlayCommandQueue> commands;
  // Signals the overlay thread's wake event; a failure is ignored.
  std::function<void()> wake;

  // Sends and wakes; false when the overlay thread is gone (the command is dropped).
  bool send(OverlayCommand command) const;
};

// Sends Play with a fresh reply slot, wakes the overlay thread and blocks until the reply.
// "渲染线程已退出" when the command cannot be sent or the slot closes without a reply.
Result<PlayReply> request_overlay_play(const OverlayLink& link, PlayRequest request,
                                       bool use_standby, uint64_t standby_key,
                                       std::chrono::milliseconds timeout = PLAY_REPLY_TIMEOUT);

}  // namespace bw
