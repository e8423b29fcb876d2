#include "base/file_change.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <mutex>
#include <utility>

#include "base/digest.h"
#include "base/file_read.h"
#include "base/text.h"

namespace bw {

namespace fs = std::filesystem;

std::atomic<uint64_t> TEMP_FILE_COUNTER{0};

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

void changed(const fs::path& path) {
  std::function<void(const fs::path&)> fn;
  {
    std::lock_guard guard(observer_lock());
    fn = observer();
  }
  if (fn) fn(path);
}

Err os_err(int err, ErrCode code = ErrCode::None) { return Err(os_error_text(err), code); }

Err change_err(int err) {
  if (err == EEXIST) return os_err(err, ErrCode::FileExists);
  if (err == ENOENT) return os_err(err, ErrCode::FileMissing);
  return os_err(err);
}

// A failed change says which file it was about: `result`, its text led by `path` unless the
// text names it already.
template <class T>
Result<T> naming(const fs::path& path, Result<T> result) {
  if (result || result.error().find(path.native()) != std::string::npos) return result;
  return Err(path.string() + "：" + result.error(), result.error_code());
}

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

// The folder a name lies in, open, and the name.
struct Parent {
  FileHandle dir;
  std::string name;
  fs::path path;  // the whole path, for messages
};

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

Result<Parent> open_parent(const InFolder& place, bool create,
                           std::vector<fs::path>* made = nullptr) {
  auto within = open_within(place, 1, create, made);
  if (!within) return Err(within.error(), within.error_code());
  return Parent{std::move(within->first), within->second.back(), place.path()};
}

// The folder at `place` itself (O_PATH), made when missing and `create`.
Result<FileHandle> open_place(const InFolder& place, bool create,
                              std::vector<fs::path>* made = nullptr) {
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

// Gives the unnamed file open at `fd` the name `name` in the folder open at `dir`; 0 or errno.
int link_unnamed(int fd, int dir, const std::string& name) {
  char proc_path[64];
  std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
  if (::linkat(AT_FDCWD, proc_path, dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  const int err = errno;
  // Without /proc the descriptor itself is linked, where the system allows it.
  if (err == ENOENT && ::access("/proc/self/fd", F_OK) != 0 &&
      ::linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) == 0) {
    return 0;
  }
  return err;
}

// The first 32 hexadecimal digits of a content's SHA-256, as a temporary file's name carries them.
std::string name_digest(std::string_view bytes) { return sha256_hex_of(bytes).substr(0, 32); }

std::string temp_name_with(const std::string& name, uint64_t n, const std::string& digest) {
  return lossy_utf8(name) + "." + std::to_string(::getpid()) + "-" + std::to_string(n) + "." +
         digest + ".tmp";
}

// Creates a temporary file for `name` in `dir` exclusively, never through a link, with exactly
// `mode`; its descriptor and name.
Result<std::pair<FileHandle, std::string>> create_temp_in(int dir, const std::string& name,
                                                          const std::string& digest,
                                                          const fs::path& shown, mode_t mode) {
  // A file or link planted under a predictable name is never opened; the next number is tried.
  int err = EEXIST;
  for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
    const std::string tmp = temp_name_with(name, TEMP_FILE_COUNTER.fetch_add(1), digest);
    const int fd =
        ::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      err = errno;
      continue;
    }
    FileHandle file(fd);
    changed(shown.parent_path() / tmp);
    if (::fchmod(fd, mode) != 0) {
      err = errno;
      file.close();
      ::unlinkat(dir, tmp.c_str(), 0);
      return os_err(err);
    }
    return std::make_pair(std::move(file), tmp);
  }
  return os_err(err);
}

Result<std::optional<struct stat>> judge_at(int dir, const std::string& name, const fs::path& shown,
                                            const OwnProof& proof);
bool still_at(int dir, const std::string& name, const std::optional<struct stat>& judged);
int rename_over_judged(int src, const std::string& from, int dst, const std::string& name,
                       const std::optional<struct stat>& judged, const fs::path& from_path);

std::optional<pid_t> temp_file_pid(const std::string& name);
int link_unnamed(int fd, int dir, const std::string& name);

// The temporary file for `name` in `dir` holding all of `bytes`, flushed, with exactly `mode`.
// Written unnamed first where the file system allows it, so that the name only ever holds the
// whole content its digest names; else created under its name and written there. Its name.
Result<std::string> write_temp_in(int dir, const std::string& name, const fs::path& shown,
                                  std::string_view bytes, mode_t mode) {
  const std::string digest = name_digest(bytes);
  if (const int unnamed = ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
      unnamed >= 0) {
    FileHandle file(unnamed);
    int err = ::fchmod(unnamed, mode) != 0 ? errno : write_all(unnamed, bytes);
    if (err == 0 && ::fsync(unnamed) != 0) err = errno;
    if (err != 0) return os_err(err);
    err = EEXIST;
    for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
      const std::string tmp = temp_name_with(name, TEMP_FILE_COUNTER.fetch_add(1), digest);
      err = link_unnamed(unnamed, dir, tmp);
      if (err == 0) {
        changed(shown.parent_path() / tmp);
        return tmp;
      }
    }
    return os_err(err);
  }
  auto temp = create_temp_in(dir, name, digest, shown, mode);
  if (!temp) return Err(temp.error());
  int err = write_all(temp->first.fd(), bytes);
  if (err == 0 && ::fsync(temp->first.fd()) != 0) err = errno;
  if (err == 0) err = temp->first.close();
  if (err != 0) {
    temp->first.close();
    ::unlinkat(dir, temp->second.c_str(), 0);
    return os_err(err);
  }
  return temp->second;
}

// Renames the temporary file `tmp` this process made over `name` when what stands there is
// missing or `current` shows it is ours, then flushes the folder; on failure or refusal the
// temporary file is removed.
Result<void> rename_temp_over(int dir, const std::string& tmp, const std::string& name,
                              const fs::path& shown, const OwnProof& current) {
  // Judged right before the rename, and renamed only while the name is still what was judged.
  auto judged = judge_at(dir, name, shown, current);
  if (!judged) {
    ::unlinkat(dir, tmp.c_str(), 0);
    return Err(judged.error(), judged.error_code());
  }
  if (const int err =
          rename_over_judged(dir, tmp, dir, name, *judged, shown.parent_path() / tmp)) {
    ::unlinkat(dir, tmp.c_str(), 0);
    if (err == EEXIST)
      return Err("不是本程序的文件，保留：" + shown.string(), ErrCode::FileRefused);
    return os_err(err);
  }
  changed(shown);
  sync_folder(dir);
  return {};
}

// The pid and content digest a temporary file's name carries: "<x>.<pid>-<n>.<32 hex>.tmp".
struct TempName {
  pid_t pid;
  std::string digest;
};
std::optional<TempName> temp_file_parts(const std::string& name) {
  constexpr std::string_view SUFFIX = ".tmp";
  if (name.size() <= SUFFIX.size() || !name.ends_with(SUFFIX)) return std::nullopt;
  const std::string stem = name.substr(0, name.size() - SUFFIX.size());
  const size_t dot = stem.rfind('.');
  if (dot == std::string::npos || stem.size() - dot - 1 != 32) return std::nullopt;
  const std::string digest = stem.substr(dot + 1);
  if (!std::all_of(digest.begin(), digest.end(),
                   [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })) {
    return std::nullopt;
  }
  const std::optional<pid_t> pid = temp_file_pid(stem.substr(0, dot) + ".tmp");
  if (!pid) return std::nullopt;
  return TempName{*pid, digest};
}

