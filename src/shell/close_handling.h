#pragma once
// The main loop's share of a window close: each close the watcher sent becomes a recorded skip,
// a play with its sound and records, or a failed play that leaves only an error line.

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/channel.h"
#include "base/clock.h"
#include "history/close_event.h"
#include "history/records.h"
#include "overlay/overlay_thread.h"
#include "overlay/watcher.h"
#include "settings/variant_keys.h"

namespace bw {

struct AppSettings;
struct AudioEngine;

// The audio engine as the close pipeline uses it.
class CloseSound {
 public:
  virtual ~CloseSound() = default;
  virtual void play(std::string_view id, float gain, float speed_factor, float offset_ms) = 0;
  // Renders the sound for that speed ahead of its play; skips sounds cached or already queued.
  virtual void prerender(std::string_view id, float speed_factor) = 0;
};

std::unique_ptr<CloseSound> make_engine_sound(std::shared_ptr<AudioEngine> engine);

// Where handled closes are recorded: the history, the play statistics, the usage counts and the
// pages. Each implementation takes its own store's lock for the one step.
class CloseRecords {
 public:
  virtual ~CloseRecords() = default;
  virtual void append_close_record(bool history_enabled, const CloseEvent& close,
                                   const Outcome& outcome) = 0;
  // A played close, counted for the local day ("YYYY-MM-DD") and hour 0 to 23.
  virtual void count_theater_play(const std::string& effect_id, const std::string& local_date,
                                  int hour) = 0;
  // One play of a variant (its key in service form) for the usage counts, which ignore it
  // while usage statistics are off.
  virtual void count_usage(const std::string& key) = 0;
  virtual void broadcast_state() = 0;
};

// The random pick the next close draws, and what it was found from: it stays the next pick while
// the close counter (its seed), the shuffle bag and the random selection stay as they were.
struct RandomLookAhead {
  uint64_t seed = 0;
  uint64_t bag_changes = 0;
  std::vector<std::string> variants;
  std::unordered_map<std::string, uint16_t> weights;
  std::optional<VariantChoice> pick;
};

// The close pipeline's part of the main loop: what it reads of the program and holds across turns.
struct ClosePipeline {
  const AppSettings* settings = nullptr;  // the live settings; closes wait while there are none
  const Clock* clock = nullptr;           // the app's; the system's when unset
  bool mute = false;                      // --mute
  uint64_t close_counter = 0;             // seeds the random picks; each play advances it
  std::shared_ptr<Channel<CloseEvent>> closes;
  std::shared_ptr<WatcherCell> watcher;
  OverlayLink overlay;
  CloseSound* sound = nullptr;
  CloseRecords* records = nullptr;
  // The desktop's animation switch and dark preference; the desktop probes when unset.
  std::function<bool()> animations_enabled;
  std::function<bool()> prefers_dark;
  std::ostream* out = nullptr;  // standard output when unset
  std::ostream* err = nullptr;  // standard error when unset
  // The standby target last sent to the overlay thread.
  std::optional<PrepareTarget> last_standby;
  // Whether pictures were allowed at the last turn; none before the first. Which windows may have
  // a picture standing is said in the watcher's table (TrackedWindow::picture_may_stand).
  std::optional<bool> pictures_allowed;
  // The sound and speed step last rendered ahead for the next close.
  std::optional<std::pair<std::string, uint8_t>> last_prerender;
  // With random mode on, the pick the next close will draw, looked at ahead for the standby.
  std::optional<RandomLookAhead> random_ahead;
};

// What the main loop reads of the watcher for one close.
struct MeetingView {
  bool in_progress = false;
  bool skip = false;  // the effective switch: skip_meetings and not "mute_only"
  std::optional<std::string> app;
};

// The style follows the cursor and the user turned following on for this variant.
bool follows_cursor(const AppSettings& settings, EffectKind effect, const std::string& style);

// The first reason in the loop's order (paused, full screen, excluded application, skip rule,
// late close, meeting, animations off) that holds; none when the close plays.
std::optional<SkipReason> decide_skip(const AppSettings& settings, const CloseEvent& close,
                                      const MeetingView& meeting, bool reduce_motion);

// Whether a picture of any window may stand now: pictures allowed, windows watched, closes not
// paused and animations on.
bool pictures_allowed(ClosePipeline& pipeline);

// Whether a close of the tracked window would play as things stand now (the watcher's rules and
// the loop's, before the close itself): only then may a picture of it stand beneath it.
bool close_would_play(ClosePipeline& pipeline, WindowHandle window);

// The app decision of a skip for the diagnostics, keys in sorted order.
nlohmann::json skip_app_decision(const SkipReason& reason, const MeetingView& meeting);

// Every close waiting in the channel, in arrival order, each handled to the end.
void handle_closes(ClosePipeline& pipeline);
void handle_close(ClosePipeline& pipeline, CloseEvent close);

// Takes down the pictures no play would take down: every one where none may stand any more, and
// that of a window which left the watcher's table with no close (the watcher filtered its close,
// or the sweep found it gone; see WatcherState::pictures_unclaimed).
void settle_pictures(ClosePipeline& pipeline);

// One turn's window closes, the pictures no play will take down, then the standby preparation.
void run_close_pipeline(ClosePipeline& pipeline);

}  // namespace bw
