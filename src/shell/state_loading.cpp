#include "shell/state_loading.h"

#include <errno.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <limits>
#include <thread>

#include "base/atomic_file.h"
#include "base/text.h"
#include "gtk/desktop_probe.h"
#include "random/random_model.h"
#include "settings/catalog.h"
#include "settings/defaults.h"
#include "settings/settings_load.h"
#include "settings/settings_normalize.h"
#include "settings/settings_save.h"
#include "sync/sync.h"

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
  for (auto it = legacy.rbegin(); it != legacy.rend(); ++it) {
    LegacyCloseRecord record;
    record.id = env.new_id ? env.new_id() : new_uuid();
    // Saturated: a damaged timestamp must not overflow.
    constexpr int64_t LIMIT = std::numeric_limits<int64_t>::max() / 1000;
    record.closed_at_ms = std::clamp(it->timestamp_unix, -LIMIT, LIMIT) * 1000;
    if (!it->exe_name.empty()) record.exe = ascii_lower(it->exe_name);
    record.exe_name = it->exe_name;
    record.width = it->width;
    record.height = it->height;
    record.effect = it->effect;
    record.style = it->style;
    record.skipped_reason = it->skipped_reason;
    record.snapshot = !it->skipped_reason.has_value();
    files.insert_close_record(record);
  }
  files.save_history_forced();
  // A failure here leaves the emptied list in memory; the next save of any kind writes it.
  (void)save_settings_at(env.data_dir / SETTINGS_FILE_NAME, settings);
}

}  // namespace

void StateFilesSeam::load_usage_queue(const std::filesystem::path& data_dir, bool enabled) {
  if (enabled) return;
  std::error_code ignored;
  std::filesystem::remove(data_dir / "usage-queue.json", ignored);
}

AppSettings load_settings_file(const std::filesystem::path& path,
                               const std::function<void(const std::string&)>& print_err) {
  FileRead read = read_file_bytes(path);
  if (read.error != 0 && read.error != ENOENT) {
    // A file that is briefly locked or a passing I/O error should not cost the user's settings.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    read = read_file_bytes(path);
  }
  if (read.error == ENOENT) return default_settings();
  const std::string unreadable = SETTINGS_UNREADABLE_NOTICE + path.string() + "\n";
  if (read.error != 0) {
    print_err(SETTINGS_READ_FAILED_NOTICE + path.string() + " (" + os_error_text(read.error) +
              ")\n");
    print_err(unreadable);
    mark_settings_for_backup(path);
    return default_settings();
  }
  LoadedSettings loaded = parse_settings(read.bytes);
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

std::vector<LegacyPlay> legacy_plays(const std::vector<CloseHistoryEntry>& entries) {
  std::vector<LegacyPlay> plays;
  for (const CloseHistoryEntry& e : entries) {
    if (e.skipped_reason) continue;
    const time_t t = static_cast<time_t>(e.timestamp_unix);
    std::tm local{};
    if (!localtime_r(&t, &local)) continue;
    plays.push_back({e.effect, local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                     static_cast<unsigned>(local.tm_mday), static_cast<unsigned>(local.tm_hour)});
  }
  return plays;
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
  if (!files.load_theater_stats()) {
    files.rebuild_theater_stats(legacy_plays(settings.stats.recent_history));
  }
  migrate_legacy_history(settings, env, files);

  files.load_usage_queue(env.data_dir, settings.usage_stats_enabled);

  StoredSyncBaseline baseline = files.read_sync_state().value_or(StoredSyncBaseline{});
  if (baseline.daily_write_limit == 0) baseline.daily_write_limit = 50;
  {
    SyncState& sync = sync_state();
    std::lock_guard guard(sync.lock);
    sync.last_synced_hash = std::move(baseline.last_synced_hash);
    sync.daily_write_limit = baseline.daily_write_limit;
    sync.phase =
        env.has_account && settings.cloud_sync_enabled ? SyncPhase::Idle : SyncPhase::Disabled;
  }
  return settings;
}

}  // namespace bw
