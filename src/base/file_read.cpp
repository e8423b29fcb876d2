#include "base/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "base/digest.h"
#include "base/file_change.h"

namespace bw {
namespace {

const char* kind_name(mode_t mode) {
  if (S_ISFIFO(mode)) return "命名管道";
  if (S_ISCHR(mode)) return "字符设备";
  if (S_ISBLK(mode)) return "块设备";
  if (S_ISSOCK(mode)) return "套接字";
  if (S_ISLNK(mode)) return "符号链接";
  return "特殊文件";
}

Err not_regular(mode_t mode) {
  // A folder has the system's own word.
  if (S_ISDIR(mode)) return Err(os_error_text(EISDIR), ErrCode::FileRefused);
  return Err(std::string("不是普通文件，而是") + kind_name(mode), ErrCode::FileRefused);
}

Err too_large(uint64_t size, uint64_t max_bytes) {
  return Err(
      "文件有 " + std::to_string(size) + " 字节，超过上限 " + std::to_string(max_bytes) + " 字节",
      ErrCode::FileRefused);
}

Err open_error(int err) {
  if (err == ENOENT) return Err(os_error_text(err), ErrCode::FileMissing);
  // ELOOP: a link where none is taken; ENXIO: a socket or a device without its driver.
  if (err == ELOOP) return not_regular(S_IFLNK);
  if (err == ENXIO) return Err(os_error_text(err), ErrCode::FileRefused);
  return Err(os_error_text(err));
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

constexpr int READING_OPTIONS = O_NONBLOCK | O_NOFOLLOW | O_DIRECTORY | O_NOCTTY;
// The options as the bits of an index into the table of opens below.
constexpr int OPTION_BITS[] = {O_NONBLOCK, O_NOFOLLOW, O_DIRECTORY, O_NOCTTY};
constexpr size_t OPENS = size_t{1} << std::size(OPTION_BITS);

constexpr int flags_of(size_t index) {
  int flags = O_RDONLY | O_CLOEXEC;
  for (size_t bit = 0; bit < std::size(OPTION_BITS); ++bit) {
    if ((index >> bit) & 1) flags |= OPTION_BITS[bit];
  }
  return flags;
}

// Every open this module makes, one per combination of the options, each with its flags fixed
// when it is compiled: no caller's value reaches the system's open, and the objects check
// (tests/built_objects_test.cpp) reads in this object's code that each open's flags are a
// constant for reading only.
template <size_t INDEX>
int open_fixed(int dir, const char* name) {
  constexpr int FLAGS = flags_of(INDEX);
  static_assert((FLAGS & O_ACCMODE) == O_RDONLY &&
                (FLAGS & ~(O_RDONLY | O_CLOEXEC | READING_OPTIONS)) == 0);
  return ::openat(dir, name, FLAGS);
}

using OpenFixed = int (*)(int, const char*);
template <size_t... INDEX>
constexpr std::array<OpenFixed, OPENS> opens_of(std::index_sequence<INDEX...>) {
  return {&open_fixed<INDEX>...};
}
constexpr std::array<OpenFixed, OPENS> OPEN_WITH = opens_of(std::make_index_sequence<OPENS>());

}  // namespace

int open_for_reading(const char* path, int options) {
  return open_for_reading_at(AT_FDCWD, path, options);
}

int open_for_reading_at(int dir, const char* name, int options) {
  if ((options & ~READING_OPTIONS) != 0) {
    errno = EINVAL;
    return -1;
  }
  size_t index = 0;
  for (size_t bit = 0; bit < std::size(OPTION_BITS); ++bit) {
    if ((options & OPTION_BITS[bit]) != 0) index |= size_t{1} << bit;
  }
  int fd = -1;
  do {
    fd = OPEN_WITH[index](dir, name);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

Result<std::string> read_regular_file(const std::filesystem::path& path, uint64_t max_bytes,
                                      LinkPolicy links) {
  const bool follow = links == LinkPolicy::Follow;
  // Looked at before it is opened: a device is never opened, and the descriptor is checked
  // again below, since the path may change in between.
  struct stat st {};
  if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) {
    return open_error(errno);
  }
  if (!S_ISREG(st.st_mode)) return not_regular(st.st_mode);
  if (uint64_t(st.st_size) > max_bytes) return too_large(uint64_t(st.st_size), max_bytes);

  // O_NONBLOCK: a FIFO put there since the look above must not hold the open.
  const int flags = O_NONBLOCK | O_NOCTTY | (follow ? 0 : O_NOFOLLOW);
  const int raw = open_for_reading(path.c_str(), flags);
  if (raw < 0) return open_error(errno);
  const Fd fd(raw);
  if (::fstat(fd.get(), &st) != 0) return Err(os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return not_regular(st.st_mode);
  if (uint64_t(st.st_size) > max_bytes) return too_large(uint64_t(st.st_size), max_bytes);

  return read_open_file(fd.get(), max_bytes);
}

Result<void> read_open_file_in_pieces(int fd, uint64_t max_bytes,
                                      const std::function<void(std::string_view)>& each) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Err(os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return not_regular(st.st_mode);
  if (uint64_t(st.st_size) > max_bytes) return too_large(uint64_t(st.st_size), max_bytes);
  // One byte past the cap is read, so a file that grows while it is read is still refused.
  char buffer[65536];
  uint64_t got = 0;
  for (;;) {
    const uint64_t room = max_bytes + 1 - got;
    const ssize_t n =
        ::pread(fd, buffer, size_t(std::min<uint64_t>(sizeof buffer, room)), off_t(got));
    if (n == 0) return {};
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err(os_error_text(errno));
    }
    got += uint64_t(n);
    if (got > max_bytes) {
      return Err("文件在读取时长到超过上限 " + std::to_string(max_bytes) + " 字节",
                 ErrCode::FileRefused);
    }
    each(std::string_view(buffer, size_t(n)));
  }
}

Result<std::string> read_open_file(int fd, uint64_t max_bytes) {
  std::string bytes;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && uint64_t(st.st_size) <= max_bytes) bytes.reserve(size_t(st.st_size));
  Result<void> read =
      read_open_file_in_pieces(fd, max_bytes, [&](std::string_view piece) { bytes += piece; });
  if (!read) return Err(read.error(), read.error_code());
  return bytes;
}

Result<std::string> read_file_start(int fd, size_t count) {
  std::string head(count, '\0');
  size_t got = 0;
  while (got < count) {
    const ssize_t n = ::pread(fd, head.data() + got, count - got, off_t(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Err(os_error_text(errno));
    if (n == 0) break;
    got += size_t(n);
  }
  head.resize(got);
  return head;
}

Result<std::string> sha256_hex_of_open_file(int fd, uint64_t max_bytes) {
  Sha256Stream digest;
  Result<void> read =
      read_open_file_in_pieces(fd, max_bytes, [&](std::string_view piece) { digest.add(piece); });
  if (!read) return Err(read.error(), read.error_code());
  return hex_of(digest.finish());
}

}  // namespace bw
