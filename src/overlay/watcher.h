#pragma once
// The close watcher: what it knows about the windows of other programs, and how a window event
// becomes a close for the main loop, a diagnostics note, or nothing.

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/channel.h"
#include "history/close_event.h"
#include "history/records.h"
#include "overlay/auto_reset_event.h"
#include "overlay/window_system.h"
#include "settings/rule_records.h"

namespace bw {

struct AppSettings;

struct TrackedWindow {
  std::string exe;  // file name of the process image; empty when unknown
  std::string title;
  std::string class_name;
  Instant last_seen{};
  std::optional<Instant> minimized_at;
  WindowRect rect;  // frame, physical pixels
  SharedSnapshot snapshot;
  // The last pass that pictured the window, whether or not a picture came of it.
  std::optional<Instant> pictured_at;
  double scale = 1.0;
  uint32_t pid = 0;
  bool topmost = false;
  bool full_screen = false;
  // A window that is no candidate is tracked all the same: its close is listed in the
  // diagnostics with the reason it is left out.
  WindowStanding standing = WindowStanding::Candidate;
  // Named in front with its close due to play: the stand-in may keep a picture of it (beneath
  // it, or where it closed) until its close's play or skip takes it down. The one word on which
  // windows may have a picture standing.
  bool picture_may_stand = false;
};

struct ForegroundWindow {
  WindowHandle hwnd = 0;
  WindowRect rect;
  bool operator==(const ForegroundWindow&) const = default;
};

struct WatcherState {
  std::optional<ForegroundWindow> foreground;
  // The window given the focus before it could be judged (focused the moment it maps, before it
  // is shown and managed): it becomes the foreground once the sweep finds it a candidate.
  WindowHandle focused_unjudged = 0;
  DiagnosticCapture diagnostics;
  // The settings' skip rules with the custom meeting applications appended; its skip_meetings
  // is the effective switch (off in "mute_only" mode).
  SkipRules skip_rules;
  std::optional<std::string> active_meeting_app;
  bool skip_late_close = false;
  uint32_t late_close_threshold_ms = 500;
  std::unordered_map<WindowHandle, TrackedWindow> windows;
  // Windows that left the table with a picture allowed beneath them and no close sent on (the
  // watcher filtered their close, or the sweep found them gone): no play takes their pictures
  // down, so the main loop does at its next turn.
  std::vector<WindowHandle> pictures_unclaimed;
  std::unordered_map<WindowHandle, Instant> recent_closes;
  std::unordered_map<WindowHandle, uint32_t> cloaked_at;  // event time of the cloak
  std::unordered_map<WindowHandle, uint64_t> close_seq_by_window;
  std::unordered_map<uint32_t, std::vector<Instant>> process_plays;
  uint64_t close_seq = 0;
  bool capture_enabled = false;
  bool watching_enabled = false;
  bool notice_accepted = false;
  bool meeting_active = false;
  bool skip_meetings = false;  // the setting as the user set it
  bool full_screen_busy = false;
};

// The state with the default skip rules, until the first apply_runtime_settings.
WatcherState initial_watcher_state();

// The state behind its one lock, shared by the event callback, the sweep and the main loop.
struct WatcherCell {
  std::mutex mutex;
  WatcherState state = initial_watcher_state();
  // Signalled when the settings change: the window sweep, asleep while the desktop does not
  // change, looks again (a picture no longer allowed goes at once).
  AutoResetEvent settings_changed;
};

inline constexpr std::chrono::milliseconds MINIMIZE_GRACE{650};
inline constexpr uint32_t CLOAK_HIDE_MS = 300;
inline constexpr std::chrono::seconds RECENT_CLOSE_KEEP{2};
inline constexpr std::chrono::seconds PROCESS_PLAY_WINDOW{2};
inline constexpr size_t PROCESS_PLAY_LIMIT = 6;
inline constexpr double MIN_WINDOW_WIDTH_DIP = MIN_WINDOW_WIDTH;
inline constexpr double MIN_WINDOW_HEIGHT_DIP = MIN_WINDOW_HEIGHT;
inline constexpr int32_t FOREGROUND_MIN_WIDTH = 60;
inline constexpr int32_t FOREGROUND_MIN_HEIGHT = 40;

// Copies the settings that steer watching; the caller holds the lock.
void apply_runtime_settings(WatcherState& state, const AppSettings& settings);
// Takes the lock and applies; run after every change of those settings.
void update_watcher_settings(WatcherCell& cell, const AppSettings& settings);

// One per-application skip rule against a close; sizes in device-independent pixels.
bool skip_rule_matches(const SkipRule& rule, std::string_view name, std::string_view title,
                       double width, double height);

// The diagnostics' reason for a window of that standing; null for a candidate and for a window
// whose close is none.
const char* left_out_reason(WindowStanding standing);

// "too_small", "excluded_subrole" or none.
std::optional<std::string_view> watcher_decision(std::string_view exe, std::string_view title,
                                                 double width, double height,
                                                 const SkipRules& rules);

// At most six plays per process id in any two seconds; process id 0 is never limited.
bool allow_process_play(std::unordered_map<uint32_t, std::vector<Instant>>& plays, uint32_t pid,
                        Instant now);

// Numbers the close and takes the window out of the table; none when untracked or when its
// close was already handled within the last two seconds (a Show of the id forgets that close).
std::optional<TrackedWindow> take_closed_window(WatcherState& state, WindowHandle hwnd,
                                                Instant now);

// `window`, recorded as `record`, left the table with no close sent on to the main loop: a
// picture allowed beneath it is among those the main loop takes down. The caller holds the lock.
void left_without_close(WatcherState& state, WindowHandle window, const TrackedWindow& record);

// A close the watcher itself filtered, noted for the diagnostics page.
void build_watcher_diagnostic_event(WatcherState& state, const TrackedWindow& window,
                                    std::string_view decision, const char* trigger, bool minimized,
                                    bool full_screen, Instant now);

// Everything the window-event callback needs.
struct WatcherContext {
  std::shared_ptr<WatcherCell> cell;
  std::shared_ptr<Channel<CloseEvent>> closes;
  WindowSystem* windows = nullptr;
  std::ostream* err = nullptr;  // the limiter's line; standard error when unset
};

// The sweep found `window` a candidate, recorded as `record`: where the focus went to it before it
// could be judged, it is the foreground window from now on (true then). The caller holds the lock.
bool take_unjudged_focus(WatcherState& state, WindowHandle window, const TrackedWindow& record);

// The window-event callback with the context and the monotonic instant passed in.
void handle_window_event(const WatcherContext& ctx, const WindowEvent& event, Instant now);

// What start-up makes for watching: the state (default skip rules, then the settings), the close
// channel and the context the main thread hands every window event to. The sweep thread and the
// main loop take their own references.
struct CloseWatcher {
  std::shared_ptr<WatcherCell> cell;
  std::shared_ptr<Channel<CloseEvent>> closes;
  WatcherContext context;
};
CloseWatcher start_close_watcher(const AppSettings& settings, WindowSystem& windows);

}  // namespace bw
