#pragma once
// Which files in an install folder are the install's own. A name alone never decides: a file
// named like one of the install's counts as ours only when its content is one an install or update
// of ours wrote (the install record lists their SHA-256 digests) or one this installer carries.
//
// A record of a version that listed no digests is read conservatively: only in the folder it
// names, the program and uninstaller count as ours when they are programs of this machine, and the
// notices when they begin as ours always have. An interrupted write's temporary file counts when
// its content is the start of a file of ours; an update's staging folder when it holds nothing but
// the program an update stages there.

#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "settings/install_record.h"
#include "setup/installer_bundle.h"

namespace bw {

// The first line of every notices file an install has written.
inline constexpr std::string_view NOTICES_FIRST_LINE =
    "Brindlewick includes the following third-party software.\n";
// No file an install or update writes is larger: the bundle's and the payload's limit.
inline constexpr uint64_t MAX_OWN_FILE_SIZE = MAX_BUNDLE_ENTRY_SIZE;

struct InstallOwnership {
  // Lower-case hexadecimal SHA-256 of every content that counts as ours.
  std::set<std::string, std::less<>> digests;
  // The recorded InstallLocation as normalize_path_for_compare gives it; empty without one.
  std::string recorded_folder;
  // The record lists no digests: it was written by a version that recorded none.
  bool legacy_record = false;
  // The files this installer carries under their installed names, with their digests, in bundle
  // order; empty for the uninstaller. Their contents point into the bundle, which must outlive
  // this value.
  std::vector<RecordedFile> carried_files;
  std::map<std::string, std::string_view, std::less<>> carried;
};

// What counts as ours given the record's values (none: there is no record) and the bundle of
// this installer (none: the uninstaller, which carries nothing).
InstallOwnership install_ownership(const std::optional<nlohmann::ordered_json>& record,
                                   const InstallerBundle* bundle);

enum class EntryVerdict : uint8_t {
  Absent,
  Ours,
  // A link, a folder or anything else that is not a regular file.
  NotAFile,
  // A file whose content is not ours.
  NotOurs,
};

// What the entry `name` of `folder` is to an install. Every file is read without following a link
// and without blocking (a pipe is not a file); one larger than MAX_OWN_FILE_SIZE is not hashed.
EntryVerdict judge_install_entry(const std::filesystem::path& folder, std::string_view name,
                                 const InstallOwnership& own);

// The names judge_install_entry is for, in the order an uninstall removes them: the installed
// names (INSTALLED_FILE_NAMES), then the temporary names of the three written files.
std::vector<std::string> install_file_names();

// Whether `path` is an update's staging folder as the update leaves it: a folder, not a link,
// holding nothing but the staged program (a regular file), which an interrupted write may have
// left incomplete or missing.
bool is_own_staging_folder(const std::filesystem::path& path);

}  // namespace bw
