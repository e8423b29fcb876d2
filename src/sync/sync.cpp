#include "sync/sync.h"

#include "settings/app_settings.h"
#include "sync/canonical_profile.h"
#include "sync/profile_mapping.h"

namespace bw {

void schedule_sync_push(SyncState& state, const AppSettings& settings, bool has_token,
                        const std::function<std::string()>& profile_hash, Instant now) {
  const bool may_upload = settings.cloud_sync_enabled && privacy_notice_accepted(settings) &&
                          has_token && !state.applying_remote && !state.phase.choice_pending();
  if (!may_upload) return;
  const std::string hash = profile_hash();
  if (hash.empty()) return;
  if (state.stored.last_synced_hash != hash) {
    state.upload_pending = true;
    state.upload_due_at = now + SYNC_PUSH_DELAY;
  } else {
    // Back to what was last synced: nothing to upload.
    state.upload_pending = false;
    state.upload_due_at.reset();
  }
}

std::string settings_profile_hash(const SyncState& state, const AppSettings& settings) {
  return sync_profile_hash(settings_to_sync_profile(settings, state.stored.preserved));
}

}  // namespace bw
