#pragma once
// Which entries in an install folder are the install's own, as the installer and the uninstaller
// judge them. The rule for a file by its content is the install record's (settings/
// install_record.h), which the program's clean-up after an update follows too; here it is given
// the files this installer carries, the installed names and what an interrupted write leaves: a
// temporary file counts when its content is the start of a file of ours.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/install_record.h"
#include "setup/installer_bundle.h"

namespace bw {

static_assert(MAX_BUNDLE_ENTRY_SIZE <= MAX_OWN_FILE_SIZE,
              "every file an install writes must be one whose digest is taken");

// What counts as ours given the record's values (none: there is no record) and the bundle of
// this installer (none: the uninstaller, which carries nothing).
InstallOwnership install_ownership(const std::optional<nlohmann::ordered_json>& record,
                                   const InstallerBundle* bundle);

// What the entry `name` of `folder` is to an install. Every file is read without following a link
// and without blocking (a pipe is not a file); one larger than MAX_OWN_FILE_SIZE is not hashed.
EntryVerdict judge_install_entry(const std::filesystem::path& folder, std::string_view name,
                                 const InstallOwnership& own);

// Whether the desktop entry at `path` (the menu entry, the desktop entry or the launch-at-login
// entry) is the install's own: a regular file, not a link, whose content is one an install wrote,
// or a desktop entry whose Exec line starts the program of an install in one of `folders` (each as
// given or as it resolves), as every entry the installer and the program write does.
EntryVerdict judge_desktop_entry(const std::filesystem::path& path,
                                 const std::vector<std::filesystem::path>& folders,
                                 const InstallOwnership& own);

// Whether the menu icon at `path` is the install's own: a regular file, not a link, whose content
// is one an install wrote or `made`, the icon this build makes.
EntryVerdict judge_menu_icon(const std::filesystem::path& path, const InstallOwnership& own,
                             std::string_view made);

// The names judge_install_entry is for, in the order an uninstall removes them: the installed
// names (INSTALLED_FILE_NAMES), then the temporary names of the three written files.
std::vector<std::string> install_file_names();

}  // namespace bw
