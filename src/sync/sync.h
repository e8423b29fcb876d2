#pragma once
// The online services as the rest of the program reaches them besides the sync protocol
// (sync/sync_service.h): the commit's share of the settings sync and the usage counts' upload.
// The uploads are not built yet: those steps do nothing.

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

// The usage counts' upload, armed once the privacy notice is accepted.
struct UsageState {
  bool armed = false;
};

void start_usage_telemetry(UsageState& usage);
// One play of a variant (its key in the service's form), while usage statistics are on.
void count_usage(UsageState& usage, const std::string& key);
// Writes the queued counts now.
void save_usage_queue_now(UsageState& usage);

}  // namespace bw
