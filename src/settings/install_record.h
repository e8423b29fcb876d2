#pragma once
// The install record: what an install registers about the installed copy. It is one JSON object
// at a fixed place outside the install folder, $XDG_DATA_HOME/brindlewick-install.json (else
// ~/.local/share/), so the program finds it without knowing that folder. The updater reads its
// InstallLocation to tell whether the running program is the installed copy.

#include <filesystem>
#include <optional>
#include <string>

#include "settings/folders.h"

namespace bw {

inline constexpr const char* INSTALL_RECORD_FILE = "brindlewick-install.json";

// $XDG_DATA_HOME/brindlewick-install.json (an absolute XDG_DATA_HOME), else
// ~/.local/share/brindlewick-install.json; empty when neither is available.
std::filesystem::path install_record_path_from(const EnvLookup& env);
std::filesystem::path install_record_path();

// InstallLocation when the file is a strict JSON object of at most 64 KiB (no repeated name)
// whose InstallLocation is a string that is not blank (returned untrimmed); none otherwise.
std::optional<std::string> read_install_location(const std::filesystem::path& path);
std::optional<std::string> read_install_location();

// Whether the program at `exe_path` lies directly in `install_location`: both folders made
// canonical (links and "." resolved, no trailing "/") and compared exactly. False when either
// cannot be resolved.
bool is_installed_copy_at(const std::filesystem::path& exe_path,
                          const std::optional<std::string>& install_location);

// The running program (/proc/self/exe) against the record's InstallLocation.
bool is_installed_copy();

}  // namespace bw
