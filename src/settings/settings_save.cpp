#include "settings/settings_save.h"

#include <cstdio>

#include "base/file_change.h"
#include "settings/dev_log.h"
#include "settings/folders.h"
#include "settings/program_file.h"
#include "settings/settings_load.h"

namespace bw {

// A settings file is the program's when its reader takes it whole; any other file at the name
// is set aside with the same notice as an unreadable one before the save replaces it.
constexpr ProgramFile SETTINGS_ROW{.folder = ProgramFolder::Data,
                                   .place = SETTINGS_FILE_NAME,
                                   .reads_as_ours = settings_text_reads_as_ours,
                                   .limit = SETTINGS_FILE_MAX_BYTES,
                                   .writer = "the settings save",
                                   .cleaned_at_start = true,
                                   .wiped = true,
                                   .at_start = AtStart::SetAside,
                                   .user_link = true};

std::filesystem::path settings_path() { return data_dir() / SETTINGS_FILE_NAME; }

AppSettings saved_snapshot(const AppSettings& settings) {
  AppSettings snapshot = settings.clone();
  for (CloseHistoryEntry& entry : snapshot.stats.recent_history) entry.title.clear();
  return snapshot;
}

static OwnFormat settings_file_format() {
  return SETTINGS_ROW.format(
      [](const std::filesystem::path& aside) { announce_settings_backup(aside); });
}

static Result<void> save_settings_now(const std::filesystem::path& path,
                                      const AppSettings& settings) {
  // An older queued snapshot must not land on top of this save.
  wait_pending_write(path);
  auto bytes = settings_to_json(saved_snapshot(settings));
  if (!bytes) return Err("序列化配置失败: " + bytes.error());
  const SettingsBackupAttempt backup = attempt_settings_backup(path);
  if (!backup.may_write()) return Err("备份读不出来的设置文件失败: " + backup.error);
  if (backup.outcome == SettingsBackupAttempt::Outcome::Copied) {
    announce_settings_backup(backup.backup);
  }
  const OwnFormat format = settings_file_format();
  auto written = write_file_setting_aside(in_its_folder(path), *bytes, own_format_proof(format),
                                          std::chrono::system_clock::now());
  if (!written) return Err("写入配置文件失败: " + written.error());
  if (*written) format.announce(**written);
  return {};
}

Result<void> save_settings_at(const std::filesystem::path& path, const AppSettings& settings) {
  Result<void> saved = save_settings_now(path, settings);
  note_save_outcome(path, saved ? std::nullopt : std::optional<std::string>(saved.error()));
  return saved;
}

Result<void> save_settings(const AppSettings& settings) {
  return save_settings_at(settings_path(), settings);
}

WriteProducer settings_write_job(AppSettings snapshot) {
  return [snapshot = std::move(snapshot)]() -> std::optional<std::string> {
    auto bytes = settings_to_json(snapshot);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
  };
}

void queue_settings_save(const AppSettings& settings) {
  queue_settings_save_at(settings_path(), settings);
}

void queue_settings_save_at(const std::filesystem::path& path, const AppSettings& settings) {
  queue_write(WriteJob::replace(path, SETTINGS_WRITE_LABEL,
                                settings_write_job(saved_snapshot(settings)),
                                [path] { return backup_unreadable_settings(path); })
                  .owned_as(settings_file_format()));
}

}  // namespace bw
