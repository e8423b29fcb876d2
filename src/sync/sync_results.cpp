// The service's answers as sync state: the baseline, the quota, the phase, the held cloud
// record, and the settings when a cloud profile is taken over. A pull that found a changed cloud
// profile compares three hashes (local settings, cloud profile, last synced) to decide between
// matched, apply, the user's choice and conflict.

#include <limits>
#include <mutex>
#include <utility>

#include "base/json.h"
#include "sync/canonical_profile.h"
#include "sync/profile_mapping.h"
#include "sync/sync.h"
#include "sync/sync_service.h"

namespace bw {
namespace {

using json = nlohmann::json;

const json* member(const json& answer, const char* key) {
  if (!answer.is_object()) return nullptr;
  auto it = answer.find(key);
  return it == answer.end() ? nullptr : &*it;
}

bool is_true(const json& answer, const char* key) {
  const json* v = member(answer, key);
  return v && v->is_boolean() && v->get<bool>();
}

std::optional<std::string> text(const json& answer, const char* key) {
  const json* v = member(answer, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<uint64_t> non_negative(const json& answer, const char* key) {
  const json* v = member(answer, key);
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<uint64_t>();
  if (v->is_number_integer() && v->get<int64_t>() >= 0) return v->get<int64_t>();
  return std::nullopt;
}

// An integer that fits a signed 64-bit value; a fraction or anything larger is no such thing.
std::optional<int64_t> signed_integer(const json& answer, const char* key) {
  const json* v = member(answer, key);
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) {
    const uint64_t u = v->get<uint64_t>();
    if (u > uint64_t(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return int64_t(u);
  }
  if (v->is_number_integer()) return v->get<int64_t>();
  return std::nullopt;
}

uint64_t revision_of(const json& answer) { return non_negative(answer, "revision").value_or(0); }

// "updatedAt" of a push or a conflict: the time of the answer when it has none usable.
int64_t written_at(SyncContext& ctx, const json& answer) {
  if (auto at = signed_integer(answer, "updatedAt")) return *at;
  return ctx.clock.utc_now_ms() / 1000;
}

// What a worker reported about its request.
struct NetResult {
  std::string op;
  uint16_t status = 0;
  json answer;  // the body as JSON; null when it is not
  bool allow_initial = false;
  std::optional<std::string> hash;  // of the profile a push sent; none when it had none
};

NetResult read_net_result(const json& message) {
  NetResult r;
  r.op = text(message, "op").value_or("");
  if (auto status = non_negative(message, "status")) r.status = uint16_t(*status & 0xFFFF);
  // Bounded in depth while it is read: nothing below copies or walks a deeper answer.
  auto answer = parse_json_value(text(message, "body").value_or(""));
  r.answer = answer ? std::move(*answer) : json(nullptr);
  r.allow_initial = is_true(message, "allow_initial");
  r.hash = text(message, "hash");
  if (r.hash && r.hash->empty()) r.hash.reset();
  return r;
}

void set_phase(SyncContext& ctx, SyncPhase phase) {
  {
    std::lock_guard guard(ctx.state.lock);
    ctx.state.phase = phase;
  }
  ctx.host.broadcast_state();
}

// The cloud side of an answer, when it carries a profile that reads.
std::optional<RemoteSyncRecord> remote_record(const json& answer, int64_t updated_at) {
  const json* profile = member(answer, "profile");
  if (!profile) return std::nullopt;
  auto read = sync_profile_from_json_value(*profile);
  if (!read) return std::nullopt;
  return RemoteSyncRecord{std::move(*read), text(answer, "updatedPlatform"),
                          text(answer, "updatedDeviceName"), revision_of(answer), updated_at};
}

// The baseline both sides agree on, from a cloud record.
void adopt_baseline(StoredSyncState& s, const RemoteSyncRecord& r, std::string hash) {
  s.last_synced_revision = r.revision;
  s.last_synced_hash = std::move(hash);
  s.last_synced_at = r.updated_at;
  s.last_remote_platform = r.updated_platform;
  s.last_remote_device_name = r.updated_device_name;
}

void delete_done(SyncContext& ctx, const NetResult& r) {
  ctx.settings.cloud_sync_enabled = false;
  ctx.host.save_settings_now();
  {
    std::lock_guard guard(ctx.state.lock);
    SyncState& st = ctx.state;
    StoredSyncState& s = st.stored;
    read_sync_quota(s, r.answer);
    s.last_synced_revision = revision_of(r.answer);
    s.last_synced_hash.reset();
    s.last_synced_at.reset();
    s.last_remote_platform.reset();
    s.last_remote_device_name.reset();
    ctx.host.save_sync_state(s);
    st.phase = SyncPhaseCode::Disabled;
    st.upload_pending = false;
    st.upload_due_at.reset();
    st.held_remote.reset();
  }
  ctx.host.broadcast_state();
}

void push_done(SyncContext& ctx, const NetResult& r) {
  const int64_t at = written_at(ctx, r.answer);
  std::optional<std::string> device = text(r.answer, "updatedDeviceName");
  if (!device) device = sync_device_name();
  {
    std::lock_guard guard(ctx.state.lock);
    SyncState& st = ctx.state;
    StoredSyncState& s = st.stored;
    read_sync_quota(s, r.answer);
    s.last_synced_revision = revision_of(r.answer);
    s.last_synced_hash = r.hash;
    s.last_synced_at = at;
    s.last_remote_platform = platform_or_linux(text(r.answer, "updatedPlatform"));
    s.last_remote_device_name = device;
    ctx.host.save_sync_state(s);
    st.phase = SyncPhaseCode::Idle;
    st.upload_pending = false;
    st.held_remote.reset();
  }
  ctx.host.broadcast_state();
}

void push_conflict(SyncContext& ctx, const NetResult& r) {
  auto record = remote_record(r.answer, written_at(ctx, r.answer));
  if (!record) {
    // The service refused the base but sent nothing to compare: push again on its revision, but
    // not for ever against a service that keeps answering so.
    const uint64_t revision = revision_of(r.answer);
    bool again = false;
    {
      std::lock_guard guard(ctx.state.lock);
      SyncState& st = ctx.state;
      read_sync_quota(st.stored, r.answer);
      st.stored.last_synced_revision = revision;
      ctx.host.save_sync_state(st.stored);
      again = ++st.bare_conflicts < SYNC_BARE_CONFLICT_LIMIT;
      if (!again) {
        st.bare_conflicts = 0;
        st.phase = SyncPhase::failed(SyncErrorKind::Unexpected);
      }
    }
    if (again) {
      sync_push(ctx, revision);
    } else {
      ctx.host.broadcast_state();
    }
    return;
  }
  const std::string cloud_hash = sync_profile_hash(record->profile);
  {
    std::lock_guard guard(ctx.state.lock);
    SyncState& st = ctx.state;
    st.bare_conflicts = 0;
    read_sync_quota(st.stored, r.answer);
    if (r.hash && *r.hash == cloud_hash) {
      // The cloud already holds exactly what was pushed.
      adopt_baseline(st.stored, *record, cloud_hash);
      ctx.host.save_sync_state(st.stored);
      st.phase = SyncPhaseCode::Idle;
      st.upload_pending = false;
      st.held_remote.reset();
    } else {
      ctx.host.save_sync_state(st.stored);
      st.held_remote = std::move(*record);
      st.phase = SyncPhaseCode::Conflict;
    }
  }
  ctx.host.broadcast_state();
}

void pull_done(SyncContext& ctx, const NetResult& r) {
  const json& a = r.answer;
  const uint64_t revision = revision_of(a);
  const int64_t at = signed_integer(a, "updatedAt").value_or(0);
  if (!is_true(a, "exists")) {
    {
      std::lock_guard guard(ctx.state.lock);
      StoredSyncState& s = ctx.state.stored;
      read_sync_quota(s, a);
      s.last_synced_revision = revision;
      s.last_remote_platform.reset();
      s.last_remote_device_name.reset();
      ctx.host.save_sync_state(s);
      if (!r.allow_initial) ctx.state.phase = SyncPhaseCode::Idle;
    }
    // A first sync with an empty cloud uploads this computer's settings.
    if (r.allow_initial) {
      sync_push(ctx, revision);
    } else {
      ctx.host.broadcast_state();
    }
    return;
  }
  if (!is_true(a, "changed")) {
    {
      std::lock_guard guard(ctx.state.lock);
      StoredSyncState& s = ctx.state.stored;
      read_sync_quota(s, a);
      s.last_synced_revision = revision;
      s.last_synced_at = at;
      s.last_remote_platform = text(a, "updatedPlatform");
      s.last_remote_device_name = text(a, "updatedDeviceName");
      ctx.host.save_sync_state(s);
      ctx.state.phase = SyncPhaseCode::Idle;
    }
    ctx.host.broadcast_state();
    return;
  }
  auto record = remote_record(a, at);
  if (!record) {
    set_phase(ctx, SyncPhaseCode::Idle);
    return;
  }
  const std::string cloud_hash = sync_profile_hash(record->profile);
  bool apply = false;
  {
    std::lock_guard guard(ctx.state.lock);
    SyncState& st = ctx.state;
    read_sync_quota(st.stored, a);
    const std::string local_hash = settings_profile_hash(st, ctx.settings);
    const std::optional<std::string>& synced = st.stored.last_synced_hash;
    if (!local_hash.empty() && local_hash == cloud_hash) {
      adopt_baseline(st.stored, *record, cloud_hash);
      ctx.host.save_sync_state(st.stored);
      st.phase = SyncPhaseCode::Idle;
      st.upload_pending = false;
      st.held_remote.reset();
    } else if (!synced && r.allow_initial) {
      ctx.host.save_sync_state(st.stored);
      st.held_remote = std::move(*record);
      st.phase = SyncPhaseCode::NeedsInitialChoice;
    } else if (local_hash.empty() || !synced || *synced == local_hash) {
      apply = true;
    } else {
      ctx.host.save_sync_state(st.stored);
      st.held_remote = std::move(*record);
      st.phase = SyncPhaseCode::Conflict;
    }
  }
  if (apply) {
    apply_remote_profile(ctx, *record);
    std::lock_guard guard(ctx.state.lock);
    ctx.state.phase = SyncPhaseCode::Idle;
    ctx.state.held_remote.reset();
    ctx.state.upload_pending = false;
  }
  ctx.host.broadcast_state();
}

void failed(SyncContext& ctx, const NetResult& r) {
  const std::string error = text(r.answer, "error").value_or("");
  if (error == "conflict" && r.op == "push") {
    push_conflict(ctx, r);
  } else if (error == "rate_limited") {
    set_phase(ctx, SyncPhase::failed(SyncErrorKind::RateLimited));
  } else if (error == "payload_too_large") {
    set_phase(ctx, SyncPhase::failed(SyncErrorKind::PayloadTooLarge));
  } else if (error == "daily_write_limit") {
    {
      std::lock_guard guard(ctx.state.lock);
      read_sync_quota(ctx.state.stored, r.answer);
      ctx.host.save_sync_state(ctx.state.stored);
      ctx.state.phase = SyncPhaseCode::QuotaExceeded;
      ctx.state.quota_answered_at = ctx.clock.steady_now();
    }
    ctx.host.broadcast_state();
  } else {
    set_phase(ctx, SyncPhase::failed(SyncErrorKind::Unexpected));
  }
}

}  // namespace

std::string platform_or_linux(const std::optional<std::string>& platform) {
  return platform ? *platform : std::string(SYNC_PLATFORM);
}

void read_sync_quota(StoredSyncState& stored, const json& answer) {
  if (!answer.is_object()) return;
  if (auto used = non_negative(answer, "writesUsedToday")) {
    stored.writes_used_today = uint32_t(*used & 0xFFFFFFFF);
  }
  if (auto limit = non_negative(answer, "dailyWriteLimit")) {
    const uint32_t low = uint32_t(*limit & 0xFFFFFFFF);
    stored.daily_write_limit = low == 0 ? 1 : low;
  }
  if (auto reset_at = signed_integer(answer, "resetAt")) stored.quota_reset_at = *reset_at;
}

void apply_remote_profile(SyncContext& ctx, const RemoteSyncRecord& record) {
  {
    std::lock_guard guard(ctx.state.lock);
    ctx.state.applying_remote = true;
  }
  SyncPreservedData preserved = import_sync_profile(record.profile, ctx.settings);
  ctx.host.save_settings_now();
  ctx.host.settings_replaced();
  std::lock_guard guard(ctx.state.lock);
  SyncState& st = ctx.state;
  st.applying_remote = false;
  std::string hash = sync_profile_hash(settings_to_sync_profile(ctx.settings, preserved));
  if (hash.empty()) hash = sync_profile_hash(record.profile);
  st.stored.preserved = std::move(preserved);
  adopt_baseline(st.stored, record, std::move(hash));
  ctx.host.save_sync_state(st.stored);
}

void handle_sync_net_result(SyncContext& ctx, const PageMessage& message) {
  // Only a worker's answer to the request in flight counts: a page cannot forge one (it would
  // carry the page's label), and a late answer to a request that was reset is dropped.
  if (!message.label.empty()) return;
  const NetResult r = read_net_result(message.body);
  bool other_account = false;
  {
    std::lock_guard guard(ctx.state.lock);
    SyncState& st = ctx.state;
    if (!st.request_in_flight || r.op.empty() || r.op != st.in_flight_op) return;
    st.request_in_flight = false;
    st.in_flight_op.clear();
    // The account changed (or signed out) while the request ran: its answer describes the old
    // account's cloud and must not become the new account's baseline.
    other_account = st.stored.license_id.value_or("") != st.in_flight_account;
    st.in_flight_account.clear();
    // Conflicts without a profile are counted in a row: any other answer ends the row.
    const bool conflict =
        r.status != 0 && r.status != 200 && r.op == "push" && text(r.answer, "error") == "conflict";
    if (!conflict || other_account) st.bare_conflicts = 0;
  }
  if (other_account) {
    // The pull the account change asked for was dropped while this request ran: send it now.
    if (sync_active(ctx)) sync_pull(ctx, false, true);
    return;
  }
  if (r.status == 0) {
    set_phase(ctx, SyncPhase::failed(SyncErrorKind::Offline));
  } else if (r.status != 200) {
    failed(ctx, r);
  } else if (r.op == "pull") {
    pull_done(ctx, r);
  } else if (r.op == "push") {
    push_done(ctx, r);
  } else if (r.op == "delete") {
    delete_done(ctx, r);
  }
}

}  // namespace bw
