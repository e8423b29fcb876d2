#include "shell/state_loading.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "base/file_change.h"
#include "base/file_read.h"
#include "base/text.h"
#include "gtk/desktop_probe.h"
#include "history/history_store.h"
#include "random/random_model.h"
#include "settings/catalog.h"
#include "settings/defaults.h"
#include "settings/settings_load.h"
#include "settings/settings_normalize.h"
#include "settings/settings_save.h"
#include "sync/usage.h"

namespace bw {
namespace {

void print_stderr(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void migrate_legacy_history(AppSettings& settings, const StateLoadingEnv& env,
                            StateFilesSeam& files) {
  files.load_history();
  if (settings.stats.recent_history.empty()) return;
  std::vector<CloseHistoryEntry> legacy = std::move(settings.stats.recent_history);
  settings.stats.recent_history.clear();
  // Ids made from the entries: when the program ended after the history was written but before
  // settings.json lost the list, this second move finds its records there already.
  const std::vector<std::string> ids = legacy_close_ids(legacy);
  for (size_t i = legacy.size(); i-- > 0;) files.insert_legacy_close(legacy[i], ids[i]);
  files.save_history_forced();
  // A failure here leaves the emptied list in memory; the next save of any kind writes it.
  (void)save_settings_at(env.data_dir / SETTINGS_FILE_NAME, settings);
}

}  // namespace

void StoreStateFiles::load_theater_stats(const std::vector<CloseHistoryEntry>& legacy) {
  bw::load_theater_stats(stats_, data_dir_, legacy, writer_);
}

void StoreStateFiles::load_history() { loaded_history(history_); }

void StoreStateFiles::insert_legacy_close(const CloseHistoryEntry& entry, std::string id) {
  HistoryStore& store = loaded_history(history_);
  CloseRecord record = legacy_close_record(entry, std::move(id));
  if (history_holds(store, record.closed_at, record.id)) return;
  insert_close_record(store, std::move(record), *history_.clock);
}

void StoreStateFiles::save_history_forced() { flush_history(history_); }

StoredSyncState StateFilesSeam::read_sync_state(const std::filesystem::path& path) {
  return read_sync_state_file(path);
}

void StateFilesSeam::load_usage_queue(const std::filesystem::path& data_dir, bool enabled) {
  bw::load_usage_queue(usage_state(), data_dir / USAGE_QUEUE_FILE_NAME, enabled);
}

AppSettings load_settings_file(const std::filesystem::path& path,
                               const std::function<void(const std::string&)>& print_err) {
  Result<std::string> read = read_regular_file(path, SETTINGS_FILE_MAX_BYTES);
  if (!read && read.error_code() == ErrCode::None) {
    // A file that is briefly locked or a passing I/O error should not cost the user's settings.
    // What the reader refused (not a regular file, too large) is not tried again.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    read = read_regular_file(path, SETTINGS_FILE_MAX_BYTES);
  }
  if (read.error_code() == ErrCode::FileMissing) return new_install_settings();
  const std::string unreadable = SETTINGS_UNREADABLE_NOTICE + path.string() + "\n";
  if (!read) {
    print_err(SETTINGS_READ_FAILED_NOTICE + path.string() + " (" + read.error() + ")\n");
    print_err(unreadable);
    mark_settings_for_backup(path);
    return new_install_settings();
  }
  LoadedSettings loaded = parse_settings(*read);
  if (loaded.needs_backup) {
    print_err(unreadable);
    mark_settings_for_backup(path);
  }
  return std::move(loaded.settings);
}

void prune_legacy_history(AppSettings& settings, int64_t now_unix) {
  const int64_t cutoff = now_unix - LEGACY_HISTORY_MAX_AGE;
  auto& list = settings.stats.recent_history;
  std::erase_if(list, [&](const CloseHistoryEntry& e) { return e.timestamp_unix < cutoff; });
  for (CloseHistoryEntry& entry : list) entry.title.clear();
}

AppSettings load_start_state(const StateLoadingEnv& env, StateFilesSeam& files) {
  const auto print_err = env.print_err ? env.print_err : print_stderr;
  AppSettings settings = load_settings_file(env.data_dir / SETTINGS_FILE_NAME, print_err);
  prune_legacy_history(settings, env.now_unix);
  normalize_settings(settings);
  const bool system = settings.appearance == Appearance::System;
  const bool desktop_dark =
      system && (env.desktop_prefers_dark ? env.desktop_prefers_dark() : desktop_prefers_dark());
  EFFECT_DARK_THEME.store(dark_theme_for(settings.appearance, desktop_dark) ? 1 : 0);

  // Statistics are rebuilt from the legacy list before the history migration empties it, so both
  // stores come from the same pruned list.
  files.load_theater_stats(settings.stats.recent_history);
  migrate_legacy_history(settings, env, files);

  files.load_usage_queue(env.data_dir, settings.usage_stats_enabled);

  StoredSyncState stored =
      files.read_sync_state(sync_state_path(env.data_dir / SETTINGS_FILE_NAME));
  const bool has_token = env.account && has_account_token(*env.account);
  load_sync_state(sync_state(), settings, std::move(stored), has_token);
  return settings;
}

}  // namespace bw
