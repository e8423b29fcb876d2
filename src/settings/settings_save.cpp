#include "settings/settings_save.h"

#include <cstdio>

#include "base/atomic_file.h"
#include "settings/folders.h"
#include "settings/settings_load.h"
#include "shell/loop_context.h"
#include "shell/shell_services.h"

namespace bw {

std::filesystem::path settings_path() { return data_dir() / SETTINGS_FILE_NAME; }

AppSettings saved_snapshot(const AppSettings& settings) {
  AppSettings snapshot = settings.clone();
  for (CloseHistoryEntry& entry : snapshot.stats.recent_history) entry.title.clear();
  return snapshot;
}

Result<void> save_settings(const AppSettings& settings) {
  return save_settings_at(settings_path(), settings);
}

Result<void> save_settings_at(const std::filesystem::path& path, const AppSettings& settings) {
  // An older queued snapshot must not land on top of this save.
  wait_pending_write(path);
  auto bytes = settings_to_json(saved_snapshot(settings));
  if (!bytes) return Err("序列化配置失败: " + bytes.error());
  const SettingsBackupAttempt backup = attempt_settings_backup(path);
  if (!backup.may_write()) return Err("备份读不出来的设置文件失败: " + backup.error);
  if (backup.outcome == SettingsBackupAttempt::Outcome::Copied) {
    std::fprintf(stderr, "读不出来的设置文件已备份到 %s\n", backup.backup.c_str());
  }
  if (auto written = write_file_atomically(path, *bytes); !written) {
    return Err("写入配置文件失败: " + written.error());
  }
  return {};
}

WriteProducer settings_write_job(AppSettings snapshot) {
  return [snapshot = std::move(snapshot)]() -> std::optional<std::string> {
    auto bytes = settings_to_json(snapshot);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
  };
}

void queue_settings_save(const AppSettings& settings) {
  queue_settings_save_at(settings_path(), settings);
}

void queue_settings_save_at(const std::filesystem::path& path, const AppSettings& settings) {
  queue_write(WriteJob::replace(path, SETTINGS_WRITE_LABEL,
                                settings_write_job(saved_snapshot(settings)),
                                [path] { return backup_unreadable_settings(path); }));
}

SyncState& sync_state() {
  static SyncState* state = new SyncState;
  return *state;
}

void schedule_sync_push(SyncState& state, const AppSettings& settings, bool has_token,
                        const std::function<std::string()>& profile_hash,
                        std::chrono::steady_clock::time_point now) {
  const bool may_upload = settings.cloud_sync_enabled &&
                          settings.privacy_notice_version >= CURRENT_PRIVACY_NOTICE_VERSION &&
                          has_token && !state.applying_remote &&
                          state.phase != SyncPhase::NeedsInitialChoice &&
                          state.phase != SyncPhase::Conflict;
  if (!may_upload) return;
  const std::string hash = profile_hash();
  if (hash.empty()) return;
  if (state.last_synced_hash != hash) {
    state.upload_pending = true;
    state.push_due = now + SYNC_PUSH_DELAY;
  } else {
    // Back to what was last synced: nothing to upload.
    state.upload_pending = false;
    state.push_due.reset();
  }
}

void commit_settings(LoopContext& ctx) {
  commit_settings_at(ctx, std::chrono::steady_clock::now());
}

void commit_settings_at(LoopContext& ctx, std::chrono::steady_clock::time_point now) {
  if (!ctx.settings) return;
  const AppSettings& settings = *ctx.settings;
  queue_settings_save(settings);
  {
    SyncState& state = sync_state();
    std::lock_guard guard(state.lock);
    schedule_sync_push(
        state, settings, ctx.account.has_token,
        [&] { return ctx.services ? ctx.services->records.sync_profile_hash(settings) : ""; }, now);
  }
  if (ctx.services) {
    ctx.services->tray.refresh(ctx);
    ctx.services->panel.broadcast_state(ctx);
  }
}

}  // namespace bw
