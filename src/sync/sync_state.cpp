#include "sync/sync_state.h"

#include "base/file_read.h"
#include "base/json_read.h"
#include "settings/program_file.h"
#include "settings/settings_save.h"
#include "sync/profile_mapping.h"

namespace bw {
namespace {

using json = nlohmann::json;

Result<std::optional<int64_t>> read_optional_i64(const JsonNode& v) {
  return read_json_optional<int64_t>(v, read_json_i64);
}

const JsonField<StoredSyncState> STORED_FIELDS[] = {
    {"license_id", false,
     [](const JsonNode& v, StoredSyncState& r) {
       return assign_json(r.license_id, read_json_optional_string(v));
     }},
    {"last_synced_revision", false,
     [](const JsonNode& v, StoredSyncState& r) {
       return assign_json(r.last_synced_revision, read_json_uint<uint64_t>(v));
     }},
    {"last_synced_hash", false,
     [](const JsonNode& v, StoredSyncState& r) {
       return assign_json(r.last_synced_hash, read_json_optional_string(v));
     }},
    {"last_synced_at", false,
     [](const JsonNode& v, StoredSyncState& r) {
       return assign_json(r.last_synced_at, read_optional_i64(v));
     }},
    {"last_remote_platform", false,
     [](const JsonNode& v, StoredSyncState& r) {
       return assign_json(r.last_remote_platform, read_json_optional_string(v));
     }},
    {"last_remote_device_name", false,
     [](const JsonNode& v, StoredSyncState& r) {
       return assign_json(r.last_remote_device_name, read_json_optional_string(v));
     }},
    {"writes_used_today", false,
     [](const JsonNode& v, StoredSyncState& r) {
       return assign_json(r.writes_used_today, read_json_uint<uint32_t>(v));
     }},
    {"daily_write_limit", false,
     [](const JsonNode& v, StoredSyncState& r) {
       return assign_json(r.daily_write_limit, read_json_uint<uint32_t>(v));
     }},
    {"quota_reset_at", false,
     [](const JsonNode& v, StoredSyncState& r) {
       return assign_json(r.quota_reset_at, read_optional_i64(v));
     }},
    {"preserved", false,
     [](const JsonNode& v, StoredSyncState& r) {
       return assign_json(r.preserved, read_sync_preserved_data(v));
     }},
};

void write_optional_i64(PrettyJsonWriter& w, const std::optional<int64_t>& v) {
  if (v) {
    w.int_value(*v);
  } else {
    w.null_value();
  }
}

void write_preserved(PrettyJsonWriter& w, const SyncPreservedData& p) {
  w.begin_object();
  w.key("haptics");
  w.begin_object();
  w.key("uiEnabled");
  w.bool_value(p.haptics.ui_enabled);
  w.key("effectEnabled");
  w.bool_value(p.haptics.effect_enabled);
  w.key("effectStep");
  w.uint_value(p.haptics.effect_step);
  w.key("variantSteps");
  write_sorted_map(w, p.haptics.variant_steps);
  w.end_object();
  w.key("sounds");
  write_sorted_map(w, p.sounds);
  w.key("follow_cursor_variants");
  write_string_list(w, p.follow_cursor_variants);
  w.key("variant_speed_steps");
  write_sorted_map(w, p.variant_speed_steps);
  w.key("extra_fields");
  w.begin_object();
  for (const auto& [key, value] : p.extra_fields) {
    w.key(key);
    w.json_value(value);
  }
  w.end_object();
  w.end_object();
}

json optional_text(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }
json optional_i64(const std::optional<int64_t>& v) { return v ? json(*v) : json(nullptr); }

json remote_snapshot(const std::optional<RemoteSyncRecord>& held) {
  if (!held) return nullptr;
  return {{"revision", held->revision},
          {"updated_at", held->updated_at},
          {"updated_platform", optional_text(held->updated_platform)},
          {"updated_device_name", optional_text(held->updated_device_name)},
          {"preset_count", held->profile.random_presets.size()},
          {"tuned_variant_count", profile_variant_ids(held->profile)}};
}

json notice_json(const std::optional<SyncNotice>& notice, Instant now) {
  if (!notice || now >= notice->expires_at) return nullptr;
  return {{"tone", notice->tone}, {"key", notice->key}, {"arg", optional_text(notice->arg)}};
}

}  // namespace

std::string_view sync_phase_name(SyncPhaseCode code) {
  switch (code) {
    case SyncPhaseCode::Disabled:
      return "disabled";
    case SyncPhaseCode::Idle:
      return "idle";
    case SyncPhaseCode::Syncing:
      return "syncing";
    case SyncPhaseCode::NeedsInitialChoice:
      return "needs_initial_choice";
    case SyncPhaseCode::Conflict:
      return "conflict";
    case SyncPhaseCode::QuotaExceeded:
      return "quota_exceeded";
    case SyncPhaseCode::Error:
      return "error";
  }
  return "disabled";
}

std::string_view sync_error_kind_name(SyncErrorKind kind) {
  switch (kind) {
    case SyncErrorKind::Offline:
      return "offline";
    case SyncErrorKind::RateLimited:
      return "rate_limited";
    case SyncErrorKind::PayloadTooLarge:
      return "payload_too_large";
    case SyncErrorKind::Unexpected:
      return "unexpected";
  }
  return "unexpected";
}

SyncState& sync_state() {
  // Never destroyed: the writer thread and late shutdown steps may outlive static destruction.
  static SyncState* state = new SyncState;
  return *state;
}

void set_sync_notice(SyncState& state, std::string tone, std::string key,
                     std::optional<std::string> arg, Instant now) {
  std::lock_guard guard(state.lock);
  state.notice =
      SyncNotice{std::move(tone), std::move(key), std::move(arg), now + SYNC_NOTICE_LIFETIME};
}

std::filesystem::path sync_state_path(const std::filesystem::path& settings_path) {
  const std::filesystem::path folder = settings_path.parent_path();
  if (folder.empty()) return SYNC_STATE_FILE_NAME;
  return folder / SYNC_STATE_FILE_NAME;
}

std::string sync_state_to_json(const StoredSyncState& s) {
  PrettyJsonWriter w;
  w.begin_object();
  w.key("license_id");
  write_optional_string(w, s.license_id);
  w.key("last_synced_revision");
  w.uint_value(s.last_synced_revision);
  w.key("last_synced_hash");
  write_optional_string(w, s.last_synced_hash);
  w.key("last_synced_at");
  write_optional_i64(w, s.last_synced_at);
  w.key("last_remote_platform");
  write_optional_string(w, s.last_remote_platform);
  w.key("last_remote_device_name");
  write_optional_string(w, s.last_remote_device_name);
  w.key("writes_used_today");
  w.uint_value(s.writes_used_today);
  w.key("daily_write_limit");
  w.uint_value(s.daily_write_limit);
  w.key("quota_reset_at");
  write_optional_i64(w, s.quota_reset_at);
  w.key("preserved");
  write_preserved(w, s.preserved);
  w.end_object();
  return w.take();
}

Result<StoredSyncState> sync_state_from_text(std::string_view text) {
  auto node = parse_json_strict(text, JsonRepeats::Refused);
  if (!node) return Err(node.error());
  if (!node->is_object()) return json_type_error(*node, "struct StoredSyncState");
  auto stored = read_json_record<StoredSyncState>(*node, "struct StoredSyncState", STORED_FIELDS, 0,
                                                  StoredSyncState{});
  if (!stored) return Err(stored.error());
  if (stored->daily_write_limit == 0) stored->daily_write_limit = DEFAULT_DAILY_WRITE_LIMIT;
  return stored;
}

bool sync_state_reads_as_ours(std::string_view text) {
  auto node = parse_json_strict(text, JsonRepeats::Refused);
  return node &&
         json_holds_only_fields(*node, std::span<const JsonField<StoredSyncState>>(STORED_FIELDS)) &&
         sync_state_from_text(text).ok();
}

constexpr ProgramFile SYNC_STATE_ROW{.folder = ProgramFolder::Data,
                                     .place = SYNC_STATE_FILE_NAME,
                                     .reads_as_ours = sync_state_reads_as_ours,
                                     .limit = SYNC_STATE_MAX_BYTES,
                                     .writer = "the sync state save",
                                     .cleaned_at_start = true,
                                     .wiped = true,
                                     .at_start = AtStart::Left};

OwnFormat sync_state_format() { return SYNC_STATE_ROW.format(); }

StoredSyncState read_sync_state_file(const std::filesystem::path& path) {
  const Result<std::string> read = read_regular_file(path, SYNC_STATE_MAX_BYTES);
  if (!read) return {};
  auto stored = sync_state_from_text(*read);
  if (!stored) return {};
  return std::move(*stored);
}

void save_sync_state(const StoredSyncState& stored, WriteQueue& queue,
                     const std::filesystem::path& path) {
  queue.queue_write(WriteJob::replace(path, SYNC_STATE_WRITE_FAILED,
                                      [copy = stored]() -> std::optional<std::string> {
                                        return sync_state_to_json(copy);
                                      })
                        .owned_as(sync_state_format()));
}

void save_sync_state(const StoredSyncState& stored) {
  save_sync_state(stored, WriteQueue::global(), sync_state_path(settings_path()));
}

void load_sync_state(SyncState& state, const AppSettings& settings, StoredSyncState stored,
                     bool has_token) {
  std::lock_guard guard(state.lock);
  state.stored = std::move(stored);
  state.phase =
      settings.cloud_sync_enabled && has_token ? SyncPhaseCode::Idle : SyncPhaseCode::Disabled;
}

void reset_sync_state(SyncState& state) {
  state.stored = StoredSyncState{};
  state.phase = SyncPhase();
  state.held_remote.reset();
  state.notice.reset();
  state.upload_due_at.reset();
  state.last_pull_at.reset();
  state.last_manual_sync_at.reset();
  state.request_in_flight = false;
  state.in_flight_op.clear();
  state.in_flight_account.clear();
  state.quota_answered_at.reset();
  state.applying_remote = false;
  state.upload_pending = false;
  state.bare_conflicts = 0;
}

json sync_state_json(SyncState& state, const AppSettings& settings, Instant now) {
  std::lock_guard guard(state.lock);
  const StoredSyncState& s = state.stored;
  const SyncPhase shown = settings.cloud_sync_enabled ? state.phase : SyncPhase();
  const size_t tuned = profile_variant_ids(settings_to_sync_profile(settings, s.preserved));
  return {
      {"enabled", settings.cloud_sync_enabled},
      {"phase", sync_phase_name(shown.code)},
      {"error_kind", shown.code == SyncPhaseCode::Error ? json(sync_error_kind_name(shown.error))
                                                        : json(nullptr)},
      {"revision", s.last_synced_revision},
      {"last_synced_at", optional_i64(s.last_synced_at)},
      {"last_remote_platform", optional_text(s.last_remote_platform)},
      {"last_remote_device_name", optional_text(s.last_remote_device_name)},
      {"writes_used_today", s.writes_used_today},
      {"daily_write_limit", s.daily_write_limit},
      {"quota_reset_at", optional_i64(s.quota_reset_at)},
      {"has_pending_local_changes", state.upload_pending},
      {"local_tuned_variant_count", tuned},
      {"remote_snapshot", remote_snapshot(state.held_remote)},
      {"local_backup_notice", notice_json(state.notice, now)}};
}

}  // namespace bw
