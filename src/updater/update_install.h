#pragma once
// Turning a verified release into a file on disk that the hand-over can run or move: the staging
// folders and their names, the install worker (download, digests, decoding, the format check,
// the private write), and the removal of what earlier updates left behind.
//
// Installers are staged in the private base (cache folder's "tmp", see private_base.h), new
// program files beside the running one, where a rename can put them in place. Every folder is
// made 0700 and exclusively by the main thread before the worker starts; every file is created
// exclusively, never through a link, 0700, and flushed to disk.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/ui_event.h"
#include "settings/install_files.h"
#include "settings/install_record.h"
#include "updater/update_release.h"

namespace bw {

struct UpdaterEdges;

inline constexpr const char* INSTALLER_FOLDER_PREFIX = "brindlewick-update-";
inline constexpr const char* WRITE_PROBE_PREFIX = ".brindlewick-write-test-";
inline constexpr char STAGED_SETUP_NAME[] = "brindlewick-setup";
inline constexpr const char* PREVIOUS_PROGRAM_SUFFIX = ".old";
// The registry's row of an installer an update staged in the private base, ours by the digests
// the install record keeps (settings/program_file.h).
struct ProgramFile;
extern const ProgramFile STAGED_UPDATE_ROW;
// The most a decoded in-place program may be.
inline constexpr size_t PAYLOAD_EXE_LIMIT = 67'108'864;
static_assert(PAYLOAD_EXE_LIMIT <= MAX_OWN_FILE_SIZE,
              "an updated program must be one whose digest is taken");

// A fresh number for a name: the Unix time in nanoseconds XOR the process id shifted left by 32.
uint64_t staging_number();
// `prefix` and the number in lower-case hexadecimal.
std::string staging_name(std::string_view prefix, uint64_t number);

// Makes `parent`/<prefix><number> with mode 0700, never reusing what exists (a clash takes the
// next number). The folder made, or why none could be.
Result<std::filesystem::path> make_staging_folder(const std::filesystem::path& parent,
                                                  std::string_view prefix);

// Creates `path` (it must not exist; a link there is refused), mode 0700, writes all of `bytes`
// and flushes them to disk. A failed write removes the file again.
Result<void> write_staged_file(const std::filesystem::path& path, std::string_view bytes);

// Whether `bytes` are a program of this machine: ELF, 64-bit, little-endian, an executable or
// shared object for the build's processor, with a 64-byte header and program headers that lie
// inside the file.
bool is_native_executable(std::string_view bytes);

// The in-place payload's program: "gzip" (also when absent, ASCII case ignored) decoded up to
// PAYLOAD_EXE_LIMIT, "none" as it stands within that limit; none for another encoding, a broken
// stream or too much output.
std::optional<std::string> decode_payload(std::string_view bytes,
                                          const std::optional<std::string>& encoding);

// What start_update_install hands the worker: the release, its kind, the folder it made and the
// file to create in it.
struct InstallJob {
  UpdateRelease release;
  bool installer = true;
  std::filesystem::path folder;
  std::filesystem::path file;
};

// The digest the staged file must still have when the hand-over runs or moves it: the installer's
// for the installer route, the decoded program's for the in-place route.
std::string staged_file_digest(const InstallJob& job);

// The worker: downloads the installer (the release's `url`) or the payload, checks the digests
// (and for a payload its encoding, size, decoding and format), writes the file privately and
// posts exactly one of {"type":"update_install_ready","path"},
// {"type":"update_in_place_ready","path","dir","version"} or
// {"type":"update_install_failed","failure"}. The folder is removed on every failure.
void update_install_thread(const UpdaterEdges& edges, const UiEventSender& sender,
                           const InstallJob& job);

// What earlier updates left, only for the installed copy (`exe` in the folder a sound install
// `record` names), and only what is the install's own by the rule the uninstall follows: the
// program's `.old` when its content is ours (tried 12 times 300 ms apart), the `.bw-update-<n>`
// staging folders beside it whose program is ours, and the `brindlewick-update-<n>` ones of the
// private base (below the cache folder, never reached through a link) that hold nothing but a
// staged installer whose digest was recorded when it was staged. Links are never followed; a
// folder that cannot be listed is skipped. Any other copy, started from a folder of the user's, touches nothing.
void cleanup_update_leftovers(const std::optional<std::filesystem::path>& exe,
                              const std::optional<nlohmann::ordered_json>& record,
                              const std::filesystem::path& private_base,
                              const EnvLookup& env = process_env);

}  // namespace bw
