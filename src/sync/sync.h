#pragma once
// The online services as the rest of the program reaches them: the settings sync's state and the
// commit's share of it, the account store's answers, and the usage counts' upload. The service
// protocol, the portable profile and the uploads are not built yet: their steps do nothing.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "base/page_message.h"

namespace bw {

struct AppSettings;

// A commit that changes the portable profile uploads it this long after the last change.
inline constexpr std::chrono::seconds SYNC_PUSH_DELAY{5};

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

// What the account store (outside the program) tells the online services.
struct AccountState {
  bool has_account = false;
  bool has_token = false;
};

// When cloud sync is on and an account token is available, starts the initial pull.
void start_sync(SyncState& state, const AppSettings& settings, const AccountState& account);

// A page that shows the sync status came up: a due pull or push goes out.
void sync_tick(SyncState& state, const AppSettings& settings, const AccountState& account);

// The hash of the portable profile that sync uploads; empty while there is none.
std::string sync_profile_hash(const AppSettings& settings);

// The sync's page commands; true when the message was one of them.
bool handle_sync_command(SyncState& state, AppSettings& settings, const PageMessage& message,
                         PageReplies& out);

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
