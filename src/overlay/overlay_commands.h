#pragma once
// What other threads send to the overlay thread and what they get back: the play request and
// its reply, the standby target, and the commands of the overlay's command channel.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "base/result.h"
#include "base/screen_rect.h"
#include "effects/effect_inputs.h"
#include "settings/effect_kind.h"

namespace bw {

// Which surface a play used: the standby surface already in place over exactly the overlay
// rectangle, or any other case.
enum class OverlayPath : uint8_t { Standby = 0, Fresh = 1 };

struct PlayRequest {
  // Only the guide's demos carry one: such a play ends the other token plays once it shows.
  std::optional<uint64_t> play_token;
  // Resolved with find_style: an unknown or empty id plays the default style.
  std::string style_id;
  // Shared, so the request can be started a second time after a device loss.
  std::shared_ptr<const WindowSnapshot> snapshot;
  ScreenRect window_rect;  // physical pixels
  ScreenPoint cursor;      // physical pixels
  float speed = 1.0f;      // clamped to 0.5..2.5
  float slowdown = 1.0f;   // raised to at least 0.25
  bool follow = false;
  // Preview stage and guide: no tv fallback, no lead-in, no sound lead, no close-ghost pass.
  bool preview = false;
  // The window's picture still shows at its place while the play reads the screen (the preview
  // stage keeps its sample up until the play's first frame): what the play reads there is filled
  // from around it for the whole play.
  bool window_still_shown = false;
  EffectKind kind = EffectKind::Tv;
};

struct PlayReply {
  std::string effect_id;  // the effect actually played: "tv" after a fallback
  std::string style_id;
  float setup_ms = 0;  // from the start of the play to its first presented frame
  float sound_lead_ms = 0;
  OverlayPath path = OverlayPath::Fresh;
  // From the start of the play to the window's picture shown at its place; none when the play
  // had no picture (its first frame is then the first thing shown). 0 when its stand-in showed
  // it before the play began.
  std::optional<float> picture_ms;
  bool stood_in = false;  // the window's stand-in showed its place until the first frame
};

using PlayResult = Result<PlayReply>;

// The window that may close soon, for the standby surface.
struct PrepareTarget {
  std::string style_id;
  uint64_t window_key = 0;  // the window's handle, only an identity
  ScreenRect window_rect;
  bool follow = false;
  EffectKind kind = EffectKind::Tv;
  // Its close would play: a picture of it may stand beneath it (see overlay/stand_in.h).
  bool stand_in = false;
  bool operator==(const PrepareTarget&) const = default;
};

// A one-slot reply channel. The receiver learns when the sender went away without replying.
template <class T>
class ReplySlot {
 public:
  void send(T value) {
    {
      std::lock_guard lock(mutex_);
      if (value_ || closed_) return;
      value_.emplace(std::move(value));
    }
    cv_.notify_all();
  }
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    cv_.notify_all();
  }
  // The value, or none when the sender closed without one or the time-out passed.
  template <class Rep, class Period>
  std::optional<T> receive_for(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, timeout, [&] { return value_.has_value() || closed_; });
    if (!value_) return std::nullopt;
    std::optional<T> out = std::move(value_);
    value_.reset();
    return out;
  }
  bool closed_without_value() {
    std::lock_guard lock(mutex_);
    return closed_ && !value_;
  }
  // The value, or none when the sender closed without one.
  std::optional<T> receive() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return value_.has_value() || closed_; });
    if (!value_) return std::nullopt;
    std::optional<T> out = std::move(value_);
    value_.reset();
    return out;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<T> value_;
  bool closed_ = false;
};

// The sending end: a reply that was never sent closes the slot when the end is dropped, so the
// requester never waits for a command that was thrown away.
template <class T>
class ReplySender {
 public:
  explicit ReplySender(std::shared_ptr<ReplySlot<T>> slot) : slot_(std::move(slot)) {}
  ReplySender(ReplySender&&) noexcept = default;
  ReplySender& operator=(ReplySender&& o) noexcept {
    if (this != &o) {
      if (slot_) slot_->close();
      slot_ = std::move(o.slot_);
    }
    return *this;
  }
  ReplySender(const ReplySender&) = delete;
  ReplySender& operator=(const ReplySender&) = delete;
  ~ReplySender() {
    if (slot_) slot_->close();
  }
  void send(T value) {
    if (!slot_) return;
    slot_->send(std::move(value));
    slot_->close();
    slot_.reset();
  }

 private:
  std::shared_ptr<ReplySlot<T>> slot_;
};

struct PlayCommand {
  PlayRequest request;
  // The closing window's handle whose standby surface the play may use; none for the guide and
  // the preview.
  std::optional<uint64_t> standby_key;
  ReplySender<PlayResult> reply;
};

namespace overlay_command {
struct Prepare {
  PrepareTarget target;
};
struct CancelPrepare {
  // The window whose close plays nothing (skipped): a picture of it left where it closed, which
  // waits for a play, goes now. 0: none.
  uint64_t closed_unplayed = 0;
};
// The close of a window in front before the prepared one plays nothing: its picture, left where
// it closed for a play, goes now; the preparation for the front window stays.
struct TakeDownPicture {
  uint64_t window = 0;
};
// No picture of any window may stand for now (pictures no longer allowed, animations off): every
// picture goes, also those left where their windows closed.
struct StandDownPictures {};
struct StopTokenPlays {};
struct Play {
  PlayCommand command;
};
struct Shutdown {};
}  // namespace overlay_command

using OverlayCommand =
    std::variant<overlay_command::Prepare, overlay_command::CancelPrepare,
                 overlay_command::TakeDownPicture, overlay_command::StandDownPictures,
                 overlay_command::StopTokenPlays,
                 overlay_command::Play, overlay_command::Shutdown>;

inline constexpr char OVERLAY_THREAD_GONE[] = "渲染线程已退出";
inline constexpr char SHADERS_STILL_COMPILING[] = "着色器仍在后台编译";

}  // namespace bw
