#pragma once
// How the live settings reach settings.json: the immediate save for callers that must know the
// file is written, the queued save on the writer thread, and the commit that ends every settings
// change on the main thread (queued save, sync schedule, tray, pages).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "base/result.h"
#include "settings/app_settings.h"
#include "settings/write_queue.h"

namespace bw {

struct LoopContext;

inline constexpr const char* SETTINGS_FILE_NAME = "settings.json";
inline constexpr const char* SETTINGS_WRITE_LABEL = "写入配置文件失败";
// A commit that changes the portable profile uploads it this long after the last change.
inline constexpr std::chrono::seconds SYNC_PUSH_DELAY{5};
// The privacy notice version whose acceptance allows online work.
inline constexpr uint32_t CURRENT_PRIVACY_NOTICE_VERSION = 9;

// The data folder's settings.json.
std::filesystem::path settings_path();

// The copy that is written: the titles of the legacy close history emptied, as the file never
// holds a window title.
AppSettings saved_snapshot(const AppSettings& settings);

// Waits for a queued save of the file, makes the one-time backup of an unreadable file, then
// writes atomically. Errors: "序列化配置失败: ...", "备份读不出来的设置文件失败: ...",
// "写入配置文件失败: ...".
Result<void> save_settings(const AppSettings& settings);
Result<void> save_settings_at(const std::filesystem::path& path, const AppSettings& settings);

// Hands a snapshot to the writer thread; never blocks on the disk.
void queue_settings_save(const AppSettings& settings);
void queue_settings_save_at(const std::filesystem::path& path, const AppSettings& settings);

// The producer of a queued save: the snapshot's settings.json text, nothing when it cannot be
// serialised.
WriteProducer settings_write_job(AppSettings snapshot);

// The settings sync's progress as the commit and start-up see it; the online services own the
// rest of it and run the uploads.
enum class SyncPhase : uint8_t { Disabled, Idle, NeedsInitialChoice, Conflict };

struct SyncState {
  std::mutex lock;
  // The stored baseline (sync-state.json).
  std::optional<std::string> last_synced_hash;
  uint32_t daily_write_limit = 50;
  SyncPhase phase = SyncPhase::Disabled;
  bool applying_remote = false;
  bool upload_pending = false;
  std::optional<std::chrono::steady_clock::time_point> push_due;
};
// SYNC_STATE: one per process, never destroyed.
SyncState& sync_state();

// The commit's sync step, with SYNC_STATE locked by the caller: when sync may upload, a profile
// hash that differs from the last synced one schedules the upload SYNC_PUSH_DELAY from `now`,
// an equal one cancels a scheduled upload. An empty hash changes nothing. The hash is only
// computed when sync may upload.
void schedule_sync_push(SyncState& state, const AppSettings& settings, bool has_token,
                        const std::function<std::string()>& profile_hash,
                        std::chrono::steady_clock::time_point now);

// Every settings change on the main thread ends here: queue the save, schedule the sync upload,
// refresh the tray and send the state to the pages.
void commit_settings(LoopContext& ctx);
void commit_settings_at(LoopContext& ctx, std::chrono::steady_clock::time_point now);

}  // namespace bw
