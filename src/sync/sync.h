#pragma once
// The commit's share of the settings sync, as the rest of the program reaches it besides the
// sync protocol (sync/sync_service.h).

#include <chrono>
#include <functional>
#include <string>

#include "base/clock.h"
#include "sync/sync_state.h"

namespace bw {

struct AppSettings;

// A commit that changes the portable profile uploads it this long after the last change.
inline constexpr std::chrono::seconds SYNC_PUSH_DELAY{5};

// The commit's sync step, with SYNC_STATE locked by the caller: when sync may upload, a profile
// hash that differs from the last synced one (or with none stored) schedules the upload
// SYNC_PUSH_DELAY from `now`, an equal one cancels a scheduled upload. An empty hash changes
// nothing. The hash is only computed when sync may upload.
void schedule_sync_push(SyncState& state, const AppSettings& settings, bool has_token,
                        const std::function<std::string()>& profile_hash, Instant now);

// The hash schedule_sync_push compares: the current settings' profile with the stored preserved
// data. Callers hold SYNC_STATE.
std::string settings_profile_hash(const SyncState& state, const AppSettings& settings);

}  // namespace bw
