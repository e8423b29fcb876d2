// The active side of settings sync: the three requests, the page commands and the timing.

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "base/text.h"
#include "sync/canonical_profile.h"
#include "sync/profile_mapping.h"
#include "sync/sync.h"
#include "sync/sync_service.h"

namespace bw {
namespace {

using json = nlohmann::json;

// A quota reset further away than this is looked at again then; the loop's own longest sleep is
// shorter anyway.
constexpr std::chrono::hours QUOTA_WAIT_LONGEST{24};

std::optional<std::string> usable_name(const char* text) {
  if (!text) return std::nullopt;
  std::string_view name(text);
  if (!is_valid_utf8(name) || is_blank(name)) return std::nullopt;
  return std::string(name);
}

std::optional<std::string> host_name() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return std::nullopt;
  return std::string(buf);
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

std::optional<bool> request_flag(const json& body, const char* key) {
  if (!body.is_object()) return std::nullopt;
  auto it = body.find(key);
  if (it == body.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

// The request's start under the lock: one at a time, its "op" and account recorded for its
// answer.
void begin_request(SyncState& state, std::string_view op, const std::string& account_id) {
  state.request_in_flight = true;
  state.in_flight_op = op;
  state.in_flight_account = account_id;
}

// The baseline belongs to the account the store names now. A baseline of another account is
// cleared (like an account change) before a request of this account could build on it; true
// then. Under the lock.
bool adopt_account(SyncContext& ctx, const std::string& account_id) {
  StoredSyncState& s = ctx.state.stored;
  if (!s.license_id) {
    s.license_id = account_id;  // written with the next save
    return false;
  }
  if (*s.license_id == account_id) return false;
  s.license_id = account_id;
  s.last_synced_revision = 0;
  s.last_synced_hash.reset();
  s.last_synced_at.reset();
  s.last_remote_platform.reset();
  s.last_remote_device_name.reset();
  ctx.host.save_sync_state(s);
  return true;
}

std::optional<Instant> earlier_of(std::optional<Instant> a, std::optional<Instant> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

// The monotonic instant of a UTC reset time in Unix seconds, at most QUOTA_WAIT_LONGEST ahead.
Instant instant_of_unix(const Clock& clock, Instant now, int64_t unix_seconds) {
  const int64_t now_ms = clock.utc_now_ms();
  const int64_t limit_s = now_ms / 1000 + QUOTA_WAIT_LONGEST.count() * 3600;
  if (unix_seconds >= limit_s) return now + QUOTA_WAIT_LONGEST;
  return now + std::chrono::milliseconds(std::max<int64_t>(unix_seconds * 1000 - now_ms, 0));
}

// Nothing waits any more: no held cloud profile, no pending push. Posts the state.
void end_waiting(SyncContext& ctx, SyncPhase phase) {
  {
    std::lock_guard guard(ctx.state.lock);
    SyncState& st = ctx.state;
    st.phase = phase;
    st.held_remote.reset();
    st.upload_pending = false;
    st.upload_due_at.reset();
  }
  ctx.host.broadcast_state();
}

void sync_now(SyncContext& ctx) {
  if (!sync_active(ctx)) return;
  enum class Mode { InitPull, Pull, Push } mode;
  uint64_t revision = 0;
  {
    std::lock_guard guard(ctx.state.lock);
    SyncState& st = ctx.state;
    if (st.request_in_flight || st.phase.choice_pending()) return;
    const Instant now = ctx.clock.steady_now();
    if (st.last_manual_sync_at && now - *st.last_manual_sync_at < SYNC_MANUAL_INTERVAL) return;
    st.last_manual_sync_at = now;
    st.upload_due_at.reset();
    const std::string hash = settings_profile_hash(st, ctx.settings);
    revision = st.stored.last_synced_revision;
    if (revision != 0 || st.stored.last_synced_hash) {
      const bool differs = !hash.empty() && st.stored.last_synced_hash != hash;
      mode = differs ? Mode::Push : Mode::Pull;
    } else {
      mode = Mode::InitPull;
    }
  }
  switch (mode) {
    case Mode::InitPull:
      sync_pull(ctx, true, true);
      break;
    case Mode::Pull:
      sync_pull(ctx, true, false);
      break;
    case Mode::Push:
      sync_push(ctx, revision);
      break;
  }
}

void sync_toggle(SyncContext& ctx, const json& body) {
  const bool wanted = request_flag(body, "on").value_or(!ctx.settings.cloud_sync_enabled);
  if (wanted) {
    // Without consent, a service or an account the switch stays off; the pages see that.
    const bool can = privacy_notice_accepted(ctx.settings) && ctx.service.available() &&
                     signed_in_account(ctx.account);
    if (!can) {
      ctx.host.broadcast_state();
      return;
    }
    ctx.settings.cloud_sync_enabled = true;
    ctx.host.save_settings_now();
    {
      std::lock_guard guard(ctx.state.lock);
      ctx.state.phase = SyncPhaseCode::Syncing;
    }
    ctx.host.broadcast_state();
    sync_pull(ctx, true, true);
    return;
  }
  ctx.settings.cloud_sync_enabled = false;
  ctx.host.save_settings_now();
  end_waiting(ctx, SyncPhaseCode::Disabled);
}

void sync_resolve(SyncContext& ctx, const json& body) {
  const bool keep_local = request_flag(body, "use_cloud") == false;
  std::optional<RemoteSyncRecord> held;
  {
    std::lock_guard guard(ctx.state.lock);
    if (!ctx.state.phase.choice_pending() || !ctx.state.held_remote) return;
    held = ctx.state.held_remote;
  }
  if (!keep_local) {
    apply_remote_profile(ctx, *held);
    end_waiting(ctx, SyncPhaseCode::Idle);
    return;
  }
  // The local settings win, but what only the cloud profile holds (haptics, foreign variants,
  // unknown keys) goes back up with them: the import into a throw-away copy yields it.
  AppSettings scratch = ctx.settings;
  SyncPreservedData preserved = import_sync_profile(held->profile, scratch);
  {
    std::lock_guard guard(ctx.state.lock);
    ctx.state.stored.preserved = std::move(preserved);
    ctx.host.save_sync_state(ctx.state.stored);
  }
  sync_push(ctx, held->revision);
}

}  // namespace

std::string local_computer_name(const char* computer_name_env,
                                const std::optional<std::string>& host) {
  if (auto name = usable_name(computer_name_env)) return *name;
  if (host) {
    if (auto name = usable_name(host->c_str())) return *name;
  }
  return "PC";
}

std::string local_computer_name() {
  return local_computer_name(std::getenv("COMPUTERNAME"), host_name());
}

std::optional<std::string> sync_device_name(std::string_view computer_name) {
  std::string cleaned;
  for (size_t i = 0; i < computer_name.size();) {
    const char32_t c = next_code_point(computer_name, i);
    append_utf8(cleaned, is_control(c) ? U' ' : c);
  }
  const std::string_view trimmed = trim_unicode(cleaned);
  if (trimmed.empty()) return std::nullopt;
  std::string out;
  size_t count = 0;
  for (size_t i = 0; i < trimmed.size() && count < SYNC_DEVICE_NAME_LIMIT; ++count) {
    append_utf8(out, next_code_point(trimmed, i));
  }
  return out;
}

std::optional<std::string> sync_device_name() { return sync_device_name(local_computer_name()); }

bool sync_active(SyncContext& ctx) {
  return ctx.settings.cloud_sync_enabled && privacy_notice_accepted(ctx.settings) &&
         ctx.service.available() && has_account_token(ctx.account);
}

void sync_pull(SyncContext& ctx, bool show_phase, bool allow_initial) {
  const auto account = signed_in_account(ctx.account);
  if (!account || !ctx.service.available()) return;
  uint64_t revision = 0;
  {
    std::lock_guard guard(ctx.state.lock);
    SyncState& st = ctx.state;
    if (st.request_in_flight) return;
    // With another account's baseline cleared this is a first pull: a differing cloud profile
    // is the user's choice, not taken over.
    if (adopt_account(ctx, account->account_id)) allow_initial = true;
    begin_request(st, "pull", account->account_id);
    st.last_pull_at = ctx.clock.steady_now();
    if (show_phase) st.phase = SyncPhaseCode::Syncing;
    revision = st.stored.last_synced_revision;
  }
  if (show_phase) ctx.host.broadcast_state();
  json body = {{"token", account->token}};
  if (!allow_initial) body["knownRevision"] = revision;
  spawn_sync_request(ctx, SYNC_PULL_PATH, body, {{"op", "pull"}, {"allow_initial", allow_initial}});
}

void sync_push(SyncContext& ctx, uint64_t base_revision) {
  const auto account = signed_in_account(ctx.account);
  if (!account || !ctx.service.available()) return;
  json profile;
  std::string hash;
  bool other_account = false;
  {
    std::lock_guard guard(ctx.state.lock);
    SyncState& st = ctx.state;
    if (st.request_in_flight) return;
    // The base revision was read from another account's baseline: the new account starts with
    // a first pull instead.
    other_account = adopt_account(ctx, account->account_id);
    if (!other_account) {
      const SyncProfile local = settings_to_sync_profile(ctx.settings, st.stored.preserved);
      auto canonical = canonical_profile_json(local);
      if (!canonical) return;
      profile = std::move(*canonical);
      hash = sync_profile_hash(local);
      begin_request(st, "push", account->account_id);
      st.phase = SyncPhaseCode::Syncing;
    }
  }
  if (other_account) {
    sync_pull(ctx, true, true);
    return;
  }
  ctx.host.broadcast_state();
  json body = {{"token", account->token},
               {"baseRevision", base_revision},
               {"platform", SYNC_PLATFORM},
               {"profile", std::move(profile)}};
  if (auto name = sync_device_name()) body["name"] = *name;
  spawn_sync_request(ctx, SYNC_PUSH_PATH, body,
                     {{"op", "push"}, {"base_revision", base_revision}, {"hash", hash}});
}

void request_sync_delete(SyncContext& ctx) {
  const auto account = signed_in_account(ctx.account);
  if (!account || !ctx.service.available()) return;
  {
    std::lock_guard guard(ctx.state.lock);
    SyncState& st = ctx.state;
    if (st.request_in_flight) return;
    adopt_account(ctx, account->account_id);
    begin_request(st, "delete", account->account_id);
    st.phase = SyncPhaseCode::Syncing;
    st.upload_due_at.reset();
  }
  ctx.host.broadcast_state();
  spawn_sync_request(ctx, SYNC_DELETE_PATH, {{"token", account->token}}, {{"op", "delete"}});
}

void sync_request_thread(const UiEventSender& sender, const ServicePost& post,
                         const std::string& url, const std::string& body, json meta) {
  const Result<HttpResponse> answer = post(url, body);
  meta["type"] = "sync_net_result";
  // Without an answer the error text is dropped: it may name the address, never the body.
  meta["status"] = answer.ok() ? answer.value().status : 0;
  meta["body"] = answer.ok() ? answer.value().body : std::string();
  post_ui_event(sender, meta);
}

void spawn_sync_request(SyncContext& ctx, std::string_view path, const json& body, json meta) {
  // The canonical writer, so the profile goes out in the very text its hash was taken of.
  Result<std::string> text = compact_json_text(body);
  auto fail = [&ctx, &meta] {
    meta["type"] = "sync_net_result";
    meta["status"] = 0;
    meta["body"] = "";
    post_ui_event(ctx.sender, meta);
  };
  if (!text) {
    fail();
    return;
  }
  const UiEventSender sender = ctx.sender;
  const ServicePost post = ctx.service.post;
  json worker_meta = meta;
  const bool started = ctx.service.start_worker([sender, post, url = ctx.service.url(path),
                                                 body_text = std::move(*text),
                                                 worker_meta = std::move(worker_meta)]() mutable {
    sync_request_thread(sender, post, url, body_text, std::move(worker_meta));
  });
  // A request that never went out ends like one that got no answer, so it does not stay in
  // flight for ever.
  if (!started) fail();
}

void start_sync(SyncContext& ctx) {
  if (sync_active(ctx)) sync_pull(ctx, true, true);
}

void sync_tick(SyncContext& ctx) {
  if (!sync_active(ctx)) return;
  {
    std::lock_guard guard(ctx.state.lock);
    const SyncState& st = ctx.state;
    if (st.request_in_flight || st.phase.choice_pending()) return;
    const Instant now = ctx.clock.steady_now();
    if (st.last_pull_at && now - *st.last_pull_at < SYNC_PAGE_PULL_INTERVAL) return;
  }
  sync_pull(ctx, false, false);
}

std::optional<Instant> sync_main_loop_step(SyncContext& ctx) {
  // The account first: nothing below may start a request on another account's baseline.
  if (ctx.account.account_changed()) {
    sync_reset_for_account(ctx);
    ctx.host.broadcast_state();
  }
  const bool active = sync_active(ctx);
  const Instant now = ctx.clock.steady_now();
  enum class Next { Nothing, Push, Pull } next = Next::Nothing;
  bool changed = false;
  std::optional<Instant> due;
  uint64_t revision = 0;
  {
    std::lock_guard guard(ctx.state.lock);
    SyncState& st = ctx.state;
    if (st.notice && now >= st.notice->expires_at) {
      st.notice.reset();
      changed = true;
    }
    if (st.notice) due = st.notice->expires_at;
    if (active && !st.request_in_flight) {
      const bool quota = st.phase.code == SyncPhaseCode::QuotaExceeded;
      const std::optional<int64_t> reset_at = st.stored.quota_reset_at;
      std::optional<Instant> resume;
      if (quota && reset_at) {
        resume = instant_of_unix(ctx.clock, now, *reset_at);
        if (st.quota_answered_at) {
          resume = std::max(*resume, *st.quota_answered_at + SYNC_QUOTA_RETRY_GAP);
        }
      }
      if (resume && ctx.clock.utc_now_ms() / 1000 >= *reset_at && now >= *resume) {
        st.phase = SyncPhaseCode::Idle;
        changed = true;
        if (st.upload_pending) next = Next::Push;
      }
      if (next == Next::Nothing) {
        if (st.phase.code == SyncPhaseCode::QuotaExceeded) {
          if (resume) due = earlier_of(due, *resume);
        } else if (st.phase.choice_pending()) {
          // Waits for the user.
        } else if (st.upload_due_at) {
          if (now >= *st.upload_due_at) {
            st.upload_due_at.reset();
            next = Next::Push;
          } else {
            due = earlier_of(due, *st.upload_due_at);
          }
        } else if (st.last_pull_at) {
          const Instant pull_at = *st.last_pull_at + SYNC_PERIODIC_PULL_INTERVAL;
          if (now >= pull_at) {
            next = Next::Pull;
          } else {
            due = earlier_of(due, pull_at);
          }
        }
      }
      revision = st.stored.last_synced_revision;
    }
  }
  if (changed) ctx.host.broadcast_state();
  if (next == Next::Push) sync_push(ctx, revision);
  if (next == Next::Pull) sync_pull(ctx, false, false);
  return due;
}

void sync_reset_for_account(SyncContext& ctx) {
  if (const auto account = signed_in_account(ctx.account)) {
    {
      std::lock_guard guard(ctx.state.lock);
      const bool first = !ctx.state.stored.license_id;
      if (!adopt_account(ctx, account->account_id) && first) {
        ctx.host.save_sync_state(ctx.state.stored);
      }
    }
    if (sync_active(ctx)) sync_pull(ctx, false, true);
    return;
  }
  if (ctx.settings.cloud_sync_enabled) {
    ctx.settings.cloud_sync_enabled = false;
    ctx.host.save_settings_now();
  }
  {
    std::lock_guard guard(ctx.state.lock);
    SyncState& st = ctx.state;
    // A request still running keeps its record, so its answer is known for another account's
    // and dropped, and no request of a new account starts before it is back.
    const bool in_flight = st.request_in_flight;
    std::string op = std::move(st.in_flight_op);
    std::string account_id = std::move(st.in_flight_account);
    reset_sync_state(st);
    if (in_flight) begin_request(st, op, account_id);
  }
  ctx.host.remove_sync_state();
}

bool handle_sync_message(SyncContext& ctx, const PageMessage& m) {
  const std::string& type = m.type;
  if (type == "sync_now") {
    sync_now(ctx);
  } else if (type == "sync_toggle") {
    sync_toggle(ctx, m.body);
  } else if (type == "sync_resolve") {
    sync_resolve(ctx, m.body);
  } else if (type == "sync_delete_cloud") {
    if (privacy_notice_accepted(ctx.settings)) request_sync_delete(ctx);
  } else if (type == "sync_net_result") {
    handle_sync_net_result(ctx, m);
  } else if (type != "sync_export_local" && type != "sync_import_local") {
    // The backup file's two commands are the shell's (they open a file dialog); they are still
    // sync messages.
    return false;
  }
  return true;
}

}  // namespace bw
