#pragma once
// What a user, or something else, can leave at the name of a file the program reads: a FIFO, a
// link to a device, a file far larger than any the program writes, one larger than any memory.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bw::test {

inline constexpr uintmax_t FIFTY_MB = 50u << 20;
// Sparse: it takes no room on the disk, and no machine has the memory to hold it.
inline constexpr uintmax_t HUNDRED_GB = uintmax_t(100) << 30;

inline bool make_fifo(const std::filesystem::path& path) {
  return ::mkfifo(path.c_str(), 0600) == 0;
}

// A character device that reads as zeros, as /dev/zero does: a node of the test's own when the
// test may make one (root), so that a faulty save replaces at most that node and never the
// machine's /dev/zero; /dev/zero itself otherwise (which such a user cannot replace).
inline std::filesystem::path zero_device(const std::filesystem::path& dir) {
  const std::filesystem::path node = dir / "zero-device";
  if (::mknod(node.c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0) return node;
  return "/dev/zero";
}

inline bool is_char_device(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

inline bool is_fifo(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// A file of `size` bytes that takes no room on the disk (it reads as zeros).
inline bool make_large_file(const std::filesystem::path& path, uintmax_t size = FIFTY_MB) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool sized = ::ftruncate(fd, off_t(size)) == 0;
  ::close(fd);
  return sized;
}

// The things tried at each file's name: what no reader can take (a FIFO, a link to a device, a
// file far larger than any the program writes, one larger than any memory), and what a reader can
// read but is no file of the program's (plain text, a JSON of other members, a picture, the start
// of the program's own file, a folder, a file of another user's).
enum class Hostile {
  Fifo, DeviceLink, Large, Huge, Plain, OtherJson, Png, Prefix, Folder, OthersFile
};
inline constexpr std::pair<Hostile, const char*> HOSTILE_KINDS[] = {
    {Hostile::Fifo, "FIFO"},
    {Hostile::DeviceLink, "link to a zero device"},
    {Hostile::Large, "50 MB file"},
    {Hostile::Huge, "100 GB file"},
    {Hostile::Plain, "plain text"},
    {Hostile::OtherJson, "a JSON of other members"},
    {Hostile::Png, "a PNG"},
    {Hostile::Prefix, "a start of the program's own file"},
    {Hostile::Folder, "a folder"},
    {Hostile::OthersFile, "another user's file"}};
// Those no reader takes at all: a read of them fails, whatever the file.
inline constexpr std::pair<Hostile, const char*> UNREADABLE_KINDS[] = {
    HOSTILE_KINDS[0], HOSTILE_KINDS[1], HOSTILE_KINDS[2], HOSTILE_KINDS[3]};

// The user "nobody", who owns another user's file.
inline constexpr uid_t OTHER_USER = 65534;

inline constexpr char PLAIN_TEXT[] = "my own notes\n";
inline constexpr char OTHER_JSON[] = R"({"name": "mine", "items": [1, 2]})";
inline constexpr char IN_FOLDER[] = "in a folder of mine";
// A 1x1 grey PNG.
inline const std::string& png_bytes() {
  static const std::string png(
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01"
      "\x00\x00\x00\x01\x08\x00\x00\x00\x00\x3a\x7e\x9b\x55\x00\x00\x00\x0a\x49\x44\x41"
      "\x54\x78\x9c\x63\x68\x00\x00\x00\x82\x00\x81\x77\xcd\x72\xb6\x00\x00\x00\x00\x49"
      "\x45\x4e\x44\xae\x42\x60\x82",
      67);
  return png;
}

// Whether this process can plant `kind` (a file of another user's needs root) and has what it
// needs (`own`, the program's bytes, to take the start of).
inline bool can_plant(Hostile kind, std::string_view own = {}) {
  if (kind == Hostile::OthersFile) return ::geteuid() == 0;
  if (kind == Hostile::Prefix) return own.size() >= 2;
  return true;
}

// The bytes of a kind that is a file the program could read.
inline std::string planted_bytes(Hostile kind, std::string_view own) {
  switch (kind) {
    case Hostile::Plain:
    case Hostile::OthersFile:
      return PLAIN_TEXT;
    case Hostile::OtherJson:
      return OTHER_JSON;
    case Hostile::Png:
      return png_bytes();
    case Hostile::Prefix:
      return std::string(own.substr(0, own.size() / 2));
    default:
      return {};
  }
}

inline bool write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
  ::close(fd);
  return written;
}

inline std::optional<std::string> bytes_of(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0 && out.size() < (1u << 20)) out.append(buf, size_t(n));
  ::close(fd);
  if (n < 0) return std::nullopt;
  return out;
}

