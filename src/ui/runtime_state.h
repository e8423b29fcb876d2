#pragma once
// The live facts the pages show beside the settings (the state's "runtime" object), and the
// running applications the exclusion pickers offer.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "history/history_store.h"
#include "overlay/watcher.h"
#include "overlay/window_system.h"
#include "settings/app_settings.h"

namespace bw {

// What the runtime object reads of the rest of the program, gathered by the caller.
struct RuntimeFacts {
  bool reduce_motion = false;  // the desktop's animations are off
  uint64_t closes_today = 0;
  uint64_t theater_total_plays = 0;
  std::filesystem::path autostart_entry;
};

// "off" without the autostart entry, or when it is no regular file of at most
// AUTOSTART_ENTRY_LIMIT; "theirs" when it is not the program's own entry (a user's of that
// name, switched off or not, or a link), which the switch leaves alone; "needs_approval" when the
// program's entry is switched off (Hidden=true or X-GNOME-Autostart-enabled=false in its main
// group); else "on". The setting is not consulted: this is what stands on the disk, the one
// answer every page shows.
std::string launch_at_login_status(const std::filesystem::path& entry);

// The "runtime" object; the watcher (none before start-up made it) gives the meeting app.
nlohmann::json runtime_json(const AppSettings& settings, WatcherCell* watcher,
                            const RuntimeFacts& facts);

// Closes recorded in the local day of `now_utc_ms`: the store's own count when it is of that
// day, else counted from the newest record back to the first one before local midnight.
uint64_t closes_today(const HistoryStore& store, int64_t now_utc_ms);

// Who we are, so that our own windows and executable never show up.
struct OwnProcess {
  uint32_t pid = 0;
  std::string exe;  // lower case
};

// The executables of the tracked windows, lower-cased, sorted and each once, without our own.
// With `mark_frontmost` the topmost-first walk over the window system's client windows marks
// the first tracked window that is not always on top, not ours, visible and not minimised.
nlohmann::json list_running_apps(WatcherCell* watcher, WindowSystem* windows, bool mark_frontmost,
                                 const OwnProcess& own);

}  // namespace bw
