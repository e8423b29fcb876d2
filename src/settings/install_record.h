#pragma once
// The install record: what an install registers about the installed copy, the stand-in for the
// system's list of installed programs. It is one JSON object at a fixed place outside the install
// folder, $XDG_DATA_HOME/brindlewick-install.json (else ~/.local/share/), so the program and the
// uninstaller find it without knowing that folder. Its members carry the uninstall entry's value
// names; the two uninstall commands are argument vectors. The installer writes it, the updater
// reads InstallLocation and rewrites DisplayVersion; every write replaces the file atomically.
//
// It also lists the SHA-256 of every file the install wrote ("Files") and of files earlier installs
// and updates wrote ("EarlierDigests"): a file in the install folder is the install's own only
// when its content is one of these, whatever its name. Records of versions that wrote no digests
// have neither member; readers of any version keep members they do not know.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_change.h"
#include "base/result.h"
#include "settings/folders.h"

namespace bw {

inline constexpr const char* INSTALL_RECORD_FILE = "brindlewick-install.json";
// The most digests "EarlierDigests" keeps, the newest: the record stays far below its size cap
// however many updates it sees.
inline constexpr size_t MAX_EARLIER_DIGESTS = 64;

// A file an install wrote directly into its folder, with the SHA-256 of its content in lower-case
// hexadecimal.
struct RecordedFile {
  std::string name;
  std::string sha256;

  bool operator==(const RecordedFile&) const = default;
};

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
  std::vector<RecordedFile> files;                  // "Files": name to SHA-256
  std::vector<std::string> earlier_digests;         // "EarlierDigests", oldest first
  // "CreatedFolders": the folders installs made for the program and its entries, which an
  // uninstall may remove again when they are left empty; absent in records of earlier versions.
  std::optional<std::vector<std::string>> created_folders;
};

// The digests a record lists, each read on its own: a name or digest that is not one (a digest is
// 64 hexadecimal digits) is left out, digests are made lower-case.
struct RecordedDigests {
  // Whether the record has "Files" at all; a record without it was written by a version that
  // recorded no digests.
  bool lists_files = false;
  std::vector<RecordedFile> files;
  std::vector<std::string> earlier;
};
RecordedDigests recorded_digests(const nlohmann::ordered_json& values);

// Whether `text` is a SHA-256 in hexadecimal (either case).
bool is_sha256_hex(std::string_view text);

// What "EarlierDigests" holds after an install that wrote `now` over a record holding `previous`:
// the earlier digests and the files' digests of `previous` that are not among `now`'s, oldest
// first, once each, at most MAX_EARLIER_DIGESTS.
std::vector<std::string> carried_earlier_digests(const RecordedDigests& previous,
                                                 const std::vector<RecordedFile>& now);

// $XDG_DATA_HOME/brindlewick-install.json (an absolute XDG_DATA_HOME), else
// ~/.local/share/brindlewick-install.json; empty when neither is available.
std::filesystem::path install_record_path_from(const EnvLookup& env);
std::filesystem::path install_record_path();

// The fixed name a record is written through, beside it: "brindlewick-install.bw-tmp".
std::string install_record_temp_name(const std::filesystem::path& path);
// Whether the bytes at that name are what a killed write of a record left: a whole record as the
// program writes them. The name only ever holds a whole file, so a start of one proves nothing.
bool install_record_leftover(std::string_view bytes);
// That, as the proof a removal of the leftover takes.
OwnProof install_record_leftover_proof();
// What shows the file at a record's place is the install's record, for its replacement or
// removal: it reads as one (a JSON object, as every read of the record takes it) or is what
// install_record_leftover takes. A damaged record, which may be the user's, shows nothing.
OwnProof install_record_proof();

// The record as its file holds it: members in the order of the struct.
std::string install_record_text(const InstallRecord& record);

// Replaces the record file atomically through its fixed temporary name (its folder is created
// when missing); a link in its place is replaced, never written through.
Result<void> write_install_record(const std::filesystem::path& path, const InstallRecord& record);

// The record's values as an object, or why there are none: ErrCode::FileMissing when nothing is
// there; another error when the file is unreadable, a link, not a regular file, larger than
// 64 KiB, not strict JSON (a repeated name included) or not an object. Each value is then read on
// its own, as a registry value would be.
Result<nlohmann::ordered_json> read_install_record(const std::filesystem::path& path);
// The same, none for every failure.
std::optional<nlohmann::ordered_json> read_install_record_values(const std::filesystem::path& path);

// "CreatedFolders" as the record lists them (absolute paths only); none when it has no such list.
std::optional<std::vector<std::string>> recorded_created_folders(
    const nlohmann::ordered_json& values);

// InstallLocation when it is a string that is not blank (returned untrimmed); none otherwise.
std::optional<std::string> install_location_in(const nlohmann::ordered_json& values);
std::optional<std::string> read_install_location(const std::filesystem::path& path);
std::optional<std::string> read_install_location();

// Adds `digests` to "EarlierDigests" of an existing record (those it lists already excepted),
// keeping every other value: the files an install or update is about to write count as its own
// even when it is cut short. An error when there is no readable record or the write fails.
// With `created`, "CreatedFolders" becomes that list.
Result<void> add_install_record_digests(
    const std::filesystem::path& path, const std::vector<std::string>& digests,
    const std::optional<std::vector<std::string>>& created = std::nullopt);

// An uninstall about to remove the uninstaller: the record stops naming it ("UninstallString" and
// "QuietUninstallString" go), every other value kept, so no record ever names a deleted
// uninstaller. An error when there is no readable record or the write fails.
Result<void> drop_install_record_uninstaller(const std::filesystem::path& path);

// After an update replaced the file `name` with content of digest `sha256`: sets DisplayVersion
// (unless `version` is empty) and records the digest, as the file's in "Files" when the record
// lists files (its digest before goes to "EarlierDigests"), else in "EarlierDigests"; every other
// value is kept. An error when there is no readable record or the write fails.
Result<void> rewrite_install_record_program(const std::filesystem::path& path,
                                            std::string_view version, std::string_view name,
                                            std::string_view sha256);

// A folder's text for comparing two folders: made absolute and canonical (links, "." and ".."
// resolved as far as the path exists), without a trailing "/". Compared case-sensitively.
std::string normalize_path_for_compare(const std::filesystem::path& path);

// Whether the program at `exe_path` lies directly in `install_location`: both folders made
// canonical (links and "." resolved, no trailing "/") and compared exactly. False when either
// cannot be resolved.
bool is_installed_copy_at(const std::filesystem::path& exe_path,
                          const std::optional<std::string>& install_location);

// The running program (/proc/self/exe) against the record's InstallLocation.
bool is_installed_copy();

}  // namespace bw