// Puts the thing at `path`; a link points at `device` (zero_device); `own` is the program's own
// file of that name, for its start.
inline bool plant(Hostile kind, const std::filesystem::path& path,
                  const std::filesystem::path& device, std::string_view own = {}) {
  std::error_code ec;
  switch (kind) {
    case Hostile::Fifo:
      return make_fifo(path);
    case Hostile::DeviceLink:
      std::filesystem::create_symlink(device, path, ec);
      return !ec;
    case Hostile::Large:
      return make_large_file(path);
    case Hostile::Huge:
      return make_large_file(path, HUNDRED_GB);
    case Hostile::Folder:
      return std::filesystem::create_directory(path, ec) && write_bytes(path / "inside.txt", IN_FOLDER);
    case Hostile::OthersFile:
      return write_bytes(path, PLAIN_TEXT) && ::chown(path.c_str(), OTHER_USER, OTHER_USER) == 0;
    case Hostile::Plain:
    case Hostile::OtherJson:
    case Hostile::Png:
    case Hostile::Prefix:
      return can_plant(kind, own) && write_bytes(path, planted_bytes(kind, own));
  }
  return false;
}

// Whether what stands at `path` is the thing `plant` put there, as it was.
inline bool still_planted(Hostile kind, const std::filesystem::path& path,
                          const std::filesystem::path& device, std::string_view own = {}) {
  std::error_code ec;
  struct stat st {};
  const bool file = ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  switch (kind) {
    case Hostile::Fifo:
      return test::is_fifo(path);
    case Hostile::DeviceLink:
      return std::filesystem::is_symlink(path, ec) &&
             std::filesystem::read_symlink(path, ec) == device && test::is_char_device(device);
    case Hostile::Large:
    case Hostile::Huge:
      return file && uintmax_t(st.st_size) == (kind == Hostile::Large ? FIFTY_MB : HUNDRED_GB);
    case Hostile::Folder:
      return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
             bytes_of(path / "inside.txt") == std::string(IN_FOLDER);
    case Hostile::OthersFile:
      if (file && (st.st_uid != OTHER_USER || st.st_gid != OTHER_USER)) return false;
      [[fallthrough]];
    case Hostile::Plain:
    case Hostile::OtherJson:
    case Hostile::Png:
    case Hostile::Prefix:
      return file && bytes_of(path) == planted_bytes(kind, own);
  }
  return false;
}

// Runs `step`, which may touch the FIFOs `fifos`, for at most `limit`. A step still blocked then
// is released by opening and closing each FIFO from the other end until it ends (so the test can
// end), and the result says it blocked.
template <class Step>
bool finishes_without_blocking(const std::vector<std::filesystem::path>& fifos, Step step,
                               std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto done = std::async(std::launch::async, step);
  if (done.wait_for(limit) == std::future_status::ready) return true;
  while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    for (const auto& fifo : fifos) {
      if (!test::is_fifo(fifo)) continue;
      for (int flags : {O_WRONLY | O_NONBLOCK, O_RDONLY | O_NONBLOCK}) {
        const int fd = ::open(fifo.c_str(), flags | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
      }
    }
  }
  return false;
}

}  // namespace bw::test