std::optional<pid_t> temp_file_pid(const std::string& name) {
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

// Keeps the first error and goes on.
struct Failure {
  int err = 0;
  fs::path where;
  void note(int e, const fs::path& path) {
    if (err == 0 && e != ENOENT) {
      err = e;
      where = path;
    }
  }
};

// The device and inode a removal must still find at the name; none: any.
struct Identity {
  dev_t dev;
  ino_t ino;
};

Result<void> remove_proven_at(int dir, const std::string& name, const fs::path& shown,
                              const OwnProof& proof,
                              std::optional<Identity> identity = std::nullopt,
                              bool noted = true);

// Whether the folder `st` describes may go once empty: this user's own.
bool own_folder(const struct stat& st) { return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid(); }

// A set-aside's name for `name`: "<name>.<stamp>[-<n>].bak".
std::string aside_name(const std::string& name, const std::string& stamp, int n) {
  return name + "." + stamp + (n > 1 ? "-" + std::to_string(n) : std::string()) + ".bak";
}

std::string aside_stamp(std::chrono::system_clock::time_point now) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d_%H%M%S", &tm);
  return buf;
}

// The stamp and number of a set-aside of `name`, for its order; none for another name.
std::optional<std::pair<std::string, int>> aside_order(const std::string& entry,
                                                       const std::string& name) {
  constexpr size_t STAMP = std::string_view("YYYY-MM-DD_HHMMSS").size();
  const std::string prefix = name + ".";
  if (!entry.starts_with(prefix) || !entry.ends_with(".bak")) return std::nullopt;
  const std::string_view middle(entry.data() + prefix.size(),
                                entry.size() - prefix.size() - std::string_view(".bak").size());
  if (middle.size() < STAMP) return std::nullopt;
  const std::string_view stamp = middle.substr(0, STAMP);
  for (size_t i = 0; i < STAMP; ++i) {
    const char c = stamp[i];
    const bool ok = (i == 4 || i == 7) ? c == '-' : i == 10 ? c == '_' : c >= '0' && c <= '9';
    if (!ok) return std::nullopt;
  }
  int n = 1;
  const std::string_view rest = middle.substr(STAMP);
  if (!rest.empty()) {
    if (rest.size() < 2 || rest[0] != '-') return std::nullopt;
    const auto [end, ec] = std::from_chars(rest.data() + 1, rest.data() + rest.size(), n);
    if (ec != std::errc() || end != rest.data() + rest.size() || n < 2) return std::nullopt;
  }
  return std::make_pair(std::string(stamp), n);
}

// What stands at `name` in the folder open at `dir`, judged by `proof`: none when the name is
// free, else the stat of what was shown to be ours. A folder, or anything not shown to be ours,
// is refused. A regular file is judged open, never through a link, and only while the name is
// still that file.
std::string another_users_file(const fs::path& shown) {
  return "另一个用户的文件，保留：" + shown.string();
}

Result<std::optional<struct stat>> judge_at(int dir, const std::string& name, const fs::path& shown,
                                            const OwnProof& proof) {
  const Err refused("不是本程序的文件，保留：" + shown.string(), ErrCode::FileRefused);
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return std::optional<struct stat>();
    return os_err(errno);
  }
  // A folder is never the program's file; it says so as the system would.
  if (S_ISDIR(st.st_mode)) return os_err(EISDIR, ErrCode::FileRefused);
  // A file of another user is never the program's: replaced, it would become this user's file,
  // and only root could give it back. Chosen in a save dialog, it was the person's to replace.
  if (S_ISREG(st.st_mode) && st.st_uid != ::geteuid() && !proof.is_users_choice()) {
    return Err(another_users_file(shown), ErrCode::FileRefused);
  }
  // A device or FIFO is never even opened.
  if (!S_ISREG(st.st_mode)) {
    if (proof.takes_bare_name(st)) return std::optional<struct stat>(st);
    return refused;
  }
  const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<struct stat>();
    // A file this process cannot read is judged by what its stat shows, where that is enough.
    if (!proof.reads_content() && proof.holds(-1, st)) return std::optional<struct stat>(st);
    return refused;
  }
  FileHandle file(fd);
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != st.st_dev ||
      opened.st_ino != st.st_ino) {
    return refused;
  }
  if (!proof.holds(fd, opened)) return refused;
  return std::optional<struct stat>(opened);
}

// Whether the name is still what was judged: the same file, or still free.
bool still_at(int dir, const std::string& name, const std::optional<struct stat>& judged) {
  struct stat now {};
  if (::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
    return !judged && errno == ENOENT;
  }
  return judged && now.st_dev == judged->st_dev && now.st_ino == judged->st_ino;
}

std::atomic<bool> WITHOUT_RENAME_FLAGS{false};
std::function<void(const fs::path&)>& before_name_change() {
  static std::function<void(const fs::path&)> hook;
  return hook;
}

// Tells the test's observer a judged name is about to change, right before the call that does it.
void about_to_change(const std::string& name) {
  if (before_name_change()) before_name_change()(name);
}

// renameat2 for a change of the judged name `judged`, or EINVAL as a file system without its
// flags answers.
int rename_with_flags(int src, const char* from, int dst, const char* to, unsigned flags,
                      const std::string& judged) {
  if (WITHOUT_RENAME_FLAGS.load()) return EINVAL;
  about_to_change(judged);
  return ::renameat2(src, from, dst, to, flags) == 0 ? 0 : errno;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the judged file at `name` is a program that runs now. Its name must stay its last one:
// the running process reads its own path from it (a link to "<path> (deleted)" after an update),
// so it is changed by a plain rename or unlink, never moved aside first.
bool running_program_at(int dir, const std::string& name, const struct stat& judged) {
  struct stat now {};
  if (!S_ISREG(judged.st_mode) || ::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(now.st_mode) || !same_file(now, judged)) {
    return false;
  }
  const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return false;
  }
  return errno == ETXTBSY;
}

// ---- Notes of changes under way ----

std::mutex& change_records_lock() {
  static std::mutex lock;
  return lock;
}
std::optional<InFolder>& change_records() {
  static std::optional<InFolder> records;
  return records;
}

constexpr std::string_view CHANGE_NOTE_FIRST_LINE = "brindlewick change under way\n";
constexpr std::string_view CHANGE_NOTE_PREFIX = "change-";
// A note holds a path and a few numbers.
constexpr uint64_t CHANGE_NOTE_LIMIT = 8192;

// A file on its way out of its name, as noted before it left: where it goes and what it is.
struct ChangeNote {
  bool regular = true;
  uint64_t dev = 0;
  uint64_t ino = 0;
  uint64_t size = 0;
  std::string sha256;  // none for a file past OwnProof::DEFAULT_LIMIT or not readable
  fs::path path;
};

std::string change_note_text(const ChangeNote& n) {
  return std::string(CHANGE_NOTE_FIRST_LINE) + (n.regular ? "file " : "name ") +
         std::to_string(n.dev) + " " + std::to_string(n.ino) + " " + std::to_string(n.size) + " " +
         (n.sha256.empty() ? "-" : n.sha256) + "\n" + n.path.native();
}

std::optional<ChangeNote> parse_change_note(std::string_view text) {
  if (!text.starts_with(CHANGE_NOTE_FIRST_LINE)) return std::nullopt;
  text.remove_prefix(CHANGE_NOTE_FIRST_LINE.size());
  const size_t end = text.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  std::vector<std::string_view> fields;
  const std::string_view line = text.substr(0, end);
  size_t from = 0;
  for (size_t space; (space = line.find(' ', from)) != std::string_view::npos; from = space + 1) {
    fields.push_back(line.substr(from, space - from));
  }
  fields.push_back(line.substr(from));
  if (fields.size() != 5 || (fields[0] != "file" && fields[0] != "name")) return std::nullopt;
  ChangeNote n;
  n.regular = fields[0] == "file";
  for (auto [field, out] : {std::pair{fields[1], &n.dev}, std::pair{fields[2], &n.ino},
                            std::pair{fields[3], &n.size}}) {
    const auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), *out);
    if (ec != std::errc() || ptr != field.data() + field.size()) return std::nullopt;
  }
  if (fields[4] != "-") {
    if (fields[4].size() != 64) return std::nullopt;
    n.sha256 = std::string(fields[4]);
  }
  n.path = fs::path(std::string(text.substr(end + 1)));
  if (!n.path.is_absolute() || !n.path.has_filename()) return std::nullopt;
  return n;
}

