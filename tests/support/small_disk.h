#pragma once
// Folders whose disk fills up, for tests of what a full disk does to the program's files: a
// tmpfs of a few KiB where the test may mount one, and everywhere a folder under the file size
// limit, where a write stops a few bytes past the largest file that was there, as it would on a
// disk with that little room left (a partial write, then an error).

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "../persistence_support.h"

namespace bw::test {

class SmallDisk {
 public:
  virtual ~SmallDisk() = default;
  virtual const std::filesystem::path& dir() const = 0;
  // From now on a write that grows a file in dir() by more than a few bytes, or makes a new one
  // of more than that, fails part way.
  virtual void fill() = 0;
  // Room again.
  virtual void free_space() = 0;
};

// The process's file size limit: it holds for every file this process writes, so a test keeps
// its other files small while the disk is full.
class FileSizeLimitDisk final : public SmallDisk {
 public:
  ~FileSizeLimitDisk() override { free_space(); }
  const std::filesystem::path& dir() const override { return dir_.path(); }

  void fill() override {
    uintmax_t largest = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir())) {
      std::error_code ec;
      if (entry.is_regular_file(ec)) largest = std::max(largest, entry.file_size(ec));
    }
    if (!limited_) {
      ::getrlimit(RLIMIT_FSIZE, &saved_);
      old_handler_ = ::signal(SIGXFSZ, SIG_IGN);  // the write reports EFBIG instead
      limited_ = true;
    }
    struct rlimit tight = saved_;
    tight.rlim_cur = static_cast<rlim_t>(largest + ROOM);
    ::setrlimit(RLIMIT_FSIZE, &tight);
  }

  void free_space() override {
    if (!limited_) return;
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, old_handler_);
    limited_ = false;
  }

  static constexpr uintmax_t ROOM = 64;

 private:
  TempDir dir_;
  struct rlimit saved_ {};
  sighandler_t old_handler_ = SIG_DFL;
  bool limited_ = false;
};

// A tmpfs mounted on a folder for the life of the object; fill() takes its free pages with a
// file of its own, so only the slack in the last page of each file is left.
class TmpfsDisk final : public SmallDisk {
 public:
  // Mounts a tmpfs of `kib` KiB on `at` (an empty folder), or says why it could not.
  static std::unique_ptr<TmpfsDisk> mount_at(const std::filesystem::path& at, int kib,
                                             std::string* why_not) {
    const std::string options = "size=" + std::to_string(kib) + "k,mode=0700";
    if (::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      if (why_not) *why_not = std::string("mounting a tmpfs: ") + std::strerror(errno);
      return nullptr;
    }
    return std::unique_ptr<TmpfsDisk>(new TmpfsDisk(at));
  }

  ~TmpfsDisk() override { ::umount2(dir_.c_str(), MNT_DETACH); }
  const std::filesystem::path& dir() const override { return dir_; }

  void fill() override {
    const std::filesystem::path filler = dir_ / FILLER;
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string page(4096, 'f');
    for (;;) {
      const ssize_t w = ::write(fd, page.data(), page.size());
      if (w <= 0) break;
    }
    ::close(fd);
  }

  void free_space() override {
    std::error_code ec;
    std::filesystem::remove(dir_ / FILLER, ec);
  }

  static constexpr const char* FILLER = "filler";

 private:
  explicit TmpfsDisk(std::filesystem::path dir) : dir_(std::move(dir)) {}
  std::filesystem::path dir_;
};

// A tmpfs in a temporary folder of its own, removed with it.
class OwnTmpfsDisk final : public SmallDisk {
 public:
  static std::unique_ptr<OwnTmpfsDisk> make(int kib, std::string* why_not) {
    auto own = std::unique_ptr<OwnTmpfsDisk>(new OwnTmpfsDisk());
    own->disk_ = TmpfsDisk::mount_at(own->holder_.path(), kib, why_not);
    if (!own->disk_) return nullptr;
    return own;
  }
  const std::filesystem::path& dir() const override { return disk_->dir(); }
  void fill() override { disk_->fill(); }
  void free_space() override { disk_->free_space(); }

 private:
  OwnTmpfsDisk() = default;
  TempDir holder_;  // outlives the mount, which is undone first
  std::unique_ptr<TmpfsDisk> disk_;
};

}  // namespace bw::test
