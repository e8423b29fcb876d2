#pragma once
// The install record: what an install registers about the installed copy, the stand-in for the
// system's list of installed programs. It is one JSON object at a fixed place outside the install
// folder, $XDG_DATA_HOME/brindlewick-install.json (else ~/.local/share/), so the program and the
// uninstaller find it without knowing that folder. Its members carry the uninstall entry's value
// names; the two uninstall commands are argument vectors. The installer writes it, the updater
// reads InstallLocation and rewrites DisplayVersion; every write replaces the file atomically.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "settings/folders.h"

namespace bw {

inline constexpr const char* INSTALL_RECORD_FILE = "brindlewick-install.json";

struct InstallRecord {
  std::string display_name;                         // "DisplayName"
  std::string display_version;                      // "DisplayVersion"
  std::string publisher;                            // "Publisher"
  std::string url_info_about;                       // "URLInfoAbout"
  std::string url_update_info;                      // "URLUpdateInfo"
  std::string display_icon;                         // "DisplayIcon": the program's path
  std::string install_location;                     // "InstallLocation": no trailing "/"
  std::vector<std::string> uninstall_string;        // "UninstallString"
  std::vector<std::string> quiet_uninstall_string;  // "QuietUninstallString"
  uint32_t no_modify = 1;                           // "NoModify"
  uint32_t no_repair = 1;                           // "NoRepair"
  uint32_t estimated_size = 0;                      // "EstimatedSize", KiB
};

// $XDG_DATA_HOME/brindlewick-install.json (an absolute XDG_DATA_HOME), else
// ~/.local/share/brindlewick-install.json; empty when neither is available.
std::filesystem::path install_record_path_from(const EnvLookup& env);
std::filesystem::path install_record_path();

// The record as its file holds it: members in the order of the struct.
std::string install_record_text(const InstallRecord& record);

// Replaces the record file atomically (its folder is created when missing).
Result<void> write_install_record(const std::filesystem::path& path, const InstallRecord& record);

// The record's values as an object; none when the file is missing, unreadable, larger than
// 64 KiB, not strict JSON (a repeated name included) or not an object. Each value is then read on
// its own, as a registry value would be.
std::optional<nlohmann::ordered_json> read_install_record_values(const std::filesystem::path& path);

// InstallLocation when it is a string that is not blank (returned untrimmed); none otherwise.
std::optional<std::string> read_install_location(const std::filesystem::path& path);
std::optional<std::string> read_install_location();

// Sets DisplayVersion of an existing record, keeping every other value; an error when there is
// no readable record or the write fails.
Result<void> rewrite_install_record_version(const std::filesystem::path& path,
                                            std::string_view version);

// Whether the program at `exe_path` lies directly in `install_location`: both folders made
// canonical (links and "." resolved, no trailing "/") and compared exactly. False when either
// cannot be resolved.
bool is_installed_copy_at(const std::filesystem::path& exe_path,
                          const std::optional<std::string>& install_location);

// The running program (/proc/self/exe) against the record's InstallLocation.
bool is_installed_copy();

}  // namespace bw