// A note is known by its own text, which only the program writes.
OwnProof change_note_proof() {
  return OwnProof::by_content(
      [](std::string_view text) { return parse_change_note(text).has_value(); },
      CHANGE_NOTE_LIMIT);
}

// The note of one change under way, dropped when it goes out of scope: by then the change is
// done, or nothing of it happened.
class NotedChange {
 public:
  NotedChange() = default;
  NotedChange(FileHandle dir, fs::path folder, std::string name, const struct stat& made)
      : dir_(std::move(dir)), folder_(std::move(folder)), name_(std::move(name)), made_(made) {}
  NotedChange(NotedChange&&) = default;
  NotedChange& operator=(NotedChange&&) = delete;
  NotedChange(const NotedChange&) = delete;
  NotedChange& operator=(const NotedChange&) = delete;
  ~NotedChange() {
    if (!dir_) return;
    // The note is this process's, under a name no other uses, in the program's private folder:
    // it goes while it is still the file made.
    struct stat now {};
    if (::fstatat(dir_.fd(), name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == made_.st_dev && now.st_ino == made_.st_ino &&
        ::unlinkat(dir_.fd(), name_.c_str(), 0) == 0) {
      changed(folder_ / name_);
    }
  }

 private:
  FileHandle dir_;
  fs::path folder_;
  std::string name_;
  struct stat made_ {};
};

// Notes that `judged`, now at `name` in the folder open at `dir`, is about to go to `goes_to`
// and be deleted there. Nothing when no folder for notes is kept or the note cannot be made (the
// change goes on: only a kill would then leave the file).
NotedChange note_change(int dir, const std::string& name, const struct stat& judged,
                        const fs::path& goes_to) {
  std::optional<InFolder> records;
  {
    std::lock_guard guard(change_records_lock());
    records = change_records();
  }
  if (!records) return {};
  ChangeNote note;
  note.regular = S_ISREG(judged.st_mode);
  note.dev = uint64_t(judged.st_dev);
  note.ino = uint64_t(judged.st_ino);
  note.size = uint64_t(judged.st_size);
  std::error_code ec;
  note.path = fs::absolute(goes_to, ec);
  if (ec) return {};
  if (note.regular) {
    const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      FileHandle file(fd);
      struct stat opened {};
      if (::fstat(fd, &opened) == 0 && same_file(opened, judged) &&
          opened.st_size == judged.st_size) {
        if (auto hex = sha256_hex_of_open_file(fd, OwnProof::DEFAULT_LIMIT)) note.sha256 = *hex;
      }
    }
  }
  auto folder = open_place(*records, true);
  if (!folder) return {};
  const std::string text = change_note_text(note);
  const std::string note_name = std::string(CHANGE_NOTE_PREFIX) + std::to_string(::getpid()) +
                                "-" + std::to_string(TEMP_FILE_COUNTER.fetch_add(1));
  // Written unnamed and named whole where the file system allows it; else a kill while it is
  // written leaves a note that reads as none, which changes nothing.
  int fd = ::openat(folder->fd(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  const bool unnamed = fd >= 0;
  if (!unnamed) {
    fd = ::openat(folder->fd(), note_name.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  if (fd < 0) return {};
  FileHandle file(fd);
  struct stat made {};
  bool ok = write_all(fd, text) == 0 && ::fstat(fd, &made) == 0;
  if (ok && unnamed) ok = link_unnamed(fd, folder->fd(), note_name) == 0;
  if (!ok) {
    if (!unnamed) ::unlinkat(folder->fd(), note_name.c_str(), 0);
    return {};
  }
  changed(records->path() / note_name);
  return NotedChange(std::move(*folder), records->path(), note_name, made);
}

// Puts `from` (in `src`) at `name` (in `dst`) only while the name still holds what was judged
// there (that very file, or nothing). The name is exchanged with the file, and what came out
// is checked: the judged file goes; anything that took the name after the last look gets it
// back. Where the file system has no exchange, the look and a plain rename, as before. 0, EEXIST
// when the name holds something else, or the errno. The judged file comes out at `from_path`
// (`from` in `src`), where a note kept until it is deleted there lets a start finish what a kill
// left.
int rename_over_judged(int src, const std::string& from, int dst, const std::string& name,
                       const std::optional<struct stat>& judged, const fs::path& from_path) {
  const unsigned flags = judged ? RENAME_EXCHANGE : RENAME_NOREPLACE;
  const bool running = judged && running_program_at(dst, name, *judged);
  const NotedChange noted =
      judged && !running && !WITHOUT_RENAME_FLAGS.load() && !S_ISDIR(judged->st_mode)
          ? note_change(dst, name, *judged, from_path)
          : NotedChange();
  if (int err =
          running ? EINVAL : rename_with_flags(src, from.c_str(), dst, name.c_str(), flags, name);
      err != 0) {
    if (err != EINVAL) return err == ENOENT && judged ? EEXIST : err;
    if (!still_at(dst, name, judged)) return EEXIST;
    about_to_change(name);
    return ::renameat(src, from.c_str(), dst, name.c_str()) == 0 ? 0 : errno;
  }
  if (!judged) return 0;
  struct stat out {};
  if (::fstatat(src, from.c_str(), &out, AT_SYMLINK_NOFOLLOW) == 0 && same_file(out, *judged)) {
    // The replaced file, now under the other name, goes as a rename over it would take it.
    about_to_change(from);
    ::unlinkat(src, from.c_str(), S_ISDIR(out.st_mode) ? AT_REMOVEDIR : 0);
    return 0;
  }
  (void)::renameat2(src, from.c_str(), dst, name.c_str(), RENAME_EXCHANGE);
  return EEXIST;
}

// Removes `name` only while it is the judged file: it is first renamed to a fresh name of this
// process, checked there, and removed, or renamed back when it turns out to be another file.
// Where the file system has no RENAME_NOREPLACE, the look and a plain unlink, as before. 0,
// EEXIST when the name holds something else, or the errno. With `folder` (the path of `dir`),
// the move is noted until the file is deleted (note_change).
int unlink_judged(int dir, const std::string& name, const struct stat& judged,
                  const std::optional<fs::path>& folder) {
  const std::string hidden = ".bw-gone-" + std::to_string(::getpid()) + "-" +
                             std::to_string(TEMP_FILE_COUNTER.fetch_add(1));
  const bool running = running_program_at(dir, name, judged);
  const NotedChange noted = folder && !running && !WITHOUT_RENAME_FLAGS.load()
                                ? note_change(dir, name, judged, *folder / hidden)
                                : NotedChange();
  if (int err = running ? EINVAL
                        : rename_with_flags(dir, name.c_str(), dir, hidden.c_str(),
                                            RENAME_NOREPLACE, name);
      err != 0) {
    if (err != EINVAL) return err;
    if (!still_at(dir, name, judged)) return EEXIST;
    about_to_change(name);
    return ::unlinkat(dir, name.c_str(), 0) == 0 ? 0 : errno;
  }
  struct stat out {};
  if (::fstatat(dir, hidden.c_str(), &out, AT_SYMLINK_NOFOLLOW) == 0 && same_file(out, judged)) {
    about_to_change(hidden);
    return ::unlinkat(dir, hidden.c_str(), 0) == 0 ? 0 : errno;
  }
  // Back under its name; should the name be taken again meanwhile, it keeps the fresh one, whole.
  (void)::renameat2(dir, hidden.c_str(), dir, name.c_str(), RENAME_NOREPLACE);
  return EEXIST;
}

// Removes `name` in the folder open at `dir` when `proof` shows it is ours (and, with
// `identity`, it is that file), only while the name is still the file that was judged. Missing
// is success.
Result<void> remove_proven_at(int dir, const std::string& name, const fs::path& shown,
                              const OwnProof& proof, std::optional<Identity> identity,
                              bool noted) {
  const Err refused("不是本程序的文件，保留：" + shown.string(), ErrCode::FileRefused);
  auto judged = judge_at(dir, name, shown, proof);
  if (!judged) return Err(judged.error(), judged.error_code());
  if (!*judged) return {};
  if (identity && ((*judged)->st_dev != identity->dev || (*judged)->st_ino != identity->ino)) {
    return refused;
  }
  if (const int err = unlink_judged(dir, name, **judged,
                                    noted ? std::optional(shown.parent_path()) : std::nullopt)) {
    if (err == EEXIST) return refused;
    return err == ENOENT ? Result<void>() : Result<void>(os_err(err));
  }
  changed(shown);
  return {};
}

// One line of the set-aside record: a set-aside the program made, as it made it.
struct AsideNote {
  std::string file;
  uint64_t dev = 0;
  uint64_t ino = 0;
  uint64_t size = 0;
  std::string sha256;
};

constexpr size_t ASIDE_RECORD_LIMIT = 1 << 20;

std::vector<AsideNote> read_aside_notes(int dir) {
  std::vector<AsideNote> notes;
  const int fd = ::openat(dir, SET_ASIDE_RECORD, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return notes;
  FileHandle file(fd);
  const Result<std::string> text = read_open_file(fd, ASIDE_RECORD_LIMIT);
  if (!text) return notes;
  size_t at = 0;
  while (at < text->size()) {
    size_t end = text->find('\n', at);
    if (end == std::string::npos) break;  // a line cut short is no note
    const std::string_view line(text->data() + at, end - at);
    at = end + 1;
    std::vector<std::string_view> fields;
    size_t from = 0;
    for (size_t tab; (tab = line.find('\t', from)) != std::string_view::npos; from = tab + 1) {
      fields.push_back(line.substr(from, tab - from));
    }
    fields.push_back(line.substr(from));
    if (fields.size() != 5 || fields[0].empty() || fields[0].find('/') != std::string_view::npos ||
        fields[4].size() != 64) {
      continue;
    }
    AsideNote note;
    note.file = std::string(fields[0]);
    bool ok = true;
    for (auto [field, out] : {std::pair{fields[1], &note.dev}, std::pair{fields[2], &note.ino},
                              std::pair{fields[3], &note.size}}) {
      const auto [end_ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), *out);
      ok = ok && ec == std::errc() && end_ptr == field.data() + field.size();
    }
    note.sha256 = std::string(fields[4]);
    if (ok) notes.push_back(std::move(note));
  }
  return notes;
}

// A set-aside record is replaced only when it reads as one: every line a whole note. The record
// may lie among the user's dotfiles, beside the file their link names.
OwnProof aside_record_proof() {
  return OwnProof::by_content(
      [](std::string_view text) {
        if (!text.empty() && !text.ends_with('\n')) return false;
        for (size_t at = 0; at < text.size();) {
          const size_t end = text.find('\n', at);
          const std::string_view line = text.substr(at, end - at);
          at = end + 1;
          if (std::count(line.begin(), line.end(), '\t') != 4) return false;
          if (line.size() < 64 || line.find('/') != std::string_view::npos) return false;
        }
        return true;
      },
      ASIDE_RECORD_LIMIT);
}

// Whether the name of note `n` in `dir` is still the very file noted.
bool still_as_noted(int dir, const AsideNote& n, struct stat* st) {
  return ::fstatat(dir, n.file.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st->st_mode) &&
         uint64_t(st->st_dev) == n.dev && uint64_t(st->st_ino) == n.ino &&
         uint64_t(st->st_size) == n.size;
}

std::mutex& aside_lock() {
  static std::mutex lock;
  return lock;
}

// Notes `made`, the set-aside of `name` just made, in the record of `dir`, then removes the
// noted set-asides of `name` beyond the newest SET_ASIDE_KEEP and past SET_ASIDE_MAX_BYTES, each
// only while it is still the file noted with the digest noted. The one just made always stays.
void note_and_prune_set_asides(int dir, const fs::path& folder, const std::string& name,
                               std::optional<AsideNote> made) {
  std::vector<AsideNote> notes = read_aside_notes(dir);
  if (made) notes.push_back(*made);
  std::vector<AsideNote> kept;
  std::vector<std::pair<AsideNote, uint64_t>> own;  // this name's, oldest first, with their bytes
  for (AsideNote& n : notes) {
    struct stat st {};
    if (!still_as_noted(dir, n, &st)) continue;  // gone or changed: no longer vouched for
    if (aside_order(n.file, name)) {
      own.emplace_back(std::move(n), uint64_t(st.st_blocks) * 512);
    } else {
      kept.push_back(std::move(n));
    }
  }
  std::vector<AsideNote> staying;
  uint64_t total = 0;
  bool over = false;
  for (size_t i = own.size(); i-- > 0;) {
    const size_t newer = own.size() - 1 - i;
    total += own[i].second;
    over = over || (newer > 0 && (newer >= SET_ASIDE_KEEP || total > SET_ASIDE_MAX_BYTES));
    const AsideNote& n = own[i].first;
    const bool just_made = made && newer == 0 && n.file == made->file;
    if (over && !just_made) {
      if (remove_proven_at(dir, n.file, folder / n.file, OwnProof::by_digest({n.sha256}),
                           Identity{dev_t(n.dev), ino_t(n.ino)})) {
        continue;
      }
    }
    staying.insert(staying.begin(), n);
  }
  kept.insert(kept.end(), staying.begin(), staying.end());
  std::string text;
  for (const AsideNote& n : kept) {
    text += n.file + "\t" + std::to_string(n.dev) + "\t" + std::to_string(n.ino) + "\t" +
            std::to_string(n.size) + "\t" + n.sha256 + "\n";
  }
  if (text.empty() && notes.empty()) return;
  if (auto tmp = write_temp_in(dir, SET_ASIDE_RECORD, folder / SET_ASIDE_RECORD, text, 0600)) {
    (void)rename_temp_over(dir, *tmp, SET_ASIDE_RECORD, folder / SET_ASIDE_RECORD,
                           aside_record_proof());
  }
}

}  // namespace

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

std::string temp_file_name(const fs::path& name, uint64_t n, std::string_view bytes) {
  return temp_name_with(name.filename().native(), n, name_digest(bytes));
}

OwnProof OwnProof::by_content(std::function<bool(std::string_view)> ours, uint64_t limit) {
  OwnProof proof(Kind::Content);
  proof.ours_ = std::move(ours);
  proof.limit_ = limit;
  return proof;
}

OwnProof OwnProof::by_digest(std::set<std::string, std::less<>> digests, uint64_t limit) {
  OwnProof proof(Kind::Digest);
  proof.digests_ = std::move(digests);
  proof.limit_ = limit;
  return proof;
}

OwnProof OwnProof::by_identity(const struct stat& made) {
  OwnProof proof(Kind::Identity);
  proof.dev_ = made.st_dev;
  proof.ino_ = made.st_ino;
  proof.size_ = made.st_size;
  return proof;
}

namespace {

// What this process wrote to its own files (the very file, by device and inode, and its bytes'
// SHA-256) and the contents it kept whole copies of in set-asides: a rewrite of such a file loses
// nothing of anyone's. Bounded: the program keeps a few dozen files.
struct OwnContentLedger {
  struct Written {
    dev_t dev;
    ino_t ino;
    std::string digest;
  };
  std::mutex lock;
  std::vector<Written> written;
  std::vector<std::string> copied;
  static constexpr size_t KEEP = 256;
};

OwnContentLedger& own_content_ledger() {
  // Never destroyed: the writer thread may still write while the program returns from main.
  static OwnContentLedger* ledger = new OwnContentLedger;
  return *ledger;
}

void note_written(int dir, const std::string& name, std::string_view bytes) {
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return;
  OwnContentLedger& ledger = own_content_ledger();
  std::string digest = sha256_hex_of(bytes);
  std::lock_guard guard(ledger.lock);
  std::erase_if(ledger.written, [&](const OwnContentLedger::Written& w) {
    return w.dev == st.st_dev && w.ino == st.st_ino;
  });
  if (ledger.written.size() >= OwnContentLedger::KEEP) ledger.written.erase(ledger.written.begin());
  ledger.written.push_back({st.st_dev, st.st_ino, std::move(digest)});
}

void note_copied(std::string digest) {
  OwnContentLedger& ledger = own_content_ledger();
  std::lock_guard guard(ledger.lock);
  if (std::find(ledger.copied.begin(), ledger.copied.end(), digest) != ledger.copied.end()) return;
  if (ledger.copied.size() >= OwnContentLedger::KEEP) ledger.copied.erase(ledger.copied.begin());
  ledger.copied.push_back(std::move(digest));
}

bool noted_as_ours(const struct stat& st, std::string_view content) {
  const std::string digest = sha256_hex_of(content);
  OwnContentLedger& ledger = own_content_ledger();
  std::lock_guard guard(ledger.lock);
  for (const OwnContentLedger::Written& w : ledger.written) {
    if (w.dev == st.st_dev && w.ino == st.st_ino && w.digest == digest) return true;
  }
  return std::find(ledger.copied.begin(), ledger.copied.end(), digest) != ledger.copied.end();
}

}  // namespace

OwnProof OwnProof::by_format(std::function<bool(std::string_view)> reads_as_ours, uint64_t limit) {
  OwnProof proof(Kind::Format);
  proof.ours_ = std::move(reads_as_ours);
  proof.limit_ = limit;
  return proof;
}

OwnProof OwnProof::chosen_by_user() { return OwnProof(Kind::UserChosen); }

OwnProof OwnProof::nothing() { return OwnProof(Kind::Nothing); }

bool OwnProof::holds(int fd, const struct stat& opened) const {
  if (!S_ISREG(opened.st_mode)) return false;
  switch (kind_) {
    case Kind::Content: {
      if (uint64_t(opened.st_size) > limit_ || fd < 0) return false;
      const Result<std::string> content = read_open_file(fd, limit_);
      return content && ours_(*content);
    }
    case Kind::Format: {
      if (uint64_t(opened.st_size) > limit_ || fd < 0) return false;
      const Result<std::string> content = read_open_file(fd, limit_);
      return content && (noted_as_ours(opened, *content) || ours_(*content));
    }
    case Kind::Digest: {
      if (uint64_t(opened.st_size) > limit_ || fd < 0) return false;
      const Result<std::string> digest = sha256_hex_of_open_file(fd, limit_);
      return digest && digests_.contains(*digest);
    }
    case Kind::Identity:
      return opened.st_dev == dev_ && opened.st_ino == ino_ && opened.st_size == size_;
    case Kind::UserChosen:
      return true;
    case Kind::Nothing:
      return false;
  }
  return false;
}

OwnProof OwnProof::with_bare_names() const {
  OwnProof proof = *this;
  proof.bare_names_ = true;
  return proof;
}

bool OwnProof::takes_bare_name(const struct stat& st) const {
  if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) return false;
  return bare_names_ || kind_ == Kind::UserChosen;
}

namespace {

// The atomic write of `bytes` at `file` (its folder made when `create_folders`), over what
// `current` shows is ours; `keep_mode`: the file a user's dotfile link names keeps its mode.
Result<void> write_over(const InFolder& place, bool create_folders, bool keep_mode,
                        std::string_view bytes, mode_t mode, const OwnProof& current) {
  auto parent = open_parent(place, create_folders);
  if (!parent) return Err(parent.error());
  const int dir = parent->dir.fd();
  // Judged before anything is written, so that a refusal leaves no trace; judged again right
  // before the rename.
  auto judged = judge_at(dir, parent->name, parent->path, current);
  if (!judged) return Err(judged.error(), judged.error_code());
  if (keep_mode && *judged && S_ISREG((*judged)->st_mode)) mode = (*judged)->st_mode & 07777;
  auto tmp = write_temp_in(dir, parent->name, parent->path, bytes, mode);
  if (!tmp) return Err(tmp.error());
  Result<void> renamed = rename_temp_over(dir, *tmp, parent->name, parent->path, current);
  if (renamed) note_written(dir, parent->name, bytes);
  return renamed;
}

}  // namespace

Result<void> write_file_atomically(const InFolder& file, std::string_view bytes,
                                   const OwnProof& current, mode_t mode, MissingFolders folders) {
  const InFolder place = followed_user_link(file);
  // The folders of a file the user's link names are theirs: a link to a folder that is not there
  // makes none.
  const bool followed = place.path() != file.path();
  return naming(place.path(), write_over(place, folders == MissingFolders::Create && !followed,
                                          followed, bytes, mode, current));
}

Result<std::optional<fs::path>> write_file_setting_aside(const InFolder& file,
                                                         std::string_view bytes,
                                                         const OwnProof& current,
                                                         std::chrono::system_clock::time_point now,
                                                         mode_t mode, MissingFolders folders) {
  Result<void> written = write_file_atomically(file, bytes, current, mode, folders);
  if (written) return std::optional<fs::path>();
  if (written.error_code() != ErrCode::FileRefused) return Err(written.error());
  // A folder at the name stays where it is, and the write fails as it would anywhere; so does
  // a file of another user.
  const InFolder target = written_at(file);
  struct stat st {};
  const bool found = ::lstat(target.path().c_str(), &st) == 0;
  if (found && (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && st.st_uid != ::geteuid()))) {
    return Err(written.error(), written.error_code());
  }
  // The file the user's dotfile link names keeps its mode in the file that takes its place.
  if (found && S_ISREG(st.st_mode) && target.path() != file.path()) mode = st.st_mode & 07777;
  auto aside = set_file_aside(file, nullptr, now);
  if (!aside) return Err(written.error() + "；" + aside.error());
  if (written = write_file_atomically(file, bytes, current, mode, folders); !written) {
    return Err(written.error(), written.error_code());
  }
  return std::optional<fs::path>(*aside);
}

Result<void> replace_own_file(const InFolder& file, std::string_view bytes, mode_t mode,
                              const OwnProof& current) {
  return naming(file.path(), write_over(file, false, false, bytes, mode, current));
}

std::optional<AtomicWriteError> replace_file_through(const InFolder& target,
                                                     const std::string& tmp_name,
                                                     std::string_view bytes, mode_t mode,
                                                     const OwnProof& current,
                                                     const OwnProof& leftover) {
  auto parent = open_parent(target, false);
  if (!parent) return AtomicWriteError{AtomicWriteStep::Create, parent.error()};
  const int dir = parent->dir.fd();
  // The target is judged before anything is written beside it, and again right before the
  // rename.
  auto judged = judge_at(dir, parent->name, parent->path, current);
  if (!judged) return AtomicWriteError{AtomicWriteStep::Replace, judged.error()};
  // What an interrupted run left under the fixed name goes first when it is shown to be ours;
  // anything else there (a file of the user's, a link) stays. The content is written unnamed and
  // only then given the fixed name, which so only ever holds a whole file: what a kill leaves
  // there is judged by its whole content, never by its start. Where the fixed name stays taken,
  // or the file system has no unnamed files, the write takes a temporary name of its own, whose
  // name carries the content's digest.
  const fs::path tmp_path = parent->path.parent_path() / tmp_name;
  const int unnamed = remove_proven_at(dir, tmp_name, tmp_path, leftover)
                          ? ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600)
                          : -1;
  if (unnamed < 0) {
    auto tmp = write_temp_in(dir, parent->name, parent->path, bytes, mode);
    if (!tmp) return AtomicWriteError{AtomicWriteStep::Create, tmp.error()};
    if (auto renamed = rename_temp_over(dir, *tmp, parent->name, parent->path, current); !renamed) {
      return AtomicWriteError{AtomicWriteStep::Replace, renamed.error()};
    }
    return std::nullopt;
  }
  FileHandle file(unnamed);
  int err = ::fchmod(unnamed, mode) != 0 ? errno : write_all(unnamed, bytes);
  if (err == 0 && ::fsync(unnamed) != 0) err = errno;
  if (err != 0) return AtomicWriteError{AtomicWriteStep::Write, os_error_text(err)};
  if (const int failed = link_unnamed(unnamed, dir, tmp_name)) {
    return AtomicWriteError{AtomicWriteStep::Create, os_error_text(failed)};
  }
  changed(tmp_path);
  file.close();
  if (const int failed = rename_over_judged(dir, tmp_name, dir, parent->name, *judged, tmp_path)) {
    ::unlinkat(dir, tmp_name.c_str(), 0);
    return AtomicWriteError{AtomicWriteStep::Replace,
                            failed == EEXIST ? "不是本程序的文件，保留：" + parent->path.string()
                                             : os_error_text(failed)};
  }
  changed(parent->path);
  sync_folder(dir);
  return std::nullopt;
}

