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
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/ui_event.h"
#include "updater/update_release.h"

namespace bw {

struct UpdaterEdges;

inline constexpr const char* INSTALLER_FOLDER_PREFIX = "brindlewick-update-";
inline constexpr const char* IN_PLACE_FOLDER_PREFIX = ".bw-update-";
inline constexpr const char* WRITE_PROBE_PREFIX = ".brindlewick-write-test-";
inline constexpr const char* STAGED_SETUP_NAME = "brindlewick-setup";
inline constexpr const char* STAGED_PROGRAM_NAME = "brindlewick";
inline constexpr const char* PREVIOUS_PROGRAM_SUFFIX = ".old";
// The most a decoded in-place program may be.
inline constexpr size_t PAYLOAD_EXE_LIMIT = 67'108'864;

// A fresh number for a name: the Unix time in nanoseconds XOR the process id shifted left by 32.
uint64_t staging_number();
// `prefix` and the number in lower-case hexadecimal.
std::string staging_name(std::string_view prefix, uint64_t number);

// Whether `name` is `prefix` and a number as staging_name writes it: what an update made, and
// nothing a user would name so.
bool is_staging_entry_name(std::string_view name, std::string_view prefix);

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
// The same for a file of `size` bytes that begins with `start` (its first 64 bytes at least).
bool is_native_executable_start(std::string_view start, uint64_t size);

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

// What earlier updates left, only for the installed copy (`exe` in the folder `install_location`
// names): the program's `.old` (tried 12 times 300 ms apart), the `.bw-update-<n>` staging
// entries beside it and the `brindlewick-update-<n>` entries of the private base. Links are
// removed, never followed; a folder that cannot be listed is skipped. Any other copy, started
// from a folder of the user's, touches nothing.
void cleanup_update_leftovers(const std::optional<std::filesystem::path>& exe,
                              const std::optional<std::string>& install_location,
                              const std::filesystem::path& private_base);

}  // namespace bw
