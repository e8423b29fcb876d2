#pragma once
// Reading a whole file that the program keeps (settings, history, caches): a regular file only,
// never blocking on a FIFO or a device, and never more than the caller's cap. A file that is not
// one, or past the cap, is refused with a text saying why, so the caller treats it as damaged
// rather than hanging on it or filling the memory with it.

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/result.h"

namespace bw {

enum class LinkPolicy : uint8_t {
  Follow,  // a symbolic link to a regular file reads as that file (dotfiles kept as links)
  Refuse,  // a symbolic link at the path is refused
};

// The whole content of the regular file at `path`. Errors carry ErrCode::FileMissing when
// nothing is there, ErrCode::FileRefused for anything but a regular file (a FIFO, a device, a
// folder, a socket; a link under LinkPolicy::Refuse) and for a file of more than `max_bytes`,
// and no code for a failed read. A device is never opened: opening some has effects of its own.
Result<std::string> read_regular_file(const std::filesystem::path& path, uint64_t max_bytes,
                                      LinkPolicy links = LinkPolicy::Follow);

// A descriptor of `path` opened for reading only, the one way code outside the file-change module
// opens a file by its name: always O_RDONLY | O_CLOEXEC, and `options` may add only O_NONBLOCK,
// O_NOFOLLOW, O_DIRECTORY and O_NOCTTY; any other flag is refused (EINVAL), so nothing opened
// here is created, truncated or written. -1 with errno on failure; safe in a signal handler.
int open_for_reading(const char* path, int options = 0);
// The same for `name` in the folder open at `dir`.
int open_for_reading_at(int dir, const char* name, int options = 0);

}  // namespace bw
