#pragma once
// The log file named on the installer's command line ("/LOG=" or "--log"): plain UTF-8 lines, no
// time stamp, no prefix. Each line begins with one of the installer's heads, which is what shows
// a file at the name of the updater's log (INSTALLER_LOG_ROW) is the installer's.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "settings/program_file.h"

namespace bw {

// How a line of the log begins.
enum class SetupLogLine : uint8_t {
  InstallFailed,        // the window's install could not begin
  SilentInstallFailed,  // a silent install failed
  InstallDone,
  RunningAppQuit,       // the running program quit for the install
  Unpacking,            // followed by the install folder
  InstallKept,          // an entry of the install's names that is the user's stayed
  RecordUnusable,       // the uninstall could not use the install record
  UninstallKept,        // something the uninstall left
  FolderKept,           // the install folder stayed for other files in it
};

// The line: its head, then `rest` (a line feed in it becomes a space: one message, one line).
std::string setup_log_line(SetupLogLine head, std::string_view rest = {});

// Appends the line and a line feed, creating the file and its folders when missing. Nothing
// without a log path; a failure is ignored, as the log never stops an install.
void append_log_line(const std::optional<std::filesystem::path>& log_path, SetupLogLine head,
                     std::string_view rest = {});

// Whether `text` is lines the installer writes: each whole, each beginning with a head.
bool setup_log_reads_as_ours(std::string_view text);

// The installer's log of a silent update, in the cache folder (the updater names it on the
// installer's command line).
extern const ProgramFile INSTALLER_LOG_ROW;

}  // namespace bw