InFolder written_at(const InFolder& file) { return followed_user_link(file); }

namespace {

Result<void> append_at(const InFolder& file, const InFolder& place, std::string_view bytes,
                       MissingFolders folders) {
  auto parent =
      open_parent(place, folders == MissingFolders::Create && place.path() == file.path());
  if (!parent) return Err(parent.error());
  const int dir = parent->dir.fd();
  const char* name = parent->name.c_str();
  // Only a regular file is appended to: a device is not even opened, and O_NONBLOCK keeps a FIFO
  // that appears meanwhile from holding the open until someone reads it.
  struct stat before {};
  const bool existed = ::fstatat(dir, name, &before, AT_SYMLINK_NOFOLLOW) == 0;
  if (existed && !S_ISREG(before.st_mode)) return Err("不是普通文件", ErrCode::FileRefused);
  const int fd = ::openat(
      dir, name, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) {
    return errno == ELOOP ? Err("不是普通文件", ErrCode::FileRefused) : os_err(errno);
  }
  FileHandle handle(fd);
  // The lock keeps another appender of this file (the log is written from several threads) from
  // landing between the length read here and a truncation back to it.
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) return os_err(errno);
  if (!S_ISREG(st.st_mode)) return Err("不是普通文件", ErrCode::FileRefused);
  Result<void> written;
  if (const int err = write_all(fd, bytes)) {
    written = os_err(err);
    // Half an append (a full disk) would leave a torn line that the next append is glued to.
    if (::ftruncate(fd, st.st_size) != 0) {
      written = Err(written.error() + "; the partial append stays: " + os_error_text(errno));
    }
  }
  if (const int err = handle.close(); err != 0 && written) written = os_err(err);
  if (written || !existed) changed(parent->path);
  return written;
}

}  // namespace

