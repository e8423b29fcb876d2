#include "base/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>

#include "base/temp_file.h"
#include "base/text.h"

namespace bw {

namespace fs = std::filesystem;

std::atomic<uint64_t> TEMP_FILE_COUNTER{0};

std::string os_error_text(int err) {
  char buf[256];
  // GNU strerror_r: returns a pointer that may or may not be buf.
  const char* text = strerror_r(err, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(err) + ")";
}

static bool is_dir(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result<void> create_dir_all(const fs::path& dir) {
  if (dir.empty()) return {};
  if (::mkdir(dir.c_str(), 0700) == 0) return {};
  int err = errno;
  if (err == EEXIST) return is_dir(dir) ? Result<void>() : Err(os_error_text(ENOTDIR));
  if (err != ENOENT) return Err(os_error_text(err));
  fs::path parent = dir.parent_path();
  if (parent.empty() || parent == dir) return Err(os_error_text(err));
  if (auto r = create_dir_all(parent); !r) return r;
  if (::mkdir(dir.c_str(), 0700) == 0) return {};
  err = errno;
  if (err == EEXIST && is_dir(dir)) return {};
  return Err(os_error_text(err));
}

std::string temp_file_name(const fs::path& target, uint64_t n) {
  return lossy_utf8(target.filename().native()) + "." + std::to_string(::getpid()) + "-" +
         std::to_string(n) + ".tmp";
}

// Makes the rename itself durable; file systems that cannot flush a folder are no reason to
// report a write that already took place as failed.
void sync_folder(const fs::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

Result<void> write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t w = ::write(fd, p, left);
    if (w < 0) {
      if (errno == EINTR) continue;
      return Err(os_error_text(errno));
    }
    if (w == 0) return Err(os_error_text(EIO));
    p += w;
    left -= static_cast<size_t>(w);
  }
  return {};
}

// Where a write of `path` lands: a symbolic link (a user's dotfiles) is followed to its final
// target, so the link stays a link. A link to anything but a regular file (a device, a FIFO, a
// folder) is replaced itself, like a loop of links: a save never lands in /dev.
fs::path write_target(const fs::path& path) {
  fs::path p = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) return p;
    if (!S_ISLNK(st.st_mode)) return p == path || S_ISREG(st.st_mode) ? p : path;
    std::error_code ec;
    const fs::path next = fs::read_symlink(p, ec);
    if (ec) return path;
    p = next.is_absolute() ? next : p.parent_path() / next;
  }
  return path;
}

// Creates the temporary file exclusively, never through a link, with exactly `mode` whatever the
// umask; the descriptor, or -errno.
static int create_temp_file(const fs::path& tmp, mode_t mode) {
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -errno;
  if (::fchmod(fd, mode) != 0) {
    const int err = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return -err;
  }
  return fd;
}

// Writes and flushes the open temporary file, closes it and renames it over `target`, then
// flushes the folder; on failure the temporary file is removed.
static std::optional<AtomicWriteError> finish_temp_file(int fd, const fs::path& tmp,
                                                        const fs::path& target,
                                                        std::string_view bytes) {
  auto fail = [&](AtomicWriteStep step, std::string text) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return std::optional<AtomicWriteError>(AtomicWriteError{step, std::move(text)});
  };
  if (auto r = write_all(fd, bytes); !r) return fail(AtomicWriteStep::Write, r.error());
  if (::fsync(fd) != 0) return fail(AtomicWriteStep::Write, os_error_text(errno));
  const int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return fail(AtomicWriteStep::Write, os_error_text(errno));
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    return fail(AtomicWriteStep::Replace, os_error_text(errno));
  }
  sync_folder(target.parent_path());
  return std::nullopt;
}

Result<TempFile> create_temp_file_for(const fs::path& link_or_file, mode_t mode,
                                      MissingFolders folders) {
  TempFile file;
  file.target = write_target(link_or_file);
  if (folders == MissingFolders::Create) {
    if (auto r = create_dir_all(file.target.parent_path()); !r) return Err(r.error());
  }

  // A file or link planted under the predictable name is never opened; the next number is tried
  // instead.
  int fd = -EEXIST;
  for (int attempt = 0; attempt < 100 && fd == -EEXIST; ++attempt) {
    file.tmp = file.target;
    file.tmp.replace_filename(temp_file_name(file.target, TEMP_FILE_COUNTER.fetch_add(1)));
    fd = create_temp_file(file.tmp, mode);
  }
  if (fd < 0) return Err(os_error_text(-fd));
  file.fd = fd;
  return file;
}

