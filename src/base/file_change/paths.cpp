// Where a path below one of the program's folders leads: resolved beneath the opened folder,
// never through a link, with the folders made, opened and listed on the way; the errors and
// handles every change uses, and the observer told of each change.

#include "base/file_change/internal.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

namespace bw {

namespace fs = std::filesystem;
using namespace file_change;  // the module's own helpers (internal.h)

namespace file_change {

namespace {

std::atomic<bool> WITHOUT_OPENAT2{false};

std::mutex& observer_lock() {
  static std::mutex lock;
  return lock;
}
std::function<void(const fs::path&)>& observer() {
  static std::function<void(const fs::path&)> fn;
  return fn;
}

}  // namespace

void changed(const fs::path& path) {
  std::function<void(const fs::path&)> fn;
  {
    std::lock_guard guard(observer_lock());
    fn = observer();
  }
  if (fn) fn(path);
}

Err os_err(int err, ErrCode code) { return Err(os_error_text(err), code); }

Err change_err(int err) {
  if (err == EEXIST) return os_err(err, ErrCode::FileExists);
  if (err == ENOENT) return os_err(err, ErrCode::FileMissing);
  return os_err(err);
}

namespace {

// The parts of `below`: each a plain name. "." and "..", an absolute path or an empty part (a
// trailing "/") would let a path step out of, or around, the folder it is resolved beneath.
Result<std::vector<std::string>> parts_of(const fs::path& below, bool may_be_empty) {
  std::vector<std::string> parts;
  if (below.is_absolute() || below.has_root_name()) {
    return Err("不是文件夹之下的相对路径：" + below.string());
  }
  for (const fs::path& part : below) {
    const std::string& name = part.native();
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos) {
      return Err("不是文件夹之下的相对路径：" + below.string());
    }
    parts.push_back(name);
  }
  if (parts.empty() && !may_be_empty) return Err("没有文件名：" + below.string());
  return parts;
}

// Makes `dir` as given, with its missing ancestors (a link on the way is followed: the path is
// the user's or the environment's); the folders made are added to `made`, outermost first.
int make_as_given(const fs::path& dir, std::vector<fs::path>* made) {
  if (dir.empty()) return 0;
  if (::mkdir(dir.c_str(), 0700) == 0) {
    if (made) made->push_back(dir);
    changed(dir);
    return 0;
  }
  int err = errno;
  struct stat st {};
  if (err == EEXIST) return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (err != ENOENT) return err;
  const fs::path parent = dir.parent_path();
  if (parent.empty() || parent == dir) return err;
  if (const int up = make_as_given(parent, made); up != 0) return up;
  if (::mkdir(dir.c_str(), 0700) == 0) {
    if (made) made->push_back(dir);
    changed(dir);
    return 0;
  }
  err = errno;
  if (err == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
  return err;
}

// The folder itself, as given; made when missing and `create`. The descriptor, or -errno.
int open_root(const fs::path& folder, bool create, std::vector<fs::path>* made) {
  const char* path = folder.empty() ? "." : folder.c_str();
  int fd = ::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0 || errno != ENOENT || !create) return fd >= 0 ? fd : -errno;
  if (const int err = make_as_given(folder, made); err != 0) return -err;
  fd = ::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
  return fd >= 0 ? fd : -errno;
}

int dup_fd(int fd) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  return copy >= 0 ? copy : -errno;
}

// Whether `name` in the folder open at `dir` is a symbolic link.
bool is_link_at(int dir, const std::string& name) {
  struct stat st {};
  return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// The folder of the first `count` parts beneath `root`, one at a time, never through a link;
// with `create`, missing ones are made (0700) and added to `made`. The descriptor, or -errno.
int walk_beneath(int root, const fs::path& root_path, const std::vector<std::string>& parts,
                 size_t count, bool create, std::vector<fs::path>* made) {
  int fd = dup_fd(root);
  fs::path shown = root_path;
  for (size_t i = 0; i < count && fd >= 0; ++i) {
    const char* part = parts[i].c_str();
    shown /= parts[i];
    constexpr int FLAGS = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int next = ::openat(fd, part, FLAGS);
    int err = next < 0 ? errno : 0;
    if (next < 0 && err == ENOENT && create) {
      const bool made_now = ::mkdirat(fd, part, 0700) == 0;
      err = made_now || errno == EEXIST ? 0 : errno;
      if (made_now) {
        if (made) made->push_back(shown);
        changed(shown);
      }
      if (err == 0) {
        next = ::openat(fd, part, FLAGS);
        err = next < 0 ? errno : 0;
      }
    }
    if (next >= 0) {
      struct stat st {};
      if (::fstat(next, &st) != 0 || !S_ISDIR(st.st_mode)) {
        err = ENOTDIR;
        ::close(next);
        next = -1;
      }
    } else if (err == ENOTDIR && is_link_at(fd, parts[i])) {
      err = ELOOP;
    }
    ::close(fd);
    fd = next >= 0 ? next : -err;
  }
  return fd;
}

// The folder of the first `count` parts beneath `root`: openat2 resolves it in one call where
// the kernel has it, refusing any link and any step out; the walk makes what is missing.
int open_beneath(int root, const fs::path& root_path, const std::vector<std::string>& parts,
                 size_t count, bool create, std::vector<fs::path>* made) {
  if (count == 0) return dup_fd(root);
  if (!WITHOUT_OPENAT2.load()) {
    fs::path rel;
    for (size_t i = 0; i < count; ++i) rel /= parts[i];
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, root, rel.c_str(), &how, sizeof how);
    if (fd >= 0) return int(fd);
    const int err = errno;
    // ENOSYS: no openat2; E2BIG or EPERM: a filter that does not know it.
    const bool walk = err == ENOSYS || err == E2BIG || err == EPERM || (err == ENOENT && create);
    if (!walk) return -err;
  }
  return walk_beneath(root, root_path, parts, count, create, made);
}

// The folder `place.below` leads to, short of its last `short_of` parts (O_PATH), and the parts.
Result<std::pair<FileHandle, std::vector<std::string>>> open_within(const InFolder& place,
                                                                    size_t short_of, bool create,
                                                                    std::vector<fs::path>* made) {
  auto parts = parts_of(place.below, short_of == 0);
  if (!parts) return Err(parts.error());
  const int root = open_root(place.folder, create, made);
  if (root < 0) return change_err(-root);
  FileHandle root_fd(root);
  const int dir = open_beneath(root, place.folder, *parts, parts->size() - short_of, create, made);
  if (dir < 0) return change_err(-dir);
  return std::pair{FileHandle(dir), std::move(*parts)};
}

}  // namespace

