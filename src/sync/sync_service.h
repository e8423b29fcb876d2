#pragma once
// Settings sync with the service: the pull, push and delete requests, each one POST on a worker
// thread whose answer comes back to the main thread as a "sync_net_result" message; the sync
// commands of the pages; when sync runs by itself (start-up, a page opening, the push after a
// change, the periodic pull, a quota reset, an account change); and what the answers do to the
// baseline, the quota, the phase and, when a cloud profile is taken over, the settings.
//
// Everything here runs on the main thread and takes SYNC_STATE for short stretches only: it is
// released before the state is posted to the pages, before the settings are saved or replaced
// and before another request starts. The account token goes into request bodies and nowhere
// else.

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/page_message.h"
#include "base/ui_event.h"
#include "settings/app_settings.h"
#include "sync/account_store.h"
#include "sync/service_client.h"
#include "sync/sync_state.h"

namespace bw {

inline constexpr std::string_view SYNC_PULL_PATH = "/v1/sync/pull";
inline constexpr std::string_view SYNC_PUSH_PATH = "/v1/sync/push";
inline constexpr std::string_view SYNC_DELETE_PATH = "/v1/sync/delete";

// The platform a push names, and the one assumed for a cloud profile that names none.
inline constexpr std::string_view SYNC_PLATFORM = "linux";

// sync_now is taken at most this often.
inline constexpr std::chrono::seconds SYNC_MANUAL_INTERVAL{5};
// A push after a daily_write_limit answer waits at least this long after it, even when the
// answer's reset time has already passed (a device clock ahead of the service's), so a service
// that keeps refusing is not asked again at every turn of the main loop.
inline constexpr std::chrono::seconds SYNC_QUOTA_RETRY_GAP = SYNC_MANUAL_INTERVAL;
// A page that shows the sync status pulls when the last pull is at least this old.
inline constexpr std::chrono::seconds SYNC_PAGE_PULL_INTERVAL{300};
// The main loop pulls when the last pull is this old and no push waits.
inline constexpr std::chrono::seconds SYNC_PERIODIC_PULL_INTERVAL{1800};
// A push conflict answered without a usable profile is pushed again at once, up to this many
// answers in a row; the last of them ends in error "unexpected".
inline constexpr uint32_t SYNC_BARE_CONFLICT_LIMIT = 3;
// Device names are cut to this many characters.
inline constexpr size_t SYNC_DEVICE_NAME_LIMIT = 40;

// What sync does to the program around it: the shell's host is the running App, tests' a fake.
class SyncHost {
 public:
  virtual ~SyncHost() = default;
  // Posts the pages' state; never called with SYNC_STATE held (it reads it).
  virtual void broadcast_state() = 0;
  // Writes settings.json now; a failure is ignored, the settings in memory stay in force.
  virtual void save_settings_now() = 0;
  // A cloud profile was written into the settings: the watcher's copy and the tray follow. No
  // settings commit runs, so no push is scheduled by it.
  virtual void settings_replaced() = 0;
  // Queues the write of a copy of the baseline (sync-state.json). Called with SYNC_STATE held.
  virtual void save_sync_state(const StoredSyncState& stored) = 0;
  // Queues the removal of sync-state.json, dropping a queued write of it.
  virtual void remove_sync_state() = 0;
};

// The dispatcher's context as sync sees it.
struct SyncContext {
  SyncState& state;
  AppSettings& settings;
  AccountStore& account;
  const Clock& clock;
  const ServiceClient& service;
  // Where the workers post their results; each worker holds a clone while it runs.
  UiEventSender sender;
  SyncHost& host;
};

// This computer's name: COMPUTERNAME when it is set, valid UTF-8 and not blank (used as it
// stands), else the host name under the same rule, else "PC".
std::string local_computer_name(const char* computer_name_env,
                                const std::optional<std::string>& host_name);
std::string local_computer_name();
// The name a push sends: controls (below U+0020, U+007F to U+009F) become spaces, white space is
// trimmed, and the first 40 characters are kept; nothing when nothing is left.
std::optional<std::string> sync_device_name(std::string_view computer_name);
std::optional<std::string> sync_device_name();

// The platform an answer names, SYNC_PLATFORM when it names none.
std::string platform_or_linux(const std::optional<std::string>& platform);

// cloud_sync_enabled, the privacy notice accepted, a service to talk to and an account token.
bool sync_active(SyncContext& ctx);

// The requests. Each asks the account store afresh and sends nothing without an account, and
// nothing while another request is in flight (it is dropped, not queued).
void sync_pull(SyncContext& ctx, bool show_phase, bool allow_initial);
void sync_push(SyncContext& ctx, uint64_t base_revision);
void request_sync_delete(SyncContext& ctx);

// Starts the worker for one request: base URL + path, the body as compact text, the meta object
// returned with the answer.
void spawn_sync_request(SyncContext& ctx, std::string_view path, const nlohmann::json& body,
                        nlohmann::json meta);
// The worker's body: the POST, then {"type":"sync_net_result", ...meta, "status", "body"}
// posted with the empty label. No answer is status 0 with an empty body.
void sync_request_thread(const UiEventSender& sender, const ServicePost& post,
                         const std::string& url, const std::string& body, nlohmann::json meta);

// Start-up and the privacy notice's acceptance: the initial pull, when sync is active.
void start_sync(SyncContext& ctx);
// The settings or panel page is ready: a pull when none ran for SYNC_PAGE_PULL_INTERVAL.
void sync_tick(SyncContext& ctx);
// The main loop's turn: the account change, the notice's expiry, the end of a quota pause, the
// scheduled push and the periodic pull. Returns when it next has work, none when only an event
// (an answer, a command, a commit) can give it some.
std::optional<Instant> sync_main_loop_step(SyncContext& ctx);
// The account store reports another account (or none): a new account's baseline starts empty
// and is pulled as an initial pull; without an account sync is turned off and forgotten.
void sync_reset_for_account(SyncContext& ctx);

// The seven sync messages ("sync_now", "sync_toggle", "sync_resolve", "sync_delete_cloud",
// "sync_export_local", "sync_import_local", "sync_net_result"); true when the type is one of
// them, whatever its effect.
bool handle_sync_message(SyncContext& ctx, const PageMessage& message);

// A worker's answer. Acts only on a message with the empty label, while a request is in flight,
// with the "op" of that request; anything else is dropped.
void handle_sync_net_result(SyncContext& ctx, const PageMessage& message);

// Copies the answer's quota members that are present with their type into `stored`; anything
// but an object changes nothing. A limit of 0 is stored as 1. Does not save.
void read_sync_quota(StoredSyncState& stored, const nlohmann::json& answer);

// Writes the cloud profile into the live settings and makes it the new baseline. Posts nothing.
void apply_remote_profile(SyncContext& ctx, const RemoteSyncRecord& record);

}  // namespace bw
