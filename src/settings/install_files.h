#pragma once
// Which files and folders are the install's own: the one answer the installer, the uninstaller,
// the updater and the program's clean-up after an update all ask. A name alone never decides: a
// file named like one of the install's counts as ours only when its content is one an install or
// update of ours wrote (the record lists their SHA-256 digests) or one the running installer
// carries; a folder named like an update's staging folder counts only by the file in it. A
// recorded install folder is believed only when it meets every rule a chosen one does.
//
// A record of a version that listed no digests is read conservatively: only in the folder it
// names, a program counts as ours when it is a program of this machine, and the notices when they
// begin as ours always have.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_change.h"
#include "settings/folders.h"
#include "settings/install_record.h"

namespace bw {

// The files an install writes, under the names they are installed as.
inline constexpr char MAIN_EXE_NAME[] = "brindlewick";
inline constexpr const char* NOTICES_NAME = "ThirdPartyNotices.txt";
inline constexpr const char* UNINSTALLER_NAME = "brindlewick-uninstall";
inline constexpr const char* PRODUCT_FOLDER_NAME = "Brindlewick";
// A previous program moved aside while it was still running.
inline constexpr const char* OLD_PROGRAM_NAME = "brindlewick.old";
// Leftovers of an earlier installer, removed by every install.
inline constexpr const char* LEFTOVER_NAMES[] = {"unins000.exe", "unins000.dat"};
// What an install (or an earlier one, or an update) puts directly into its folder, in the order
// an uninstall removes them: the program before the notices, the uninstaller after them.
inline constexpr const char* INSTALLED_FILE_NAMES[] = {
    "brindlewick",           "brindlewick.old", "ThirdPartyNotices.txt",
    "brindlewick-uninstall", "unins000.exe",    "unins000.dat"};
// An update in place stages the new program in a folder of this prefix beside the running one.
inline constexpr const char* IN_PLACE_FOLDER_PREFIX = ".bw-update-";
inline constexpr char STAGED_PROGRAM_NAME[] = "brindlewick";

// The first line of every notices file an install has written.
inline constexpr std::string_view NOTICES_FIRST_LINE =
    "Brindlewick includes the following third-party software.\n";
// No file an install or update writes is larger; a larger file is never hashed, so never ours.
inline constexpr uint64_t MAX_OWN_FILE_SIZE = 64 * 1024 * 1024;

// Whether `name` is `prefix` and a number as an update's staging name has it (lower-case
// hexadecimal, no leading zero, at most 16 digits).
bool is_staging_entry_name(std::string_view name, std::string_view prefix);

// The temporary name of an install write: the target with its extension replaced by "bw-tmp"
// (added when there is none).
std::filesystem::path install_temp_path(const std::filesystem::path& target);

// Whether `name` is one an install, an update or an interrupted write of either leaves in the
// install folder: the installed files, their temporary names and the update staging folders.
bool is_install_entry_name(std::string_view name);

// The file names an uninstall judges, in the order it removes them: the installed names
// (INSTALLED_FILE_NAMES), then the temporary names of the three written files.
std::vector<std::string> install_file_names();

// ---- Folders ----

// System folders an install never goes into or below; "/lib*" stands for every top-level folder
// whose name begins with "lib". A root that is the user's own home (root's "/root") is left out.
std::vector<std::string> forbidden_install_roots_for(const std::optional<std::string>& home);
std::vector<std::string> forbidden_install_roots();

// False for a folder shorter than 4 bytes (after trimming white space and dropping trailing "/")
// or at or below one of `roots`. ".." and "." are resolved first, so they cannot step around a
// root; paths compare case-sensitively.
bool is_safe_install_dir(std::string_view path, const std::vector<std::string>& roots);

// `path` trimmed, trailing "/" dropped, "." and ".." resolved lexically.
std::string install_dir_text(std::string_view path);

// Whether removing the folder `tree` with everything beneath it removes `path`: `path` is that
// folder or lies below it, as it resolves through links. A link at `tree` itself is removed, not
// followed, so nothing lies in it.
bool lies_in_tree(const std::filesystem::path& path, const std::filesystem::path& tree);

// The program's default data (settings) and cache folders, which an uninstall removes whole (the
// data only when it is not kept): an install never goes into either, nor below them.
std::vector<std::filesystem::path> program_folders_from(const EnvLookup& env);

// Why a recorded InstallLocation is not one an install could have chosen, or none when it is:
// absolute and already normal (no "." or "..", no empty part), below the home folder as written
// and as it resolves, not a system folder either way, and not in the program's data or cache
// folder.
std::optional<std::string> unsound_install_location(std::string_view location,
                                                    const EnvLookup& env);

// ---- Files ----

// A file the running installer carries, under its installed name.
struct CarriedFile {
  const char* name;
  std::string_view bytes;
};

// What a file of an install's name is, for a record that lists no digests.
enum class OwnFileKind : uint8_t { Other, Program, Notices };

struct InstallOwnership {
  // Lower-case hexadecimal SHA-256 of every content that counts as ours.
  std::set<std::string, std::less<>> digests;
  // The recorded InstallLocation as normalize_path_for_compare gives it; empty without one.
  std::string recorded_folder;
  // The record lists no digests: it was written by a version that recorded none.
  bool legacy_record = false;
  // There is a file at the record's place that is not a sound record (unreadable, a link, not
  // strict JSON, or naming a folder no install could have chosen), and why; nothing is ours by it.
  std::optional<std::string> damaged;
  // The InstallLocation of a record damaged by it, as written: a folder nothing is believed of,
  // whose surroundings an uninstall leaves as they are.
  std::string rejected_folder;
  // The folders installs made, as the record lists them; none when it lists none (an earlier
  // version's record).
  std::optional<std::vector<std::string>> created_folders;
  // The files the running installer carries under their installed names, with their digests;
  // empty elsewhere. Their contents point into the installer's bundle, which must outlive this
  // value.
  std::vector<RecordedFile> carried_files;
  std::map<std::string, std::string_view, std::less<>> carried;
};

// What counts as ours by the record's values (none: there is no record) and the files the running
// installer carries. A record whose InstallLocation is unsound counts as damaged.
InstallOwnership install_ownership_of_record(const std::optional<nlohmann::ordered_json>& record,
                                             const std::vector<CarriedFile>& carried = {},
                                             const EnvLookup& env = process_env);

// The record at `path` read and judged: missing gives no ownership, a file there that is not a
// sound record gives `damaged` with the reason.
InstallOwnership install_ownership_at(const std::filesystem::path& path,
                                      const std::vector<CarriedFile>& carried = {},
                                      const EnvLookup& env = process_env);

enum class EntryVerdict : uint8_t {
  Absent,
  Ours,
  // A link, a folder or anything else that is not a regular file.
  NotAFile,
  // A file whose content is not ours.
  NotOurs,
};

// The content of the file at `path` when it is a regular file (never read through a link, never
// opened when it is a device, without blocking on a pipe) of at most MAX_OWN_FILE_SIZE bytes;
// none otherwise.
std::optional<std::string> read_install_file(const std::filesystem::path& path);

// What the entry `name` of `folder`, a file of `kind`, is to an install: ours by its digest, or
// for a record that lists no digests by its kind in the recorded folder.
EntryVerdict judge_install_file(const std::filesystem::path& folder, std::string_view name,
                                OwnFileKind kind, const InstallOwnership& own);

// What the entry `name` of an install folder is: judge_install_file with the kind its name gives,
// and for a temporary name the start of a file of ours (what an interrupted write leaves).
EntryVerdict judge_install_entry(const std::filesystem::path& folder, std::string_view name,
                                 const InstallOwnership& own);

// Whether the update staging folder `path` is ours: a folder, not a link, that is empty or holds
// nothing but the staged program whose content is ours (judge_install_file: by its digest, never
// by being a program). NotAFile for a link or a file, NotOurs when anything else is in it.
EntryVerdict judge_staging_folder(const std::filesystem::path& path, const InstallOwnership& own);

// Removes a staging folder beside the program when it holds nothing but a staged program whose
// digest `own` lists (what an update records before it names the program): the program, then the
// folder, never reached through a link. False when something stayed.
bool remove_own_staging_folder(const std::filesystem::path& path, const InstallOwnership& own);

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

// What lets a file `judge` finds ours be removed or replaced: its very bytes, read before and
// after the judge read them, so that only a file still holding exactly what was judged goes.
// None when it is not ours, not a regular file, or changed while it was judged.
std::optional<OwnProof> judged_own_content(
    const std::filesystem::path& path,
    const std::function<EntryVerdict(const std::filesystem::path&)>& judge);

// Whether a file of `size` bytes that begins with `start` (its first 64 bytes at least) is a
// program of this machine: ELF, 64-bit, little-endian, an executable or shared object for the
// build's processor, with a 64-byte header and program headers that lie inside the file.
bool is_native_executable_start(std::string_view start, uint64_t size);

}  // namespace bw