Result<void> replace_with_temp_file(const TempFile& file) {
  if (auto failed = finish_temp_file(file.fd, file.tmp, file.target, {})) return Err(failed->text);
  return {};
}

Result<void> write_file_atomically(const fs::path& link_or_file, std::string_view bytes,
                                   mode_t mode, MissingFolders folders) {
  auto file = create_temp_file_for(link_or_file, mode, folders);
  if (!file) return Err(file.error());
  if (auto failed = finish_temp_file(file->fd, file->tmp, file->target, bytes)) {
    return Err(failed->text);
  }
  return {};
}

Result<void> write_own_file_atomically(const fs::path& path, std::string_view bytes, mode_t mode,
                                       MissingFolders folders) {
  if (folders == MissingFolders::Create) {
    if (auto r = create_dir_all(path.parent_path()); !r) return Err(r.error());
  }
  int fd = -EEXIST;
  fs::path tmp;
  for (int attempt = 0; attempt < 100 && fd == -EEXIST; ++attempt) {
    tmp = path;
    tmp.replace_filename(temp_file_name(path, TEMP_FILE_COUNTER.fetch_add(1)));
    fd = create_temp_file(tmp, mode);
  }
  if (fd < 0) return Err(os_error_text(-fd));
  // rename() replaces a link at `path` itself, never what it points to.
  if (auto failed = finish_temp_file(fd, tmp, path, bytes)) return Err(failed->text);
  return {};
}

std::optional<AtomicWriteError> replace_file_through(const fs::path& target, const fs::path& tmp,
                                                     std::string_view bytes, mode_t mode) {
  // What an interrupted run left under the fixed name goes first; a link is removed, never
  // followed.
  ::unlink(tmp.c_str());
  const int fd = create_temp_file(tmp, mode);
  if (fd < 0) return AtomicWriteError{AtomicWriteStep::Create, os_error_text(-fd)};
  return finish_temp_file(fd, tmp, target, bytes);
}

static std::optional<pid_t> temp_file_pid(const std::string& name) {
  constexpr std::string_view SUFFIX = ".tmp";
  if (name.size() <= SUFFIX.size() || !name.ends_with(SUFFIX)) return std::nullopt;
  const std::string_view stem(name.data(), name.size() - SUFFIX.size());
  const size_t dot = stem.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view tail = stem.substr(dot + 1);
  const size_t dash = tail.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == tail.size()) return std::nullopt;
  const auto digits = [](std::string_view t) {
    return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(tail.substr(0, dash)) || !digits(tail.substr(dash + 1))) return std::nullopt;
  pid_t pid = 0;
  const auto [end, ec] = std::from_chars(tail.data(), tail.data() + dash, pid);
  if (ec != std::errc() || pid <= 0) return std::nullopt;
  return pid;
}

bool process_alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

std::vector<fs::path> remove_stale_temp_files(const fs::path& dir,
                                              const std::function<bool(pid_t)>& alive) {
  std::vector<fs::path> removed;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& entry = it->path();
    const std::optional<pid_t> pid = temp_file_pid(entry.filename().string());
    if (!pid || alive(*pid)) continue;
    // lstat: a link named like a temporary file is not ours to follow or remove.
    struct stat st;
    if (::lstat(entry.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlink(entry.c_str()) == 0) removed.push_back(entry);
  }
  return removed;
}

Result<void> append_to_file(const fs::path& path, std::string_view bytes) {
  // Only a regular file is appended to: a device is not even opened, and O_NONBLOCK keeps a FIFO
  // that appears meanwhile from holding the open until someone reads it.
  struct stat before;
  if (::lstat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode)) {
    return Err("不是普通文件", ErrCode::FileRefused);
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                  0600);
  if (fd < 0) return Err(os_error_text(errno));
  // The lock keeps another appender of this file (the log is written from several threads) from
  // landing between the length read here and a truncation back to it.
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return Err(os_error_text(err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Err("不是普通文件", ErrCode::FileRefused);
  }
  Result<void> written = write_all(fd, bytes);
  // Half an append (a full disk) would leave a torn line that the next append is glued to.
  if (!written && ::ftruncate(fd, st.st_size) != 0) {
    written = Err(written.error() + "; the partial append stays: " + os_error_text(errno));
  }
  if (::close(fd) != 0 && written) return Err(os_error_text(errno));
  return written;
}

}  // namespace bw
