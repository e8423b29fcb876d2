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
#include <string>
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

// The things tried at each file's name.
enum class Hostile { Fifo, DeviceLink, Large, Huge };
inline constexpr std::pair<Hostile, const char*> HOSTILE_KINDS[] = {
    {Hostile::Fifo, "FIFO"},
    {Hostile::DeviceLink, "link to a zero device"},
    {Hostile::Large, "50 MB file"},
    {Hostile::Huge, "100 GB file"}};

// Puts the thing at `path`; a link points at `device` (zero_device).
inline bool plant(Hostile kind, const std::filesystem::path& path,
                  const std::filesystem::path& device) {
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
  }
  return false;
}

// Whether what stands at `path` is the thing `plant` put there, as it was.
inline bool still_planted(Hostile kind, const std::filesystem::path& path,
                          const std::filesystem::path& device) {
  std::error_code ec;
  switch (kind) {
    case Hostile::Fifo:
      return test::is_fifo(path);
    case Hostile::DeviceLink:
      return std::filesystem::is_symlink(path, ec) &&
             std::filesystem::read_symlink(path, ec) == device && test::is_char_device(device);
    case Hostile::Large:
    case Hostile::Huge:
      return !std::filesystem::is_symlink(path, ec) && std::filesystem::is_regular_file(path, ec) &&
             std::filesystem::file_size(path, ec) == (kind == Hostile::Large ? FIFTY_MB : HUNDRED_GB);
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
