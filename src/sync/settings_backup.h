#pragma once
// The settings backup file: the portable profile saved to a file of the user's choice and loaded
// back, here or on another machine. The file wraps one profile; a bare profile reads too. What
// the dialog and the pages see of it is the shell's; the outcome is a sync notice.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "sync/sync_profile.h"
#include "sync/sync_service.h"

namespace bw {

inline constexpr std::string_view BACKUP_FORMAT = "brindlewick-settings";
inline constexpr std::string_view BACKUP_EXTENSION = "brindlewick";
// A larger file is not imported; one of exactly this size is.
inline constexpr size_t BACKUP_IMPORT_LIMIT = 262'144;

// The notices, keyed by their English texts (the pages translate them; "%@" is the file name).
inline constexpr std::string_view BACKUP_EXPORTED = "Settings exported to %@";
inline constexpr std::string_view BACKUP_EXPORT_FAILED = "Couldn\u2019t export settings file";
inline constexpr std::string_view BACKUP_IMPORTED = "Settings imported from %@";
inline constexpr std::string_view BACKUP_TOO_LARGE = "Backup file is too large";
inline constexpr std::string_view BACKUP_TOO_NEW =
    "This backup file requires a newer version of Brindlewick";
inline constexpr std::string_view BACKUP_UNREADABLE = "Couldn\u2019t read settings backup file";
inline constexpr std::string_view BACKUP_LOCAL_DATA =
    "This backup file holds data that stays on one computer (close history, app rules or device "
    "names), so nothing was imported";

struct LocalSettingsBackupFile {
  std::string format;
  uint32_t schema_version = 1;
  std::string exported_at;  // never checked on import
  SyncProfile profile;
};

// All four keys are required, with their types; other keys are ignored.
Result<LocalSettingsBackupFile> read_local_settings_backup(const nlohmann::json& value);

// "brindlewick-settings-2026-03-01.brindlewick", the UTC date of `utc_ms`.
std::string backup_default_file_name(int64_t utc_ms);

// The file's bytes: the wrapper with the profile, keys in byte order at every depth, indented by
// two spaces, no line break at the end.
Result<std::string> settings_backup_text(const SyncProfile& profile, int64_t utc_ms);

// What an imported file holds: the profile to apply, or the notice that refuses it.
struct BackupContent {
  std::optional<SyncProfile> profile;
  std::string_view refusal;  // a notice key when there is no profile
};
// Checks the bytes of a file in the order the user is told about: size, JSON, local-only keys,
// the wrapper or the bare profile, then the profile itself.
BackupContent read_backup_content(std::string_view bytes);

// Reads at most BACKUP_IMPORT_LIMIT + 1 bytes, enough to tell a file that is too large.
Result<std::string> read_backup_file(const std::filesystem::path& path);

// The file name shown in a notice: the path's last component, empty when it has none.
std::string backup_notice_name(const std::filesystem::path& path);

// The file an export writes for the dialog's answer: a name that does not end in ".brindlewick"
// or ".json" (the import's file types) gets ".brindlewick", so the import's filter shows it.
std::filesystem::path backup_export_path(const std::filesystem::path& chosen);

// Writes the current settings' profile to backup_export_path(`chosen`) (the dialog's answer) and
// sets the notice. Posts nothing.
void export_settings_backup_to(SyncContext& ctx, const std::filesystem::path& chosen);
// Reads `path` and, when it is accepted, applies its profile to the settings and stores the
// preserved data; sets the notice either way. True when the settings changed: the caller then
// commits them. Posts nothing.
bool import_settings_backup_from(SyncContext& ctx, const std::filesystem::path& path);

}  // namespace bw