Result<Parent> open_parent(const InFolder& place, bool create, std::vector<fs::path>* made) {
  auto within = open_within(place, 1, create, made);
  if (!within) return Err(within.error(), within.error_code());
  return Parent{std::move(within->first), within->second.back(), place.path()};
}

// The folder at `place` itself (O_PATH), made when missing and `create`.
Result<FileHandle> open_place(const InFolder& place, bool create, std::vector<fs::path>* made) {
  auto within = open_within(place, 0, create, made);
  if (!within) return Err(within.error(), within.error_code());
  return std::move(within->first);
}

// Removes the folder at `place` when it is empty (AT_REMOVEDIR takes nothing else); missing is
// success.
Result<void> unlink_place(const InFolder& place, int flags) {
  auto parent = open_parent(place, false);
  if (!parent) {
    if (parent.error_code() == ErrCode::FileMissing) return {};
    return Err(parent.error());
  }
  if (::unlinkat(parent->dir.fd(), parent->name.c_str(), flags) != 0) {
    return errno == ENOENT ? Result<void>() : Result<void>(os_err(errno));
  }
  changed(parent->path);
  return {};
}

// Makes a rename or link in the folder durable; a folder that cannot be flushed is no reason to
// report a change that already took place as failed.
void sync_folder(int dir) {
  const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Where a write of a user-linked name lands: the final target of the link when that is a regular
// file or nothing, else `file` itself.
InFolder followed_user_link(const InFolder& file) {
  const std::string name = file.below.native();
  const bool named = std::any_of(std::begin(USER_LINKED_FILES), std::end(USER_LINKED_FILES),
                                 [&](const char* n) { return name == n; });
  if (!named) return file;
  fs::path p = file.path();
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return p == file.path() ? file : in_its_folder(p);
    if (!S_ISLNK(st.st_mode)) {
      return p != file.path() && S_ISREG(st.st_mode) ? in_its_folder(p) : file;
    }
    std::error_code ec;
    const fs::path next = fs::read_symlink(p, ec);
    if (ec || next.empty()) return file;
    p = next.is_absolute() ? next : p.parent_path() / next;
  }
  return file;
}

// The names in the folder open at `dir` (O_PATH or not); none when it cannot be listed.
std::vector<std::string> names_in(int dir) {
  std::vector<std::string> names;
  const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return names;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return names;
  }
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(d);
  return names;
}

}  // namespace file_change

std::string os_error_text(int err) {
  char buf[256];
  // GNU strerror_r: returns a pointer that may or may not be buf.
  const char* text = strerror_r(err, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(err) + ")";
}

InFolder in_its_folder(const fs::path& file) { return {file.parent_path(), file.filename()}; }

FileHandle::FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileHandle::~FileHandle() { close(); }

int FileHandle::close() {
  if (fd_ < 0) return 0;
  const int closed = ::close(std::exchange(fd_, -1));
  return closed == 0 ? 0 : errno;
}

int write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t w = ::write(fd, p, left);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (w == 0) return EIO;
    p += w;
    left -= size_t(w);
  }
  return 0;
}

Result<std::vector<fs::path>> make_folders(const InFolder& place) {
  std::vector<fs::path> made;
  if (auto dir = open_place(place, true, &made); !dir) return Err(dir.error());
  return made;
}

Result<void> create_dir_all(const fs::path& dir) {
  if (const int err = make_as_given(dir, nullptr); err != 0) return os_err(err);
  return {};
}

Result<void> make_new_folder(const InFolder& place) {
  auto parent = open_parent(place, false);
  if (!parent) return Err(parent.error());
  if (::mkdirat(parent->dir.fd(), parent->name.c_str(), 0700) != 0) return change_err(errno);
  changed(parent->path);
  return {};
}

Result<FileHandle> open_folder(const InFolder& place) {
  auto dir = open_place(place, false);
  if (!dir) return Err(dir.error());
  const int fd = ::openat(dir->fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return os_err(errno);
  return FileHandle(fd);
}

void observe_file_changes(std::function<void(const fs::path& changed)> fn) {
  std::lock_guard guard(observer_lock());
  observer() = std::move(fn);
}

void resolve_without_openat2(bool without) { WITHOUT_OPENAT2.store(without); }

}  // namespace bw
