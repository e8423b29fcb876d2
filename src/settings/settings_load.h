#pragma once
// Reading settings.json never fails: what the strict reader takes is used as it is, what it
// rejects is salvaged member by member over the defaults, and what the salvage drops, or a text
// with nothing to salvage, comes from a new install's record. A file that could not be taken
// whole is set aside once ("settings.json.<time>.bak", base/file_change.h) before the program
// first overwrites it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "settings/app_settings.h"

namespace bw {

struct LoadedSettings {
  AppSettings settings;  // always complete
  // The stored text will not survive the next save unchanged: back it up first.
  bool needs_backup = false;
};

// The whole file's bytes to a record; no file access, no output.
LoadedSettings parse_settings(std::string_view bytes);

// The largest settings.json read. The program's own file stays far below it (64 presets over
// every style, a few hundred excluded programs and rules, an old version's close list):
// anything larger is not the program's, and reading it would only hold up the start.
inline constexpr uint64_t SETTINGS_FILE_MAX_BYTES = 8u << 20;

// Adds the path to PENDING_SETTINGS_BACKUPS unless an equal path (same_path) is there already.
void mark_settings_for_backup(const std::filesystem::path& path);
bool settings_backup_pending(const std::filesystem::path& path);

// What one backup attempt came to; the attempt runs under the set's lock, the copy included.
struct SettingsBackupAttempt {
  enum class Outcome { NotPending, Copied, SourceMissing, Failed };
  Outcome outcome = Outcome::NotPending;
  std::filesystem::path backup;  // Copied: where the file went
  std::string error;             // Failed: the system's text

  // Whether the settings file may be overwritten now.
  bool may_write() const { return outcome != Outcome::Failed; }
};
// The steps of the backup without any message: copies a pending file to a set-aside of its own
// beside it (set_file_aside: on disk before the settings file can be replaced, never over an
// earlier one), and clears the mark when the copy was made or the file is gone. What the reader
// refuses (a FIFO, a device or a link to one, a file past SETTINGS_FILE_MAX_BYTES) is never
// read: it is renamed to the set-aside's name instead.
SettingsBackupAttempt attempt_settings_backup(const std::filesystem::path& path);

// Says where the backup went, on standard error and in the log.
void announce_settings_backup(const std::filesystem::path& backup);

// The guard of the queued settings write: the attempt with its notices on standard error.
// False: the file must not be written this time.
bool backup_unreadable_settings(std::filesystem::path path);

}  // namespace bw
