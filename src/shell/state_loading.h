#pragma once
// What start-up loads before any other thread works: the user's settings (read, pruned,
// normalised), the theme flag, and the state files of the statistics, the close history, the
// usage queue and the settings sync, with the one-time move of the close history that older
// versions kept inside settings.json.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "settings/app_settings.h"

namespace bw {

// Legacy close-history entries older than this (30 days) are dropped at start-up.
inline constexpr int64_t LEGACY_HISTORY_MAX_AGE = 2'592'000;

inline constexpr const char* SETTINGS_UNREADABLE_NOTICE =
    "设置文件有读不出来的内容，第一次保存前会把原文件备份为 settings.json.bak：";
inline constexpr const char* SETTINGS_READ_FAILED_NOTICE = "读取设置文件失败，这次用默认设置：";

// One play of the legacy list at its local date and hour, for the statistics rebuild.
struct LegacyPlay {
  std::string effect;
  int year = 0;
  unsigned month = 0;  // 1..12
  unsigned day = 0;    // 1..31
  unsigned hour = 0;   // 0..23
  bool operator==(const LegacyPlay&) const = default;
};

// A legacy close as the history store takes it.
struct LegacyCloseRecord {
  std::string id;
  int64_t closed_at_ms = 0;
  std::optional<std::string> exe;  // ASCII lower-cased; none for an empty name
  std::string exe_name;            // as stored, for the application's display name
  int32_t width = 0;
  int32_t height = 0;
  std::string effect;
  std::string style;
  // A close the older version skipped stays a skip, with its reason text; a play has none.
  std::optional<std::string> skipped_reason;
  bool snapshot = true;  // plays of older versions always had their snapshot
};

// The sync baseline as stored in sync-state.json.
struct StoredSyncBaseline {
  std::optional<std::string> last_synced_hash;
  uint32_t daily_write_limit = 0;  // 0: not set
};

// The files of the statistics, history, usage and sync subsystems, as start-up asks for them.
// Until those subsystems exist the defaults stand in: no statistics file, no history, no queue,
// no stored sync state.
class StateFilesSeam {
 public:
  virtual ~StateFilesSeam() = default;
  // Reads theater-stats.json into the statistics; false when it is missing or unreadable (an
  // unreadable file is moved to theater-stats.json.bak first) and the statistics are rebuilt.
  virtual bool load_theater_stats() { return false; }
  // Replaces the statistics with these plays, queues their save when there is one, and marks
  // them loaded.
  virtual void rebuild_theater_stats(const std::vector<LegacyPlay>&) {}
  virtual void load_history() {}
  virtual void insert_close_record(const LegacyCloseRecord&) {}
  virtual void save_history_forced() {}
  // Enabled: reads usage-queue.json into the queued counts. Not enabled: drops them and deletes
  // the file.
  virtual void load_usage_queue(const std::filesystem::path& data_dir, bool enabled);
  virtual std::optional<StoredSyncBaseline> read_sync_state() { return std::nullopt; }
};

struct StateLoadingEnv {
  std::filesystem::path data_dir;
  int64_t now_unix = 0;
  bool has_account = false;
  std::function<bool()> desktop_prefers_dark;         // default: the desktop probe
  std::function<void(const std::string&)> print_err;  // default: standard error
  std::function<std::string()> new_id;                // default: new_uuid
};

// Step A: settings.json, defaults when it is missing. A read error other than a missing file is
// tried once more; when it persists the session runs on defaults and the file is marked for its
// backup, which keeps it from being overwritten while it cannot be copied.
AppSettings load_settings_file(const std::filesystem::path& path,
                               const std::function<void(const std::string&)>& print_err);

// Step B: drops entries older than 30 days and empties the titles of the others.
void prune_legacy_history(AppSettings& settings, int64_t now_unix);

// The plays of the legacy list (entries without a skip reason) at their local date and hour;
// instants the system cannot convert are passed over.
std::vector<LegacyPlay> legacy_plays(const std::vector<CloseHistoryEntry>& entries);

// Steps A to H in order; returns the live settings and sets EFFECT_DARK_THEME and SYNC_STATE.
AppSettings load_start_state(const StateLoadingEnv& env, StateFilesSeam& files);

}  // namespace bw
