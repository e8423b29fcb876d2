#pragma once
// The settings sync's one process-wide state, SYNC_STATE: the stored baseline (sync-state.json in
// the data folder, read once at start-up), the phase shown to the user, the cloud profile held
// while the user chooses, the backup notice, and the flags and instants that the requests, the
// result handler and the main loop share.
//
// Locking: SYNC_STATE is taken only on the main thread. The one nested order is SYNC_STATE, then
// the write queue (save_sync_state queues a copy while it is held); the writer thread never takes
// it. Nothing holds it across an operation of another subsystem or a state broadcast, which reads
// it again.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "settings/app_settings.h"
#include "settings/write_queue.h"
#include "sync/sync_profile.h"

namespace bw {

inline constexpr const char* SYNC_STATE_FILE_NAME = "sync-state.json";
inline constexpr const char* SYNC_STATE_WRITE_FAILED = "写入同步状态失败";
// The largest sync-state.json read. Besides a few values it holds the part of one synced profile
// that the settings cannot (a whole profile fits the 256 KiB of a settings backup file), so the
// program's own stays far below this; a larger file reads as the empty baseline.
inline constexpr uint64_t SYNC_STATE_MAX_BYTES = 4u << 20;
inline constexpr uint32_t DEFAULT_DAILY_WRITE_LIMIT = 50;
inline constexpr std::chrono::seconds SYNC_NOTICE_LIFETIME{5};

// Codes 0 to 6 in this order; the pages see the names ("needs_initial_choice").
enum class SyncPhaseCode : uint32_t {
  Disabled,            // sync is off, or no account is available
  Idle,                // on; nothing runs and nothing waits for the user
  Syncing,             // a pull, push or delete runs
  NeedsInitialChoice,  // the first pull found a different cloud profile (held_remote)
  Conflict,            // both sides changed since the last sync (held_remote)
  QuotaExceeded,       // the daily write limit is used up until quota_reset_at
  Error,               // the last request failed, for the phase's reason
};

enum class SyncErrorKind : uint8_t { Offline, RateLimited, PayloadTooLarge, Unexpected };

struct SyncPhase {
  SyncPhaseCode code = SyncPhaseCode::Disabled;
  SyncErrorKind error = SyncErrorKind::Unexpected;  // read only for code Error

  constexpr SyncPhase() = default;
  constexpr SyncPhase(SyncPhaseCode c) : code(c) {}  // NOLINT(google-explicit-constructor)
  static constexpr SyncPhase failed(SyncErrorKind kind) {
    SyncPhase phase(SyncPhaseCode::Error);
    phase.error = kind;
    return phase;
  }
  constexpr bool operator==(const SyncPhase& o) const {
    return code == o.code && (code != SyncPhaseCode::Error || error == o.error);
  }
  // Needs the user's choice between the held cloud profile and the local settings.
  constexpr bool choice_pending() const {
    return code == SyncPhaseCode::NeedsInitialChoice || code == SyncPhaseCode::Conflict;
  }
};

std::string_view sync_phase_name(SyncPhaseCode code);
// "offline", "rate_limited", "payload_too_large", "unexpected".
std::string_view sync_error_kind_name(SyncErrorKind kind);

// The notice of the last settings backup export or import, shown while now < expires_at.
struct SyncNotice {
  std::string tone;                // "success" or "error"
  std::string key;                 // the English source text; the page translates it
  std::optional<std::string> arg;  // fills the key's "%@"
  Instant expires_at;
};

// A cloud record from a pull or a conflict answer.
struct RemoteSyncRecord {
  SyncProfile profile;
  std::optional<std::string> updated_platform;
  std::optional<std::string> updated_device_name;
  uint64_t revision = 0;
  int64_t updated_at = 0;  // Unix seconds
};

// The sync baseline of this computer and the quota last reported (sync-state.json, in this
// order).
struct StoredSyncState {
  std::optional<std::string> license_id;  // the account id the baseline belongs to
  uint64_t last_synced_revision = 0;
  std::optional<std::string> last_synced_hash;  // of the profile known equal on both sides
  std::optional<int64_t> last_synced_at;        // Unix seconds, the service's "updatedAt"
  std::optional<std::string> last_remote_platform;
  std::optional<std::string> last_remote_device_name;
  uint32_t writes_used_today = 0;
  uint32_t daily_write_limit = DEFAULT_DAILY_WRITE_LIMIT;  // never 0
  std::optional<int64_t> quota_reset_at;                   // Unix seconds
  SyncPreservedData preserved;