Result<void> append_to_file(const InFolder& file, std::string_view bytes, MissingFolders folders) {
  const InFolder place = followed_user_link(file);
  return naming(place.path(), append_at(file, place, bytes, folders));
}

Result<FileHandle> create_new_file(const InFolder& file, mode_t mode) {
  auto parent = open_parent(file, false);
  if (!parent) return Err(parent.error());
  const int dir = parent->dir.fd();
  const char* name = parent->name.c_str();
  const int fd = ::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return change_err(errno);
  FileHandle handle(fd);
  changed(parent->path);
  if (::fchmod(fd, mode) != 0) {
    const int err = errno;
    handle.close();
    if (::unlinkat(dir, name, 0) == 0) changed(parent->path);
    return os_err(err);
  }
  return handle;
}

Result<FileHandle> create_unnamed_file(const InFolder& place, mode_t mode) {
  auto dir = open_place(place, false);
  if (!dir) return Err(dir.error());
  const int fd = ::openat(dir->fd(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) {
    // The file systems without unnamed files say so in one of these ways; any other error is
    // the folder's (not writable) and a named file would meet it as well.
    const int err = errno;
    if (err == EOPNOTSUPP || err == EISDIR || err == EINVAL) {
      return os_err(err, ErrCode::NotSupported);
    }
    return os_err(err);
  }
  FileHandle handle(fd);
  if (::fchmod(fd, mode) != 0) return os_err(errno);
  return handle;
}

Result<void> give_name(int fd, const InFolder& name) {
  auto parent = open_parent(name, false);
  if (!parent) return Err(parent.error());
  const int dir = parent->dir.fd();
  if (const int err = link_unnamed(fd, dir, parent->name)) return change_err(err);
  changed(parent->path);
  sync_folder(dir);
  return {};
}

Result<FileHandle> open_lock_file(const InFolder& file) {
  auto parent = open_parent(file, false);
  if (!parent) return Err(parent.error());
  const int dir = parent->dir.fd();
  struct stat st {};
  const bool existed = ::fstatat(dir, parent->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  // O_NOFOLLOW: a planted link must not make the lock create or lock some other file.
  const int fd = ::openat(dir, parent->name.c_str(),
                          O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return os_err(errno);
  if (!existed) changed(parent->path);
  return FileHandle(fd);
}

bool is_running_program(const InFolder& file) {
  auto parent = open_parent(file, false);
  if (!parent) return false;
  const int dir = parent->dir.fd();
  struct stat st {};
  if (::fstatat(dir, parent->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
    return false;
  }
  const int fd =
      ::openat(dir, parent->name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    ::close(fd);
    return false;
  }
  return errno == ETXTBSY;
}

Result<void> set_own_file_mode(const InFolder& file, mode_t mode, const OwnProof& proof) {
  auto parent = open_parent(file, false);
  if (!parent) return Err(parent.error(), parent.error_code());
  const int fd = ::openat(parent->dir.fd(), parent->name.c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return change_err(errno);
  FileHandle handle(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return os_err(errno);
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || !proof.holds(fd, st)) {
    return Err("不是本程序的文件，保留：" + parent->path.string(), ErrCode::FileRefused);
  }
  if (::fchmod(fd, mode) != 0) return os_err(errno);
  changed(parent->path);
  return {};
}

Result<void> rename_file(const InFolder& from, const fs::path& to_below) {
  auto source = open_parent(from, false);
  if (!source) return Err(source.error());
  auto target = open_parent({from.folder, to_below}, false);
  if (!target) return Err(target.error());
  const int src = source->dir.fd(), dst = target->dir.fd();
  const char* a = source->name.c_str();
  const char* b = target->name.c_str();
  int done = ::renameat2(src, a, dst, b, RENAME_NOREPLACE);
  if (done != 0 && errno == EINVAL) {
    // A file system without RENAME_NOREPLACE: the new name is taken first by a link, which never
    // replaces anything; a folder cannot be linked and is renamed only while the name is free.
    struct stat st {};
    if (::fstatat(src, a, &st, AT_SYMLINK_NOFOLLOW) != 0) return change_err(errno);
    if (S_ISDIR(st.st_mode)) {
      done = ::fstatat(dst, b, &st, AT_SYMLINK_NOFOLLOW) == 0 ? (errno = EEXIST, -1)
                                                              : ::renameat(src, a, dst, b);
    } else if ((done = ::linkat(src, a, dst, b, 0)) == 0) {
      changed(target->path);
      done = ::unlinkat(src, a, 0);
    }
  }
  if (done != 0) return change_err(errno);
  changed(source->path);
  changed(target->path);
  sync_folder(dst);
  if (src != dst) sync_folder(src);
  return {};
}

Result<void> rename_file_over(const InFolder& from, const fs::path& to_below,
                              const OwnProof& current) {
  auto source = open_parent(from, false);
  if (!source) return Err(source.error());
  auto target = open_parent({from.folder, to_below}, false);
  if (!target) return Err(target.error());
  const int src = source->dir.fd(), dst = target->dir.fd();
  auto judged = judge_at(dst, target->name, target->path, current);
  if (!judged) return Err(judged.error(), judged.error_code());
  if (const int err =
          rename_over_judged(src, source->name, dst, target->name, *judged, source->path)) {
    if (err == EEXIST) {
      return Err("不是本程序的文件，保留：" + target->path.string(), ErrCode::FileRefused);
    }
    return change_err(err);
  }
  changed(source->path);
  changed(target->path);
  sync_folder(dst);
  if (src != dst) sync_folder(src);
  return {};
}

Result<void> link_file(const InFolder& from, const fs::path& to_below) {
  auto source = open_parent(from, false);
  if (!source) return Err(source.error());
  auto target = open_parent({from.folder, to_below}, false);
  if (!target) return Err(target.error());
  if (::linkat(source->dir.fd(), source->name.c_str(), target->dir.fd(), target->name.c_str(), 0) !=
      0) {
    return change_err(errno);
  }
  changed(target->path);
  sync_folder(target->dir.fd());
  return {};
}

Result<void> remove_empty_folder(const InFolder& place) {
  return unlink_place(place, AT_REMOVEDIR);
}

Result<void> remove_own_file(const InFolder& file, const OwnProof& proof) {
  auto parent = open_parent(file, false);
  if (!parent) {
    if (parent.error_code() == ErrCode::FileMissing) return {};
    return Err(parent.error());
  }
  return remove_proven_at(parent->dir.fd(), parent->name, parent->path, proof);
}

std::vector<std::string> names_in_folder(const InFolder& place) {
  auto dir = open_place(place, false);
  if (!dir) return {};
  return names_in(dir->fd());
}

Result<void> remove_own_folder(const InFolder& place, const std::string& only,
                               const OwnProof& proof) {
  auto dir = open_place(place, false);
  if (!dir) {
    if (dir.error_code() == ErrCode::FileMissing) return {};
    return Err(dir.error(), ErrCode::FileRefused);
  }
  const std::vector<std::string> names = names_in(dir->fd());
  // An empty folder holds nothing to lose (a write cut short before the file had its name); the
  // removal of a folder only ever takes an empty one.
  if (names.size() > 1 || (names.size() == 1 && names.front() != only)) {
    return Err("文件夹里有别的东西，保留：" + place.path().string(), ErrCode::FileRefused);
  }
  if (names.size() == 1) {
    auto removed = remove_proven_at(dir->fd(), only, place.path() / only, proof);
    if (!removed) return removed;
  }
  return unlink_place(place, AT_REMOVEDIR);
}

namespace {

// A mark holds a line of a few numbers.
constexpr uint64_t LIBRARY_MARK_LIMIT = 256;

// The mark's text for the folder `st` describes.
std::string library_mark_text(const struct stat& st) {
  return "brindlewick library folder " + std::to_string(uint64_t(st.st_dev)) + " " +
         std::to_string(uint64_t(st.st_ino)) + "\n";
}

// Whether the folder open at `dir` carries the mark make_library_folder left in it for it.
bool library_folder_marked(int dir) {
  struct stat folder {};
  if (::fstat(dir, &folder) != 0) return false;
  const int fd = ::openat(dir, LIBRARY_FOLDER_MARK, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  FileHandle mark(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) return false;
  const Result<std::string> text = read_open_file(fd, LIBRARY_MARK_LIMIT);
  return text && *text == library_mark_text(folder);
}

// What a tree removal judges its files by: `each` for every file (remove_own_tree), else the
// wipe's own records and `proof_for` (wipe_own_tree).
struct TreeProof {
  std::optional<OwnProof> each;
  std::function<std::optional<OwnProof>(const fs::path& below)> proof_for;
};

// Empties the folder open at `fd` (taken over and closed here) of what `rule` shows is ours.
// Entries are opened relative to their folder with O_NOFOLLOW, so a link swapped in for a folder
// is never entered. A file not shown to be ours stays, and so do the folders holding it.
void wipe_folder(int fd, const fs::path& path, const fs::path& below, bool library,
                 const TreeProof& rule, Failure& failure) {
  FileHandle dir(fd);
  library = !rule.each && (library || library_folder_marked(fd));
  std::vector<AsideNote> notes = rule.each ? std::vector<AsideNote>() : read_aside_notes(fd);
  std::vector<std::string> names = names_in(fd);
  // The record goes last: it vouches for the set-asides beside it.
  std::stable_partition(names.begin(), names.end(),
                        [](const std::string& n) { return n != SET_ASIDE_RECORD; });
  for (const std::string& name : names) {
    const fs::path child = path / name;
    struct stat st {};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      failure.note(errno, child);
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      const int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      struct stat opened {};
      if (sub < 0) {
        failure.note(errno, child);
        continue;
      }
      if (::fstat(sub, &opened) != 0 || !own_folder(opened)) {
        ::close(sub);
        failure.note(EPERM, child);
        continue;
      }
      wipe_folder(sub, child, below / name, library, rule, failure);
      if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) == 0) {
        changed(child);
      } else {
        failure.note(errno, child);
      }
      continue;
    }
    std::optional<OwnProof> proof;
    std::optional<Identity> identity;
    const auto noted = std::find_if(notes.begin(), notes.end(),
                                    [&](const AsideNote& n) { return n.file == name; });
    if (rule.each) {
      proof = rule.each;
    } else if (!S_ISREG(st.st_mode)) {
      proof = OwnProof::nothing().with_bare_names();
    } else if (library) {
      if (st.st_uid == ::geteuid()) proof = OwnProof::by_identity(st);
    } else if (name == SET_ASIDE_RECORD) {
      proof = aside_record_proof();
    } else if (noted != notes.end()) {
      proof = OwnProof::by_digest({noted->sha256});
      identity = Identity{dev_t(noted->dev), ino_t(noted->ino)};
    } else if (const std::optional<TempName> temp = temp_file_parts(name)) {
      const std::string digest = temp->digest;
      proof = OwnProof::by_content(
          [digest](std::string_view content) { return name_digest(content) == digest; });
    } else {
      proof = rule.proof_for(below / name);
    }
    if (!proof) {
      failure.note(EPERM, child);
      continue;
    }
    if (auto removed = remove_proven_at(fd, name, child, *proof, identity); !removed) {
      failure.note(removed.error_code() == ErrCode::FileRefused ? EPERM : EIO, child);
    }
  }
}

// Removes the folder at `place` as `rule` judges its files; what stands there in place of a
// folder goes as a file `rule.each` judges, or as a bare name.
Result<void> remove_tree_by(const InFolder& place, const TreeProof& rule) {
  auto parent = open_parent(place, false);
  if (!parent) {
    if (parent.error_code() == ErrCode::FileMissing) return {};
    return Err(place.path().string() + "：" + parent.error());
  }
  const int dir = parent->dir.fd();
  const char* name = parent->name.c_str();
  struct stat st {};
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};
    return Err(place.path().string() + "：" + os_error_text(errno));
  }
  Failure failure;
  // A link or anything else in place of the folder goes itself; what it names stays. Wiped, the
  // program's folder is taken as given, as the program took it when it put its files there: a
  // link the user made at it to a folder of theirs is followed once, what the program put there
  // goes, and the user's folder stays with whatever is theirs.
  if (!S_ISDIR(st.st_mode)) {
    if (!rule.each && S_ISLNK(st.st_mode)) {
      const int linked = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      struct stat opened {};
      if (linked >= 0 && ::fstat(linked, &opened) == 0 && own_folder(opened)) {
        wipe_folder(linked, parent->path, {}, false, rule, failure);
      } else if (linked >= 0) {
        ::close(linked);
      }
    }
    Result<void> removed = remove_proven_at(
        dir, parent->name, parent->path,
        rule.each ? *rule.each : OwnProof::nothing().with_bare_names());
    if (failure.err != 0) return Err(failure.where.string() + "：" + os_error_text(failure.err));
    return removed;
  }
  const int sub = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat opened {};
  if (sub < 0) {
    failure.note(errno, parent->path);
  } else if (::fstat(sub, &opened) != 0 || !own_folder(opened)) {
    ::close(sub);
    failure.note(EPERM, parent->path);
  } else {
    wipe_folder(sub, parent->path, {}, false, rule, failure);
    if (::unlinkat(dir, name, AT_REMOVEDIR) == 0) {
      changed(parent->path);
    } else {
      failure.note(errno, parent->path);
    }
  }
  if (failure.err != 0) return Err(failure.where.string() + "：" + os_error_text(failure.err));
  return {};
}

}  // namespace

Result<void> remove_own_tree(const InFolder& place, const OwnProof& each) {
  return remove_tree_by(place, TreeProof{each, {}});
}

Result<void> wipe_own_tree(
    const InFolder& place,
    const std::function<std::optional<OwnProof>(const fs::path& below)>& proof_for) {
  return remove_tree_by(place, TreeProof{std::nullopt, proof_for});
}

Result<void> make_library_folder(const InFolder& place) {
  auto dir = open_place(place, true);
  if (!dir) return Err(dir.error());
  if (library_folder_marked(dir->fd())) return {};
  struct stat st {};
  if (::fstat(dir->fd(), &st) != 0) return os_err(errno);
  // A mark left for another folder (this one made anew) is the program's too, and is replaced.
  const OwnProof stale_mark = OwnProof::by_content(
      [](std::string_view text) { return text.starts_with("brindlewick library folder "); },
      LIBRARY_MARK_LIMIT);
  return write_file_atomically({place.folder, place.below / LIBRARY_FOLDER_MARK},
                               library_mark_text(st), stale_mark.with_bare_names(), 0600,
                               MissingFolders::Fail);
}

bool process_alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

std::vector<fs::path> remove_stale_temp_files(const InFolder& place,
                                              const std::function<bool(pid_t)>& alive) {
  std::vector<fs::path> removed;
  auto dir = open_folder(place);
  if (!dir) return removed;
  const int fd = dir->fd();
  for (const std::string& name : names_in(fd)) {
    // The name only finds a candidate; the content's digest, which its name recorded when the
    // write made it, decides.
    const std::optional<TempName> temp = temp_file_parts(name);
    if (!temp || alive(temp->pid)) continue;
    const std::string digest = temp->digest;
    const OwnProof proof = OwnProof::by_content(
        [&](std::string_view content) { return name_digest(content) == digest; });
    struct stat st {};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (remove_proven_at(fd, name, place.path() / name, proof) &&
        ::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      removed.push_back(place.path() / name);
    }
  }
  return removed;
}

namespace {

Result<fs::path> set_aside_at(const InFolder& file, const std::string* copy,
                              std::chrono::system_clock::time_point now) {
  auto parent = open_parent(file, false);
  if (!parent) return Err(parent.error());
  const int dir = parent->dir.fd();
  const std::string& name = parent->name;
  const fs::path folder = parent->path.parent_path();
  // A folder stays where it is, whatever the program makes of the name, and so does a file of
  // another user.
  struct stat at {};
  if (!copy && ::fstatat(dir, name.c_str(), &at, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(at.st_mode)) {
      return Err(parent->path.string() + "：" + os_error_text(EISDIR), ErrCode::FileRefused);
    }
    if (S_ISREG(at.st_mode) && at.st_uid != ::geteuid()) {
      return Err(another_users_file(parent->path), ErrCode::FileRefused);
    }
  }
  const std::string stamp = aside_stamp(now);
  std::optional<std::string> temp;
  if (copy) {
    auto made = write_temp_in(dir, name, parent->path, *copy, 0600);
    if (!made) return Err(made.error());
    temp = std::move(*made);
  }
  const std::string from = temp ? *temp : name;
  std::lock_guard guard(aside_lock());
  for (int n = 1; n < 1000; ++n) {
    const std::string aside = aside_name(name, stamp, n);
    auto renamed = rename_file({file.folder, file.below.parent_path() / from},
                               file.below.parent_path() / aside);
    if (renamed) {
      // Noted with what it is now, so that only this very file can later be pruned as ours.
      std::optional<AsideNote> note;
      struct stat st {};
      const bool plain = aside.find_first_of("\t\n") == std::string::npos;
      if (plain && ::fstatat(dir, aside.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISREG(st.st_mode)) {
        std::optional<std::string> digest;
        if (copy) {
          digest = sha256_hex_of(*copy);
          // The bytes are kept whole beside the file now: a rewrite of what holds them loses
          // nothing.
          note_copied(*digest);
        } else if (const int fd =
                       ::openat(dir, aside.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
                   fd >= 0) {
          // Read in pieces, and only up to what the set-asides may take together: a larger one
          // is not noted, so the program never removes it (a 100 GB file is renamed, not read).
          FileHandle opened(fd);
          struct stat same {};
          if (::fstat(fd, &same) == 0 && same.st_ino == st.st_ino && same.st_dev == st.st_dev) {
            if (auto hex = sha256_hex_of_open_file(fd, SET_ASIDE_MAX_BYTES)) digest = *hex;
          }
        }
        if (digest) {
          note = AsideNote{aside, uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_size),
                           *digest};
        }
      }
      note_and_prune_set_asides(dir, folder, name, note);
      return folder / aside;
    }
    if (renamed.error_code() != ErrCode::FileExists) {
      if (temp) ::unlinkat(dir, temp->c_str(), 0);
      return Err(renamed.error());
    }
  }
  if (temp) ::unlinkat(dir, temp->c_str(), 0);
  return os_err(EEXIST, ErrCode::FileExists);
}

}  // namespace

Result<fs::path> set_file_aside(const InFolder& in, const std::string* copy,
                                std::chrono::system_clock::time_point now) {
  // What the user's dotfile link names is set aside beside it, and the link stays for the
  // rewrite to go through.
  const InFolder file = copy ? in : followed_user_link(in);
  return naming(file.path(), set_aside_at(file, copy, now));
}

void keep_change_records_in(const InFolder& records) {
  std::lock_guard guard(change_records_lock());
  if (records.folder.empty()) {
    change_records().reset();
  } else {
    change_records() = records;
  }
}

std::optional<InFolder> change_records_folder() {
  std::lock_guard guard(change_records_lock());
  return change_records();
}

InterruptedChanges finish_interrupted_changes(const InFolder& records) {
  InterruptedChanges out;
  // A link in place of the folder leads nowhere: its notes are not read, nothing goes.
  auto dir = open_folder(records);
  if (!dir) return out;
  for (const std::string& name : names_in(dir->fd())) {
    if (!name.starts_with(CHANGE_NOTE_PREFIX)) continue;
    const int fd = open_for_reading_at(dir->fd(), name.c_str(), O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    const Result<std::string> text = read_open_file(fd, CHANGE_NOTE_LIMIT);
    ::close(fd);
    const std::optional<ChangeNote> note = text ? parse_change_note(*text) : std::nullopt;
    if (!note) continue;
    if (auto parent = open_parent(in_its_folder(note->path), false)) {
      struct stat st {};
      if (::fstatat(parent->dir.fd(), parent->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        // Only the very file noted: its device and inode, its size and, where noted, its digest.
        struct stat noted {};
        noted.st_mode = S_IFREG;
        noted.st_dev = dev_t(note->dev);
        noted.st_ino = ino_t(note->ino);
        noted.st_size = off_t(note->size);
        const OwnProof proof = !note->regular         ? OwnProof::nothing().with_bare_names()
                               : note->sha256.empty() ? OwnProof::by_identity(noted)
                                                      : OwnProof::by_digest({note->sha256});
        const bool gone = remove_proven_at(parent->dir.fd(), parent->name, parent->path, proof,
                                           Identity{noted.st_dev, noted.st_ino}, false) &&
                          ::fstatat(parent->dir.fd(), parent->name.c_str(), &st,
                                    AT_SYMLINK_NOFOLLOW) != 0;
        (gone ? out.removed : out.kept).push_back(note->path);
      }
    }
    (void)remove_proven_at(dir->fd(), name, records.path() / name, change_note_proof(),
                           std::nullopt, false);
  }
  return out;
}

void observe_file_changes(std::function<void(const fs::path& changed)> fn) {
  std::lock_guard guard(observer_lock());
  observer() = std::move(fn);
}

void resolve_without_openat2(bool without) { WITHOUT_OPENAT2.store(without); }

void rename_without_flags(bool without) { WITHOUT_RENAME_FLAGS.store(without); }

void observe_before_name_changes(std::function<void(const fs::path& name)> observer) {
  before_name_change() = std::move(observer);
}

}  // namespace bw
