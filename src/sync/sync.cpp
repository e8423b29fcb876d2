#include "sync/sync.h"

#include "settings/app_settings.h"

namespace bw {

SyncState& sync_state() {
  static SyncState* state = new SyncState;
  return *state;
}

void schedule_sync_push(SyncState& state, const AppSettings& settings, bool has_token,
                        const std::function<std::string()>& profile_hash,
                        std::chrono::steady_clock::time_point now) {
  const bool may_upload = settings.cloud_sync_enabled && privacy_notice_accepted(settings) &&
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

void start_sync(SyncState&, const AppSettings&, const AccountState&) {}

void sync_tick(SyncState&, const AppSettings&, const AccountState&) {}

std::string sync_profile_hash(const AppSettings&) { return {}; }

bool handle_sync_command(SyncState&, AppSettings&, const PageMessage&, PageReplies&) {
  return false;
}

void start_usage_telemetry(UsageState& usage) { usage.armed = true; }

void count_usage(UsageState&, const std::string&) {}

void save_usage_queue_now(UsageState&) {}

}  // namespace bw
