#pragma once
// Reading a whole file that the program keeps (settings, history, caches): a regular file only,
// never blocking on a FIFO or a device, and never more than the caller's cap. A file that is not
// one, or past the cap, is refused with a text saying why, so the caller treats it as damaged
// rather than hanging on it or filling the memory with it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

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

// The regular file open at `fd`, from its start, handed to `each` a piece at a time as it is
// read: never more than `max_bytes` of it, so that a digest of a file of any size takes a
// buffer's memory and a bounded time. A file past the cap (by its size, or one that grows while
// it is read) is refused with ErrCode::FileRefused, anything but a regular file too; a failed
// read has no code. Every read of a file's bytes goes through here or a caller of it
// (tests/built_objects_test.cpp fails on a read made anywhere else).
Result<void> read_open_file_in_pieces(int fd, uint64_t max_bytes,
                                      const std::function<void(std::string_view piece)>& each);
// The whole regular file open at `fd`, refused as read_open_file_in_pieces refuses it.
Result<std::string> read_open_file(int fd, uint64_t max_bytes);
// The first `count` bytes of the file open at `fd`, fewer where it is shorter: a head that says
// what a file is, never the rest of it.
Result<std::string> read_file_start(int fd, size_t count);
// The SHA-256 (lower-case hexadecimal) of the regular file open at `fd`, read in pieces; refused
// as read_open_file_in_pieces refuses it.
Result<std::string> sha256_hex_of_open_file(int fd, uint64_t max_bytes);

// A descriptor of `path` opened for reading only, the one way code outside the file-change module
// opens a file by its name: always O_RDONLY | O_CLOEXEC, and `options` may add only O_NONBLOCK,
// O_NOFOLLOW, O_DIRECTORY and O_NOCTTY; any other flag is refused (EINVAL), so nothing opened
// here is created, truncated or written. The system's open is never given a caller's value: each
// combination of the options is an open of its own with its flags fixed when compiled, which the
// objects check reads. -1 with errno on failure; safe in a signal handler.
int open_for_reading(const char* path, int options = 0);
// The same for `name` in the folder open at `dir`.
int open_for_reading_at(int dir, const char* name, int options = 0);

}  // namespace bw
