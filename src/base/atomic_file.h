#pragma once
// Writing files so that a reader never sees half a file: the bytes go to a private temporary
// file beside the target, reach the disk, and only then replace the target by rename.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace bw {

// Numbers the temporary files of this process; shared by every caller of
// write_file_atomically so two writes of one file never pick the same temporary name.
extern std::atomic<uint64_t> TEMP_FILE_COUNTER;

// The system's text for an errno value, as "No such file or directory (os error 2)".
std::string os_error_text(int err);

// Creates `dir` and every missing ancestor; folders made here get mode 0700, since they hold
// the user's own data. An existing folder is success.
Result<void> create_dir_all(const std::filesystem::path& dir);

// The temporary file's name for the n-th atomic write of `target`: the target's file name,
// ".", the process id, "-", n and ".tmp".
std::string temp_file_name(const std::filesystem::path& target, uint64_t n);

// Whether a write makes the folders its target lies in: the program's own files get theirs,
// while a file at a place the user chose (an export) goes only into a folder that is there, even
// when the chosen name is a link into one that is not.
enum class MissingFolders : uint8_t { Create, Fail };

// Replaces the file at `path` with `bytes`: parent folders are created (or, with
// MissingFolders::Fail, must exist), the temporary file is created exclusively (never through a
// link, mode 0600), written, flushed to disk and renamed over the target, then the folder is
// flushed. On failure the temporary file is removed, the target is left as it was, and the error
// of the failed step is returned. When `path` is a symbolic link, the link's final target is the
// file replaced (its temporary file beside it), as long as that target is a regular file or
// missing; a link to anything else (a device, a FIFO) is itself replaced.
// The new file gets exactly `mode`, whatever the umask.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                   mode_t mode = 0600,
                                   MissingFolders folders = MissingFolders::Create);

// The same write for a file that is the program's own and never the user's (the install record,
// the installer's entries): a link at `path` is itself replaced, never followed, so a file of the
// user's it points to keeps every byte.
Result<void> write_own_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                       mode_t mode = 0600,
                                       MissingFolders folders = MissingFolders::Create);

// The step of a write through a temporary file that failed, for callers that word each one.
enum class AtomicWriteStep : uint8_t { Create, Write, Replace };
struct AtomicWriteError {
  AtomicWriteStep step;
  std::string text;  // the system's text for the error
};

// The same write through the fixed temporary name `tmp` beside `target` (the installer's
// "<name>.bw-tmp"): whatever has that name (a stale file, a link) is removed first, then the
// temporary file is created exclusively without following a link, with exactly `mode`, written,
// flushed, renamed over `target` and the folder flushed. The folder must exist. On failure the
// temporary file is removed and the target is left as it was.
std::optional<AtomicWriteError> replace_file_through(const std::filesystem::path& target,
                                                     const std::filesystem::path& tmp,
                                                     std::string_view bytes, mode_t mode);

// True while a process with that id exists (also one of another user).
bool process_alive(pid_t pid);

// Removes the regular files in `dir` (not below it) named like write_file_atomically's temporary
// files whose process is not alive: what interrupted writes left behind. Links are left alone.
// Returns the paths removed.
std::vector<std::filesystem::path> remove_stale_temp_files(
    const std::filesystem::path& dir, const std::function<bool(pid_t)>& alive = process_alive);

// Appends `bytes` with one open of the file, creating it (mode 0600) when missing; partial writes
// are continued. An append that fails part way (a full disk) is cut off again, so the file ends
// as it was. The folder must exist. Anything but a regular file at the path (a link, a FIFO, a
// device) is refused and left as it is.
Result<void> append_to_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace bw
