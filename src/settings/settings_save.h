#pragma once
// How the live settings reach settings.json: the immediate save for callers that must know the
// file is written, and the queued save on the writer thread. The commit that ends every settings
// change on the main thread is the shell's (commit_settings in shell/app.h).

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/result.h"
#include "settings/app_settings.h"
#include "settings/write_queue.h"

namespace bw {

inline constexpr const char* SETTINGS_FILE_NAME = "settings.json";
inline constexpr const char* SETTINGS_WRITE_LABEL = "写入配置文件失败";

// The registry's row of settings.json (settings/program_file.h).
struct ProgramFile;
extern const ProgramFile SETTINGS_ROW;

// The data folder's settings.json.
std::filesystem::path settings_path();

// The copy that is written: the titles of the legacy close history emptied, as the file never
// holds a window title.
AppSettings saved_snapshot(const AppSettings& settings);

// Waits for a queued save of the file, makes the one-time backup of an unreadable file, then
// writes atomically. Errors: "序列化配置失败: ...", "备份读不出来的设置文件失败: ...",
// "写入配置文件失败: ...".
Result<void> save_settings(const AppSettings& settings);
Result<void> save_settings_at(const std::filesystem::path& path, const AppSettings& settings);

// Hands a snapshot to the writer thread; never blocks on the disk.
void queue_settings_save(const AppSettings& settings);
void queue_settings_save_at(const std::filesystem::path& path, const AppSettings& settings);

// The producer of a queued save: the snapshot's settings.json text, nothing when it cannot be
// serialised.
WriteProducer settings_write_job(AppSettings snapshot);

}  // namespace bw
