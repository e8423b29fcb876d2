#include "sync/settings_backup.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>

#include "base/file_read.h"
#include "base/json.h"
#include "base/unseen_file.h"
#include "sync/canonical_profile.h"
#include "sync/profile_mapping.h"

namespace bw {
namespace {

using json = nlohmann::json;

std::string utc_text(int64_t utc_ms, const char* format) {
  time_t secs = static_cast<time_t>(utc_ms / 1000 - (utc_ms % 1000 < 0 ? 1 : 0));
  struct tm tm {};
  gmtime_r(&secs, &tm);
  char buf[32];
  const size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

// Two spaces per level, one member or element per line; scalars and keys in the compact text.
Result<void> append_indented(std::string& out, const json& value, size_t depth) {
  const bool object = value.is_object();
  if (!object && !value.is_array()) {
    auto text = compact_json_text(value);
    if (!text) return Err(text.error());
    out += *text;
    return {};
  }
  if (value.empty()) {
    out += object ? "{}" : "[]";
    return {};
  }
  out += object ? '{' : '[';
  bool first = true;
  for (auto it = value.begin(); it != value.end(); ++it) {
    out += first ? "\n" : ",\n";
    first = false;
    out.append(2 * (depth + 1), ' ');
    if (object) {
      auto key = compact_json_text(json(it.key()));
      if (!key) return Err(key.error());
      out += *key;
      out += ": ";
    }
    if (auto r = append_indented(out, *it, depth + 1); !r) return r;
  }
  out += '\n';
  out.append(2 * depth, ' ');
  out += object ? '}' : ']';
  return {};
}

// A JSON integer that is not negative.
std::optional<uint64_t> whole_number(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  const int64_t n = it->get<int64_t>();
  if (n < 0) return std::nullopt;
  return static_cast<uint64_t>(n);
}

BackupContent refused(std::string_view key) { return {std::nullopt, key}; }

}  // namespace

Result<LocalSettingsBackupFile> read_local_settings_backup(const json& value) {
  const char* what = "struct LocalSettingsBackupFile";
  if (!value.is_object()) return Err(std::string("invalid type: expected ") + what);
  for (const char* key : {"format", "schemaVersion", "exportedAt", "profile"}) {
    if (!value.contains(key)) return Err(std::string("missing field `") + key + "`");
  }
  LocalSettingsBackupFile file;
  if (!value.at("format").is_string()) {
    return Err("invalid type for `format`, expected a string");
  }
  file.format = value.at("format").get<std::string>();
  const auto version = whole_number(value, "schemaVersion");
  if (!version || *version > UINT32_MAX) {
    return Err("invalid value for `schemaVersion`, expected u32");
  }
  file.schema_version = static_cast<uint32_t>(*version);
  if (!value.at("exportedAt").is_string()) {
    return Err("invalid type for `exportedAt`, expected a string");
  }
  file.exported_at = value.at("exportedAt").get<std::string>();
  auto profile = sync_profile_from_json(value.at("profile"));
  if (!profile) return Err("profile: " + profile.error());
  file.profile = std::move(*profile);
  return file;
}

std::string backup_default_file_name(int64_t utc_ms) {
  return std::string(BACKUP_FORMAT) + "-" + utc_text(utc_ms, "%Y-%m-%d") + "." +
         std::string(BACKUP_EXTENSION);
}

Result<std::string> settings_backup_text(const SyncProfile& profile, int64_t utc_ms) {
  auto profile_json = sync_profile_to_json(profile);
  if (!profile_json) return Err(profile_json.error());
  const json file = canonical_json(json{{"format", BACKUP_FORMAT},
                                        {"schemaVersion", 1},
                                        {"exportedAt", utc_text(utc_ms, "%Y-%m-%dT%H:%M:%SZ")},
                                        {"profile", std::move(*profile_json)}});
  std::string out;
  if (auto r = append_indented(out, file, 0); !r) return Err(r.error());
  return out;
}

BackupContent read_backup_content(std::string_view bytes) {
  if (bytes.size() > BACKUP_IMPORT_LIMIT) return refused(BACKUP_TOO_LARGE);
  // One value with only white space around it; a byte-order mark is refused.
  auto parsed = parse_json_value(bytes);
  if (!parsed) return refused(BACKUP_UNREADABLE);
  json value = std::move(*parsed);
  if (contains_local_only_keys(value)) return refused(BACKUP_LOCAL_DATA);

  std::optional<SyncProfile> candidate;
  const auto format = value.is_object() ? value.find("format") : value.end();
  if (value.is_object() && format != value.end() && format->is_string()) {
    if (format->get<std::string>() != BACKUP_FORMAT) return refused(BACKUP_UNREADABLE);
    if (whole_number(value, "schemaVersion") != 1u) return refused(BACKUP_TOO_NEW);
    auto file = read_local_settings_backup(value);
    if (!file) return refused(BACKUP_UNREADABLE);
    candidate = std::move(file->profile);
  } else {
    // A bare profile; a "format" that is no text stays among its extra fields.
    const auto version = value.is_object() ? whole_number(value, "schemaVersion") : std::nullopt;
    if (!version) return refused(BACKUP_UNREADABLE);
    if (*version != 1) return refused(BACKUP_TOO_NEW);
    auto profile = sync_profile_from_json(value);
    if (!profile) return refused(BACKUP_UNREADABLE);
    candidate = std::move(*profile);
  }
  switch (check_backup_profile(*candidate)) {
    case BackupProfileCheck::Accepted:
      return {std::move(candidate), {}};
    case BackupProfileCheck::UnsupportedSchema:
      return refused(BACKUP_TOO_NEW);
    case BackupProfileCheck::LocalOnlyKeys:
      return refused(BACKUP_LOCAL_DATA);
    case BackupProfileCheck::NotWritable:
      break;
  }
  return refused(BACKUP_UNREADABLE);
}

Result<std::string> read_backup_file(const std::filesystem::path& path) {
  // The dialog may name a FIFO or a device: refused, never waited on or opened. A regular file of
  // more than the cap plus one byte is refused too; the caller tells it apart by its size.
  return read_regular_file(path, BACKUP_IMPORT_LIMIT + 1);
}

std::string backup_notice_name(const std::filesystem::path& path) {
  return path.filename().string();
}

std::filesystem::path backup_export_path(const std::filesystem::path& chosen) {
  const std::string extension = chosen.extension().string();
  if (extension == "." + std::string(BACKUP_EXTENSION) || extension == ".json") return chosen;
  std::filesystem::path path = chosen;
  path += "." + std::string(BACKUP_EXTENSION);
  return path;
}

void export_settings_backup_to(SyncContext& ctx, const std::filesystem::path& chosen) {
  const std::filesystem::path path = backup_export_path(chosen);
  SyncProfile profile;
  {
    std::lock_guard guard(ctx.state.lock);
    profile = settings_to_sync_profile(ctx.settings, ctx.state.stored.preserved);
  }
  Result<void> written = Err("");
  auto text = settings_backup_text(profile, ctx.clock.utc_now_ms());
  if (!text) {
    written = Err(text.error());
  } else {
    // Other programs (and other accounts' backups) may read it: an ordinary user file. Nothing
    // of it shows in the chosen folder until it is whole.
    written = write_file_unseen(path, *text, 0644);
  }
  const Instant now = ctx.clock.steady_now();
  if (written) {
    set_sync_notice(ctx.state, "success", std::string(BACKUP_EXPORTED), backup_notice_name(path),
                    now);
  } else {
    std::fprintf(stderr, "导出设置备份失败：%s\n", written.error().c_str());
    set_sync_notice(ctx.state, "error", std::string(BACKUP_EXPORT_FAILED), std::nullopt, now);
  }
}

bool import_settings_backup_from(SyncContext& ctx, const std::filesystem::path& path) {
  BackupContent content;
  if (auto bytes = read_backup_file(path)) {
    content = read_backup_content(*bytes);
  } else {
    std::fprintf(stderr, "读取设置备份失败：%s\n", bytes.error().c_str());
    std::error_code ec;
    const bool too_large = std::filesystem::is_regular_file(path, ec) &&
                           std::filesystem::file_size(path, ec) > BACKUP_IMPORT_LIMIT && !ec;
    content = refused(too_large ? BACKUP_TOO_LARGE : BACKUP_UNREADABLE);
  }
  if (!content.profile) {
    set_sync_notice(ctx.state, "error", std::string(content.refusal), std::nullopt,
                    ctx.clock.steady_now());
    return false;
  }
  SyncPreservedData preserved = import_sync_profile(*content.profile, ctx.settings);
  {
    std::lock_guard guard(ctx.state.lock);
    // Only the preserved data changes: the baseline stays, so a changed profile is pushed.
    ctx.state.stored.preserved = std::move(preserved);
    ctx.host.save_sync_state(ctx.state.stored);
  }
  set_sync_notice(ctx.state, "success", std::string(BACKUP_IMPORTED), backup_notice_name(path),
                  ctx.clock.steady_now());
  return true;
}

}  // namespace bw