  bool operator==(const StoredSyncState&) const = default;
};

struct SyncState {
  std::mutex lock;
  StoredSyncState stored;
  SyncPhase phase;
  std::optional<RemoteSyncRecord> held_remote;  // may outlive the choice phase
  std::optional<SyncNotice> notice;
  std::optional<Instant> upload_due_at;  // the scheduled push of changed local settings
  std::optional<Instant> last_pull_at;
  std::optional<Instant> last_manual_sync_at;
  bool request_in_flight = false;  // at most one pull, push or delete at a time
  // The "op" of the request in flight ("pull", "push", "delete"): only its own answer counts.
  std::string in_flight_op;
  // The account the request in flight was sent for: its answer is acted on only while that
  // account's baseline is the stored one.
  std::string in_flight_account;
  // When the last daily_write_limit answer arrived: the next push waits a gap from it whatever
  // reset time the service named.
  std::optional<Instant> quota_answered_at;
  bool applying_remote = false;  // a pulled profile is being written into the settings
  bool upload_pending = false;   // the settings differ from the last synced profile
  // Push conflicts answered without a usable profile in a row; the third stops the pushes.
  uint32_t bare_conflicts = 0;
};

// Everything but the lock back to its initial value (the account is gone).
void reset_sync_state(SyncState& state);

// SYNC_STATE: made on first use, never destroyed.
SyncState& sync_state();

// Replaces the notice with one that expires SYNC_NOTICE_LIFETIME from now. Posts nothing.
void set_sync_notice(SyncState& state, std::string tone, std::string key,
                     std::optional<std::string> arg, Instant now);

// sync-state.json beside settings.json; the bare name when the settings path has no folder.
std::filesystem::path sync_state_path(const std::filesystem::path& settings_path);

// The file text: the pretty form of the data files, the ten keys in order, every absent value
// written as null, "preserved" with its five keys.
std::string sync_state_to_json(const StoredSyncState& stored);

// Reads a whole file text. Missing keys take their defaults and unknown keys are skipped, at
// every level; invalid JSON, a wrong type or range, a key given twice anywhere or anything but
// white space after the object fails. A "daily_write_limit" of 0 reads as 50.
Result<StoredSyncState> sync_state_from_text(std::string_view text);
// What shows the file at sync_state_path is the program's: it reads as sync_state_from_text
// reads it, with no member of anything else. Its registry row (settings/program_file.h), and the
// row's proof for the write queue.
bool sync_state_reads_as_ours(std::string_view text);
struct ProgramFile;
extern const ProgramFile SYNC_STATE_ROW;
OwnFormat sync_state_format();

// The stored state of the file; every default when it is missing, unreadable or malformed
// (silently: the next save writes a fresh file).
StoredSyncState read_sync_state_file(const std::filesystem::path& path);

// Queues the write of a copy of `stored`; returns at once. A failed write is reported by the
// writer with SYNC_STATE_WRITE_FAILED. Callers hold SYNC_STATE.
void save_sync_state(const StoredSyncState& stored, WriteQueue& queue,
                     const std::filesystem::path& path);
// The same into the data folder through the process-wide queue.
void save_sync_state(const StoredSyncState& stored);

// Start-up, before the main loop: the stored baseline, and the first phase (idle when cloud sync
// is on and the account store supplies a token, else disabled).
void load_sync_state(SyncState& state, const AppSettings& settings, StoredSyncState stored,
                     bool has_token);

// The "sync" object of the pages' state, built under the state's lock: "disabled" while cloud
// sync is off whatever the phase, the notice only until it expires.
nlohmann::json sync_state_json(SyncState& state, const AppSettings& settings, Instant now);

}  // namespace bw
