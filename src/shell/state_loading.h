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

#include "history/history_recording.h"
#include "settings/app_settings.h"
#include "sync/account_store.h"
#include "sync/sync_state.h"
#include "theater_stats/theater_stats.h"

namespace bw {

// Legacy close-history entries older than this (30 days) are dropped at start-up.
inline constexpr int64_t LEGACY_HISTORY_MAX_AGE = 2'592'000;

inline constexpr const char* SETTINGS_UNREADABLE_NOTICE =
    "设置文件有读不出来的内容，第一次保存前会把原文件备份为 settings.json.<时间>.bak：";
inline constexpr const char* SETTINGS_READ_FAILED_NOTICE = "读取设置文件失败，这次用默认设置：";

// The files of the statistics, history, usage and sync subsystems, as start-up asks for them.
// The defaults stand in where a subsystem keeps no file of its own here: no statistics, no
// history; the usage queue and the sync state are the data folder's files.
class StateFilesSeam {
 public:
  virtual ~StateFilesSeam() = default;
  // Reads theater-stats.json into the statistics. A missing or unreadable file (set aside first)
  // gives statistics rebuilt from the plays of the legacy list.
  virtual void load_theater_stats(const std::vector<CloseHistoryEntry>&) {}
  virtual void load_history() {}
  // An entry of the legacy list, moved into the history under the given id unless a record with
  // that id and time is there already.
  virtual void insert_legacy_close(const CloseHistoryEntry&, std::string) {}
  virtual void save_history_forced() {}
  // Enabled: reads usage-queue.json into the queued counts. Not enabled: drops them and deletes
  // the file.
  virtual void load_usage_queue(const std::filesystem::path& data_dir, bool enabled);
  // sync-state.json; every default when it is missing or unreadable.
  virtual StoredSyncState read_sync_state(const std::filesystem::path& path);
};

// The statistics and the history files in the program's own stores.
class StoreStateFiles final : public StateFilesSeam {
 public:
  StoreStateFiles(TheaterStatsCell& stats, HistoryBlock& history, std::filesystem::path data_dir,
                  WriteQueue& writer)
      : stats_(stats), history_(history), data_dir_(std::move(data_dir)), writer_(writer) {}
  void load_theater_stats(const std::vector<CloseHistoryEntry>& legacy) override;
  void load_history() override;
  void insert_legacy_close(const CloseHistoryEntry& entry, std::string id) override;
  void save_history_forced() override;

 private:
  TheaterStatsCell& stats_;
  HistoryBlock& history_;
  std::filesystem::path data_dir_;
  WriteQueue& writer_;
};

struct StateLoadingEnv {
  std::filesystem::path data_dir;
  int64_t now_unix = 0;
  AccountStore* account = nullptr;                    // none: no account is signed in
  std::function<bool()> desktop_prefers_dark;         // default: the desktop probe
  std::function<void(const std::string&)> print_err;  // default: standard error
};

// Step A: settings.json, defaults when it is missing. A read error other than a missing file is
// tried once more, unless the reader refused the file (not a regular file, past
// SETTINGS_FILE_MAX_BYTES); when it persists the session runs on defaults and the file is marked
// for its backup, which keeps it from being overwritten until it is set aside.
AppSettings load_settings_file(const std::filesystem::path& path,
                               const std::function<void(const std::string&)>& print_err);

// Step B: drops entries older than 30 days and empties the titles of the others.
void prune_legacy_history(AppSettings& settings, int64_t now_unix);

// Steps A to H in order; returns the live settings and sets EFFECT_DARK_THEME and SYNC_STATE.
AppSettings load_start_state(const StateLoadingEnv& env, StateFilesSeam& files);

}  // namespace bw
